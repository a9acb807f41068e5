#pragma once

#include "Error.h"
#include "Operation.h"
#include "OperationDelivery.h"
#include "Url.h"

#include <QMutex>

#include <memory>

class BRFeedURLScraper;

// Receives a scraper's outcome on the main thread. Both members are optional (they do nothing
// unless overridden).
class BRFeedURLScraperDelegate {
public:
    virtual ~BRFeedURLScraperDelegate() = default;
    virtual void feedURLScraperDidScrapeFeedURL(BRFeedURLScraper* scraper, const Url& feedURL);
    // The error of the last request, or a null error when the pages held no feed URL.
    virtual void feedURLScraperDidEndWithError(BRFeedURLScraper* scraper, const Error& error);
};

// Finds the feed URL of a podcast store page: fetches the page, follows the store's own
// page-to-page references and reads the feed URL out of the property-list answer the store gives
// its clients or out of an attribute of its web page. Any other web page that names one feed
// with a link element ("alternate", of a feed type) yields that feed.
//
// The chain of pages is bounded (kMaximumPages) and only http and https pages are requested.
class BRFeedURLScraper : public Operation {
    Q_OBJECT
public:
    static constexpr int kMaximumPages = 10;
    static constexpr double kRequestTimeout = 20.0;
    static constexpr quint64 kLimitSize = 16ull * 1024 * 1024;

    static std::shared_ptr<BRFeedURLScraper> feedURLScraperWithURL(const Url& url);
    BRFeedURLScraper();
    ~BRFeedURLScraper() override;

    Url url() const;
    void setUrl(const Url& url);
    std::shared_ptr<BRFeedURLScraperDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<BRFeedURLScraperDelegate>& delegate);

    // The lookup on the calling worker thread, without a delegate; an empty URL when not found.
    static Url scrapedFeedURLWithiTunesURL(const Url& url);
    // The one feed an HTML page names as its alternate (`<link rel="alternate"
    // type="application/rss+xml" href="…">`, Atom too), resolved against the page's address; empty
    // when the page names none or several.
    static Url feedURLNamedByWebPage(const QString& html, const Url& pageURL);

protected:
    void main() override;

private:
    struct Deliveries;
    Url parseURL(const Url& url, bool async);
    void sendDidScrapeFeedURLToDelegate(const Url& feedURL);
    void sendErrorToDelegate(const Error& error);

    OperationDelivery<Deliveries> m_delivery;
    mutable QMutex m_mutex;
    Url m_url;
};
