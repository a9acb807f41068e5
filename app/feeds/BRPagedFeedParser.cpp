/*
 * Reads a feed that is split over linked pages and delivers it as one. main() fetches the start
 * address, moves to the feed's first page if it began elsewhere, then follows the next-page links
 * and lets mergePage() add each page's episodes to the first page's feed. All ways out lead
 * through endWithFeed(), which stores the read error and makes the final report. Settings are
 * guarded by m_mutex because the worker reads them while the owner may change them; the alternate
 * feeds have their own mutex inside the collector.
 */
#include "BRPagedFeedParser.h"

#include "BRFeedParser.h"
#include "BRFeedParserDelegate.h"
#include "FeedsLogging.h"

#include <QMutexLocker>
#include <QSet>

// What the main-thread deliveries need; they are delivered also once the operation is gone.
struct BRPagedFeedParser::Deliveries {
    DidParsePageBlock didParsePage;
    DidParseFeedBlock didParseFeed;
    DidEndWithErrorBlock didEndWithError;
    DidCancelBlock didCancel;
};

// Keeps every alternate feed the first fetch names and never switches to one.
class BRPagedFeedParser::AlternatesCollector : public BRFeedParserDelegate {
public:
    quint64 feedParserShouldSwitchOneOfTheAlternativeFeeds(BRFeedParser*,
                                                           const QList<QMap<QString, QString>>& alternatives,
                                                           const BRFeedPtr&) override {
        // The question is answered on the main thread while other threads may be reading the
        // collected tables.
        QMutexLocker lock(&mutex);
        // Set even when no table has an href, so hasAlternateFeedData() tells "asked, nothing
        // usable" from "never asked".
        collected = true;
        // Keyed by address: of two tables with the same href the later one remains.
        for (const auto& table : alternatives)
            if (table.contains(QStringLiteral("href")))
                data.insert(table.value(QStringLiteral("href")), table);
        return kNotFound;
    }

    mutable QMutex mutex;
    bool collected = false;
    QMap<QString, AttributeTable> data;
};

// The feed parser holds its delegate weakly, so this shared pointer is what keeps the collector
// alive during a fetch.
BRPagedFeedParser::BRPagedFeedParser()
    : m_delivery(this, OperationDelivery<Deliveries>::DeliverAfterDestruction),
      m_collector(std::make_shared<AlternatesCollector>()) {}

BRPagedFeedParser::~BRPagedFeedParser() = default;

Url BRPagedFeedParser::url() const {
    QMutexLocker lock(&m_mutex);
    return m_url;
}
void BRPagedFeedParser::setUrl(const Url& url) {
    QMutexLocker lock(&m_mutex);
    m_url = url;
}
QString BRPagedFeedParser::username() const {
    QMutexLocker lock(&m_mutex);
    return m_username;
}
void BRPagedFeedParser::setUsername(const QString& username) {
    QMutexLocker lock(&m_mutex);
    m_username = username;
}
QString BRPagedFeedParser::password() const {
    QMutexLocker lock(&m_mutex);
    return m_password;
}
void BRPagedFeedParser::setPassword(const QString& password) {
    QMutexLocker lock(&m_mutex);
    m_password = password;
}
bool BRPagedFeedParser::dontAskForCredentials() const {
    QMutexLocker lock(&m_mutex);
    return m_dontAskForCredentials;
}
void BRPagedFeedParser::setDontAskForCredentials(bool dont) {
    QMutexLocker lock(&m_mutex);
    m_dontAskForCredentials = dont;
}
bool BRPagedFeedParser::allowsCellularAccess() const {
    QMutexLocker lock(&m_mutex);
    return m_allowsCellularAccess;
}
void BRPagedFeedParser::setAllowsCellularAccess(bool allows) {
    QMutexLocker lock(&m_mutex);
    m_allowsCellularAccess = allows;
}
double BRPagedFeedParser::timeout() const {
    QMutexLocker lock(&m_mutex);
    return m_timeout;
}
void BRPagedFeedParser::setTimeout(double seconds) {
    QMutexLocker lock(&m_mutex);
    m_timeout = seconds;
}

QMap<QString, BRPagedFeedParser::AttributeTable> BRPagedFeedParser::alternateFeedData() const {
    QMutexLocker lock(&m_collector->mutex);
    return m_collector->data;
}

// Also worth asking after a successful outcome: a feed read only in part is delivered as a feed,
// and its error is found only here.
Error BRPagedFeedParser::readError() const {
    QMutexLocker lock(&m_mutex);
    return m_readError;
}

bool BRPagedFeedParser::hasAlternateFeedData() const {
    QMutexLocker lock(&m_collector->mutex);
    return m_collector->collected;
}

void BRPagedFeedParser::setDidParsePage(DidParsePageBlock block) {
    m_delivery.update([&](Deliveries& d) { d.didParsePage = std::move(block); });
}
void BRPagedFeedParser::setDidParseFeedBlock(DidParseFeedBlock block) {
    m_delivery.update([&](Deliveries& d) { d.didParseFeed = std::move(block); });
}
void BRPagedFeedParser::setDidEndWithError(DidEndWithErrorBlock block) {
    m_delivery.update([&](Deliveries& d) { d.didEndWithError = std::move(block); });
}
void BRPagedFeedParser::setDidCancel(DidCancelBlock block) {
    m_delivery.update([&](Deliveries& d) { d.didCancel = std::move(block); });
}

// Appends the page's new episodes behind those already merged. With a, b merged and a page of b, c
// and one without a guid, the result is a, b, c and the one without; an episode already present
// wins over its repetition, and episodes without a guid are always added.
void BRPagedFeedParser::mergePage(const BRFeedPtr& merged, const BRFeedPtr& page) {
    QList<BREpisodePtr> episodes = merged->episodes();
    QSet<QString> guids;
    for (const BREpisodePtr& episode : episodes)
        if (!episode->guid().isNull())
            guids.insert(episode->guid());
    for (const BREpisodePtr& episode : page->episodes()) {
        if (!episode->guid().isNull() && guids.contains(episode->guid()))
            continue;
        // Recording the guid at once also drops a repetition within the same page.
        if (!episode->guid().isNull())
            guids.insert(episode->guid());
        // The page was read as a feed of its own; the episode belongs to the merged feed and is
        // named by its address, as a reading of the whole feed at once would have named it.
        episode->setFeed(merged);
        // Has to follow setFeed(), so that the hash is made with the merged feed in place.
        episode->updateObjectHash();
        episodes.append(episode);
    }
    merged->setEpisodes(episodes);
}

void BRPagedFeedParser::announcePage(qint64 page) {
    m_delivery.deliver([page](const Deliveries& d) {
        if (d.didParsePage)
            d.didParsePage(page);
    });
}

// The outer loop runs at most twice: once for the given address and once more if that was not the
// first page. Settings are read anew in each round, so a change made meanwhile affects only the
// next fetch.
void BRPagedFeedParser::main() {
    qint64 pageNumber = 1;
    bool movedToFirstPage = false;
    for (;;) {
        BRFeedParser parser;
        parser.setUsername(username());
        parser.setPassword(password());
        parser.setUrl(url());
        parser.setPresentAlternateFeeds(true);
        parser.setDelegate(m_collector);
        parser.setDontAskForCredentials(dontAskForCredentials());
        parser.setAllowsCellularAccess(allowsCellularAccess());
        // Zero or a negative value leaves the parser's own time-out in force.
        if (timeout() > 0)
            parser.setTimeout(timeout());
        Error error;
        BRFeedPtr feed = parser.parsedFeed(&error);
        // A feed and an error can arrive together when the document broke off; its episodes are
        // then still delivered.
        if (!error.isNull() || !feed) {
            qCWarning(lcFeeds).noquote() << QStringLiteral("error parsing feed: %1").arg(error.toString());
            // A document that gave no episode before failing is no feed to deliver.
            endWithFeed(feed && !feed->episodes().isEmpty() ? feed : nullptr,
                        error.isNull() ? BRFeedParser::noFeedError() : error);
            return;
        }
        // Both links are required for paging: a feed that names only a next page is delivered as
        // it is.
        if (feed->firstPageURL().isEmpty() || feed->lastPageURL().isEmpty()) {
            endWithFeed(feed, Error());
            return;
        }
        // Counts pages read, not positions in the feed. Started on page 3 of 3, the parser
        // announces 1 for that page, then 2, 3 and 4 while it reads all three from the first.
        announcePage(pageNumber++);

        // After an adopted redirect the new address is the one to compare with the first-page
        // link.
        const Url current = feed->changedSourceURL().isEmpty() ? feed->sourceURL() : feed->changedSourceURL();
        if (current == feed->firstPageURL()) {
            const BRFeedPtr merged = feed;
            // The address asked for and the one reached can differ after a redirect; a link back
            // to either ends the chain.
            QSet<QString> visited{current.string(), url().string()};
            Url next = feed->nextPageURL();
            Error pageError;
            int pagesRead = 1;
            while (!next.isEmpty()) {
                // Leaving the loop still leads to endWithFeed(), which turns the outcome into the
                // cancel report.
                if (m_delivery.isCancelled())
                    break;
                if (visited.contains(next.string()))
                    break; // a page leading back to one already read
                // pagesRead starts at 1 for the first page, so the limit includes it. The error
                // arises only if yet another page is named, and the pages read so far are still
                // delivered.
                if (pagesRead >= kMaximumPages) {
                    qCWarning(lcFeeds).noquote()
                        << QStringLiteral("feed paging stopped after %1 pages").arg(pagesRead);
                    pageError = Error(kPodcastFeedParserErrorDomain, 0,
                                      QStringLiteral("The feed has more than %1 pages.").arg(kMaximumPages));
                    break;
                }
                visited.insert(next.string());
                Error error;
                // Fetched without a credentials prompt or a switch of feed, so the chain cannot
                // stop for a question or wander into another feed.
                const BRFeedPtr page = BRFeedParser::parsedFeedWithURL(next, &error);
                ++pagesRead;
                // Unlike the first page, a later page read only in part is dropped whole; the
                // pages before it are kept and the error goes with them.
                if (!error.isNull() || !page) {
                    pageError = error.isNull() ? BRFeedParser::noFeedError() : error;
                    break;
                }
                mergePage(merged, page);
                // A last page that names itself as the next one ends the chain normally.
                next = page->nextPageURL() == next ? Url() : page->nextPageURL();
                announcePage(pageNumber++);
            }
            endWithFeed(merged, pageError);
            return;
        }
        // The address given as first page names yet another one as first. Moving again could go on
        // forever, so this page is delivered alone, without an error.
        if (movedToFirstPage) {
            qCWarning(lcFeeds).noquote() << QStringLiteral("feed paging generates a loop, bailing.");
            endWithFeed(feed, Error());
            return;
        }
        // url() returns the first page's address from now on, to the owner as well.
        setUrl(feed->firstPageURL());
        movedToFirstPage = true;
    }
}

// Expects a null feed when there is nothing to deliver; a feed together with an error counts as
// success, with the error kept for readError().
void BRPagedFeedParser::endWithFeed(const BRFeedPtr& feed, const Error& error) {
    {
        // Stored before the delivery, so that a completion block can already ask readError(). The
        // lock is released first, as that call takes it again.
        QMutexLocker lock(&m_mutex);
        m_readError = error;
    }
    if (feed) {
        // An entity tag vouches for a single document, not for episodes merged from several, and
        // the page links would describe a split that the delivered feed no longer has.
        feed->setEtag(QString());
        feed->setFirstPageURL(Url());
        feed->setPrevPageURL(Url());
        feed->setLastPageURL(Url());
        feed->setNextPageURL(Url());
    }
    // The last report: a cancelled parser tells its owner so.
    m_delivery.deliverFinally([feed, error](const Deliveries& d, bool cancelled) {
        // At most one of the three blocks runs, and a cancel takes precedence even over a feed
        // that was read completely.
        if (cancelled) {
            if (d.didCancel)
                d.didCancel();
        } else if (feed) {
            if (d.didParseFeed)
                d.didParseFeed(feed);
        } else if (d.didEndWithError) {
            d.didEndWithError(error);
        }
    });
}
