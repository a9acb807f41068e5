#include "BRPagedFeedParser.h"

#include "BRApplication.h"
#include "BRFeedParser.h"
#include "BRFeedParserDelegate.h"
#include "MainThread.h"

#include <QMutexLocker>
#include <QSet>

#include <atomic>

// What the main-thread deliveries need; it outlives the operation.
struct BRPagedFeedParser::Shared {
    QMutex mutex;
    std::atomic<bool> cancelled{false};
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
        QMutexLocker lock(&mutex);
        collected = true;
        for (const auto& table : alternatives)
            if (table.contains(QStringLiteral("href")))
                data.insert(table.value(QStringLiteral("href")), table);
        return kNotFound;
    }

    mutable QMutex mutex;
    bool collected = false;
    QMap<QString, AttributeTable> data;
};

BRPagedFeedParser::BRPagedFeedParser()
    : m_shared(std::make_shared<Shared>()), m_collector(std::make_shared<AlternatesCollector>()) {
    std::weak_ptr<Shared> shared = m_shared;
    connect(
        this, &Operation::cancelled, this,
        [shared] {
            if (auto s = shared.lock())
                s->cancelled = true;
        },
        Qt::DirectConnection);
}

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

QMap<QString, BRPagedFeedParser::AttributeTable> BRPagedFeedParser::alternateFeedData() const {
    QMutexLocker lock(&m_collector->mutex);
    return m_collector->data;
}

Error BRPagedFeedParser::readError() const {
    QMutexLocker lock(&m_mutex);
    return m_readError;
}

bool BRPagedFeedParser::hasAlternateFeedData() const {
    QMutexLocker lock(&m_collector->mutex);
    return m_collector->collected;
}

void BRPagedFeedParser::setDidParsePage(DidParsePageBlock block) {
    QMutexLocker lock(&m_shared->mutex);
    m_shared->didParsePage = std::move(block);
}
void BRPagedFeedParser::setDidParseFeedBlock(DidParseFeedBlock block) {
    QMutexLocker lock(&m_shared->mutex);
    m_shared->didParseFeed = std::move(block);
}
void BRPagedFeedParser::setDidEndWithError(DidEndWithErrorBlock block) {
    QMutexLocker lock(&m_shared->mutex);
    m_shared->didEndWithError = std::move(block);
}
void BRPagedFeedParser::setDidCancel(DidCancelBlock block) {
    QMutexLocker lock(&m_shared->mutex);
    m_shared->didCancel = std::move(block);
}

void BRPagedFeedParser::mergePage(const BRFeedPtr& merged, const BRFeedPtr& page) {
    QList<BREpisodePtr> episodes = merged->episodes();
    QSet<QString> guids;
    for (const BREpisodePtr& episode : episodes)
        if (!episode->guid().isNull())
            guids.insert(episode->guid());
    for (const BREpisodePtr& episode : page->episodes()) {
        if (!episode->guid().isNull() && guids.contains(episode->guid()))
            continue;
        if (!episode->guid().isNull())
            guids.insert(episode->guid());
        // The page was read as a feed of its own; the episode belongs to the merged feed and is
        // named by its address, as a reading of the whole feed at once would have named it.
        episode->setFeed(merged);
        episode->updateObjectHash();
        episodes.append(episode);
    }
    merged->setEpisodes(episodes);
}

void BRPagedFeedParser::announcePage(qint64 page) {
    std::shared_ptr<Shared> shared = m_shared;
    runOnMain([shared, page] {
        DidParsePageBlock block;
        {
            QMutexLocker lock(&shared->mutex);
            if (shared->cancelled)
                return;
            block = shared->didParsePage;
        }
        if (block)
            block(page);
    });
}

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
        Error error;
        BRFeedPtr feed = parser.parsedFeed(&error);
        if (!error.isNull() || !feed) {
            BR_APP_LOG_ERROR(QStringLiteral("error parsing feed: %1").arg(error.toString()));
            // A document that gave no episode before failing is no feed to deliver.
            endWithFeed(feed && !feed->episodes().isEmpty() ? feed : nullptr,
                        error.isNull() ? BRFeedParser::noFeedError() : error);
            return;
        }
        if (feed->firstPageURL().isEmpty() || feed->lastPageURL().isEmpty()) {
            endWithFeed(feed, Error());
            return;
        }
        announcePage(pageNumber++);

        const Url current = feed->changedSourceURL().isEmpty() ? feed->sourceURL() : feed->changedSourceURL();
        if (current == feed->firstPageURL()) {
            const BRFeedPtr merged = feed;
            QSet<QString> visited{current.string(), url().string()};
            Url next = feed->nextPageURL();
            Error pageError;
            int pagesRead = 1;
            while (!next.isEmpty()) {
                if (m_shared->cancelled)
                    break;
                if (visited.contains(next.string()))
                    break; // a page leading back to one already read
                if (pagesRead >= kMaximumPages) {
                    BR_APP_LOG_ERROR(QStringLiteral("feed paging stopped after %1 pages").arg(pagesRead));
                    pageError = Error(kPodcastFeedParserErrorDomain, 0,
                                      QStringLiteral("The feed has more than %1 pages.").arg(kMaximumPages));
                    break;
                }
                visited.insert(next.string());
                Error error;
                const BRFeedPtr page = BRFeedParser::parsedFeedWithURL(next, &error);
                ++pagesRead;
                if (!error.isNull() || !page) {
                    pageError = error.isNull() ? BRFeedParser::noFeedError() : error;
                    break;
                }
                mergePage(merged, page);
                next = page->nextPageURL() == next ? Url() : page->nextPageURL();
                announcePage(pageNumber++);
            }
            endWithFeed(merged, pageError);
            return;
        }
        if (movedToFirstPage) {
            BR_APP_LOG_ERROR(QStringLiteral("feed paging generates a loop, bailing."));
            endWithFeed(feed, Error());
            return;
        }
        setUrl(feed->firstPageURL());
        movedToFirstPage = true;
    }
}

void BRPagedFeedParser::endWithFeed(const BRFeedPtr& feed, const Error& error) {
    {
        QMutexLocker lock(&m_mutex);
        m_readError = error;
    }
    if (feed) {
        feed->setEtag(QString());
        feed->setFirstPageURL(Url());
        feed->setPrevPageURL(Url());
        feed->setLastPageURL(Url());
        feed->setNextPageURL(Url());
    }
    std::shared_ptr<Shared> shared = m_shared;
    runOnMain([shared, feed, error] {
        DidCancelBlock cancel;
        DidParseFeedBlock parsed;
        DidEndWithErrorBlock failed;
        {
            QMutexLocker lock(&shared->mutex);
            cancel = shared->didCancel;
            parsed = shared->didParseFeed;
            failed = shared->didEndWithError;
        }
        if (shared->cancelled) {
            if (cancel)
                cancel();
        } else if (feed) {
            if (parsed)
                parsed(feed);
        } else if (failed) {
            failed(error);
        }
    });
}
