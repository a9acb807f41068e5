#pragma once

#include "BRFeed.h"
#include "BRFeedURLScraper.h"
#include "Url.h"

#include <QByteArray>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>

Q_DECLARE_METATYPE(BRFeedPtr)

// One podcast of the directory, as the pages hold it: a dictionary with "title", "subtitle" or
// "summary", "image_url", "url" or "feeds", the page's "index" and, from the address page, the
// parsed "feed". Chooses the feed to subscribe to, finds the feed behind a store page and puts
// the entry on a pasteboard.
class BRDirectoryItem : public QObject {
    Q_OBJECT
public:
    static const QString kPasteboardType; // "com.halvenor.brimlet.pasteboard.directory.item"

    explicit BRDirectoryItem(QObject* parent = nullptr);
    explicit BRDirectoryItem(const QVariantMap& itemData, QObject* parent = nullptr);
    ~BRDirectoryItem() override;

    QVariantMap itemData() const { return m_itemData; }
    void setItemData(const QVariantMap& data) { m_itemData = data; }

    // The parsed feed the entry carries, or none.
    BRFeedPtr feed() const;
    // "url" when it is a string; else of several feeds the first enhanced one, else the first.
    Url preferedFeedURL() const;

    // The feed URL of a store web page (its host is the store web host); any other URL comes back
    // as it is. The handler runs once, on the main thread, never before this call returns; with an
    // empty URL when the page named no feed.
    void scrapeFeedURLFromITunesURL(const Url& url, std::function<void(const Url& feedURL)> completion);
    static bool isStoreWebURL(const Url& url);

    // The pasteboard form: the entry's JSON without "feed".
    QByteArray pasteboardPropertyList() const;
    // An item read back from the pasteboard form (no dictionary when it is no JSON object).
    static std::unique_ptr<BRDirectoryItem> itemWithPasteboardPropertyList(const QByteArray& data,
                                                                           const QString& type);

private:
    class ScrapeReceiver;
    void scrapeEnded(const Url& feedURL);

    QVariantMap m_itemData;
    std::shared_ptr<BRFeedURLScraper> m_scraper;
    std::shared_ptr<ScrapeReceiver> m_receiver;
    std::function<void(const Url&)> m_scrapeCompletionHandler;
};
