/*
 * Wraps one directory entry's dictionary and works out which feed address it stands for.
 * preferedFeedURL picks an address from the data; scrapeFeedURLFromITunesURL passes it back or,
 * for a store page, queues a scraper whose outcome returns through ScrapeReceiver to scrapeEnded
 * and the stored handler. The pasteboard methods write the dictionary as JSON and read it back.
 */
#include "BRDirectoryItem.h"

#include "BRActivityManager.h"
#include "DirectorySettings.h"
#include "MainThread.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

const QString BRDirectoryItem::kPasteboardType =
    QStringLiteral("com.halvenor.brimlet.pasteboard.directory.item");

// Brings both outcomes to scrapeEnded, with an empty URL standing for failure. The weak pointer
// drops a result that comes after the item has gone.
class BRDirectoryItem::ScrapeReceiver : public BRFeedURLScraperDelegate {
public:
    explicit ScrapeReceiver(BRDirectoryItem* item) : m_item(item) {}
    void feedURLScraperDidScrapeFeedURL(BRFeedURLScraper*, const Url& feedURL) override {
        if (m_item)
            m_item->scrapeEnded(feedURL);
    }
    void feedURLScraperDidEndWithError(BRFeedURLScraper*, const Error&) override {
        if (m_item)
            m_item->scrapeEnded(Url());
    }

private:
    QPointer<BRDirectoryItem> m_item;
};

BRDirectoryItem::BRDirectoryItem(QObject* parent) : QObject(parent) {}

BRDirectoryItem::BRDirectoryItem(const QVariantMap& itemData, QObject* parent)
    : QObject(parent), m_itemData(itemData) {}

BRDirectoryItem::~BRDirectoryItem() {
    if (m_scraper)
        m_scraper->cancel();
}

BRFeedPtr BRDirectoryItem::feed() const {
    return m_itemData.value(QStringLiteral("feed")).value<BRFeedPtr>();
}

Url BRDirectoryItem::preferedFeedURL() const {
    const QVariant url = m_itemData.value(QStringLiteral("url"));
    if (url.typeId() == QMetaType::QString)
        return Url(url.toString());
    const QVariantList feeds = m_itemData.value(QStringLiteral("feeds")).toList();
    if (feeds.isEmpty())
        return Url();
    // With a single feed the flag cannot change the choice, so the search is skipped. For A and an
    // enhanced B the result is B; with no enhanced feed it is A.
    if (feeds.size() > 1) {
        for (const QVariant& feed : feeds) {
            const QVariantMap variant = feed.toMap();
            if (variant.value(QStringLiteral("enhanced")).toBool())
                return Url(variant.value(QStringLiteral("url")).toString());
        }
    }
    return Url(feeds.first().toMap().value(QStringLiteral("url")).toString());
}

bool BRDirectoryItem::isStoreWebURL(const Url& url) {
    // Only the URL's host is lowercased, so the comparison relies on storeWebHost() being in lower
    // case.
    return !url.host().isEmpty() && url.host().toLower() == DirectorySettings::storeWebHost();
}

void BRDirectoryItem::scrapeFeedURLFromITunesURL(const Url& url, std::function<void(const Url&)> completion) {
    if (!isStoreWebURL(url)) {
        QPointer<BRDirectoryItem> self(this);
        runOnMain([self, url, completion] {
            // If the item is destroyed before this runs, the completion is not called.
            if (self && completion)
                completion(url);
        });
        return;
    }
    // One scrape at a time: the handler and receiver below take the places of those of the
    // cancelled one.
    if (m_scraper)
        m_scraper->cancel();
    m_scrapeCompletionHandler = std::move(completion);
    m_receiver = std::make_shared<ScrapeReceiver>(this);
    m_scraper = BRFeedURLScraper::feedURLScraperWithURL(url);
    m_scraper->setDelegate(m_receiver);
    // Queued last, when the handler and the delegate are in place to take the result.
    BRActivityManager::sharedManager()->concurrentActivityQueue()->addOperation(m_scraper);
}

void BRDirectoryItem::scrapeEnded(const Url& feedURL) {
    // The handler is moved out and the scraper released before the call, so the handler may start
    // another scrape or destroy the item; no member is touched after it.
    std::function<void(const Url&)> handler = std::exchange(m_scrapeCompletionHandler, {});
    m_scraper.reset();
    if (handler)
        handler(feedURL);
}

QByteArray BRDirectoryItem::pasteboardPropertyList() const {
    QVariantMap copy = m_itemData;
    // The parsed feed is an object in memory with no JSON form, so an item read back has no feed()
    // and its address must be fetched again.
    copy.remove(QStringLiteral("feed"));
    return QJsonDocument(QJsonObject::fromVariantMap(copy)).toJson(QJsonDocument::Compact);
}

std::unique_ptr<BRDirectoryItem> BRDirectoryItem::itemWithPasteboardPropertyList(const QByteArray& data,
                                                                                 const QString& type) {
    // A foreign type gives null, whereas data of the right type that does not parse gives an empty
    // item, so callers have two cases to tell apart.
    if (type != kPasteboardType)
        return nullptr;
    auto item = std::make_unique<BRDirectoryItem>();
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (document.isObject())
        item->setItemData(document.object().toVariantMap());
    return item;
}
