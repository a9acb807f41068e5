#pragma once

#include "BRDirectoryInfoViewController.h"
#include "BRDirectoryPage.h"
#include "BRFeed.h"
#include "BRFeedURLScraper.h"
#include "Url.h"

#include <QPointer>

#include <memory>

class BRDirectoryItemsModel;
class BRPagedFeedParser;
class QLineEdit;
class QListView;
class QProgressBar;

// The address source: the user types or pastes the address of a feed (or of a podcast's store
// page); the page reads the feed and shows it as one row whose information page subscribes.
class BRDirectoryEnterURLViewController : public BRDirectoryPage {
    Q_OBJECT
public:
    static BRDirectoryEnterURLViewController* viewController(QWidget* parent = nullptr);
    ~BRDirectoryEnterURLViewController() override;

    QString urlString() const { return m_urlString; }
    void setUrlString(const QString& urlString);
    bool isLoading() const { return m_loading; }
    QLineEdit* searchField() const { return m_searchField; }
    QListView* tableView() const { return m_tableView; }
    BRDirectoryItemsModel* itemsModel() const { return m_model; }
    BRDirectoryInfoViewController* infoViewController() const { return m_infoViewController; }

    // The first pasteboard text or address of a feed scheme, as text; empty when there is none.
    static QString addressFromPasteboard();
    static bool isAcceptedScheme(const QString& scheme);
    // The address typed into the field, read as a browser's address field reads it: without a
    // scheme it is a web address ("example.com/feed.xml"). Empty when the text is no address.
    static Url addressForText(const QString& text);

    // The time-out of a feed's fetch, in seconds (the feed reader's own when 0).
    void setFeedTimeout(double seconds) { m_feedTimeout = seconds; }

    void search();
    void parseFeedURL(const Url& url);
    // The result row of a parsed feed (none for a feed without a title).
    static QVariantMap itemForFeed(const BRFeedPtr& feed);

Q_SIGNALS:
    void loadingChanged(bool loading);

protected:
    void loadView() override;

private:
    class ScrapeReceiver;
    explicit BRDirectoryEnterURLViewController(QWidget* parent);
    void setLoading(bool loading);
    void openSelectedItem();
    // A web page instead of a feed: the feed the page names, when it names one, else the error.
    void followFeedLinkOfPage(const Url& page, const Error& error);
    void endWithError(const Error& error);

    QString m_urlString;
    bool m_loading = false;
    quint64 m_generation = 0;
    double m_feedTimeout = 0;
    std::shared_ptr<BRFeedURLScraper> m_scraper;
    std::shared_ptr<ScrapeReceiver> m_receiver;
    std::shared_ptr<BRPagedFeedParser> m_parser;
    QLineEdit* m_searchField = nullptr;
    QListView* m_tableView = nullptr;
    QProgressBar* m_progress = nullptr;
    BRDirectoryItemsModel* m_model = nullptr;
    QPointer<BRDirectoryInfoViewController> m_infoViewController;
};
