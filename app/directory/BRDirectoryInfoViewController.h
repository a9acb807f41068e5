#pragma once

#include "BRDirectoryItem.h"
#include "BRNavigationViewController.h"
#include "Error.h"

#include <QDate>

#include <functional>
#include <memory>

class BRPagedFeedParser;
class QWebEngineView;

// A podcast's information page: its description, a table of its channel facts and its episodes,
// rendered into a web view that runs no script and hands only http, https and mailto links to the
// desktop. It fetches the feed unless the entry carries it parsed, and reports once when the page
// has rendered or the feed could not be had.
class BRDirectoryInfoViewController : public BRNavigationChildViewController {
    Q_OBJECT
public:
    using DidFinishLoadingBlock = std::function<void(bool finished, const Error& error)>;

    // Takes over the item.
    static BRDirectoryInfoViewController* viewControllerWithURL(std::unique_ptr<BRDirectoryItem> item,
                                                                QWidget* parent = nullptr);
    ~BRDirectoryInfoViewController() override;

    BRDirectoryItem* item() const { return m_item.get(); }
    BRFeedPtr feed() const { return m_feed; }
    void setDidFinishLoading(DidFinishLoadingBlock block) { m_didFinishLoading = std::move(block); }
    QWebEngineView* webview() const { return m_webview; }
    // The generated document (once rendered).
    QString html() const { return m_html; }

    // The page's content for a feed, every feed value escaped; dates relative to today.
    static QString contentHTML(const BRFeed& feed, const QDate& today = QDate::currentDate());
    // The whole document: the template with the content in place.
    static QString documentHTML(const BRFeed& feed);
    // Whether a feed may be subscribed from the page: not stored, or stored but parked (looked up
    // by its address, then by the address it says it moved to).
    static bool canSubscribeFeed(const BRFeed* feed);

    void loadContent();

protected:
    void loadView() override;

private:
    explicit BRDirectoryInfoViewController(std::unique_ptr<BRDirectoryItem> item, QWidget* parent);
    void finish(bool finished, const Error& error);

    std::unique_ptr<BRDirectoryItem> m_item;
    BRFeedPtr m_feed;
    DidFinishLoadingBlock m_didFinishLoading;
    QWebEngineView* m_webview = nullptr;
    std::shared_ptr<BRPagedFeedParser> m_parser;
    QString m_html;
    bool m_reported = false;
};
