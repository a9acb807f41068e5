/*
 * Runs the subscriptions: refreshes feeds, subscribes, reloads and unsubscribes them, and passes
 * merging, downloads and imports to helper objects. A refresh registers its feeds in the shared
 * run state, fetches them on the parser queue and sends each outcome through the merge queue.
 * Merging updates the store, then the feed's address leaves the run. The run ends once no address
 * is left and the parser queue is empty; then the store is saved and the end is announced. Parsers
 * are kept alive by key until their outcome has been handled.
 */
#include "SubscriptionManager.h"

#include "BRApplication.h"
#include "BRFeedParser.h"
#include "BRManagedObjectContext.h"
#include "BRPagedFeedParser.h"
#include "CDChapter.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDList.h"
#include "CDMedium.h"
#include "CDPlaylist.h"
#include "DatabaseManager.h"
#include "FailureText.h"
#include "FeedsLogging.h"
#include "FormattedText.h"
#include "Localization.h"
#include "MainThread.h"
#include "NotificationCenter.h"
#include "OperationQueue.h"
#include "StandardFolders.h"
#include "StoreFeeds.h"
#include "StoreLists.h"
#include "StorePlayback.h"
#include "StoreSettings.h"
#include "StoreSubscriptions.h"
#include "SubscriptionAutoDownloads.h"
#include "SubscriptionCloud.h"
#include "SubscriptionDownloads.h"
#include "SubscriptionFeedMerge.h"
#include "SubscriptionImport.h"
#include "SubscriptionMergeQueue.h"
#include "SyncDriver.h"
#include "UserDefaults.h"
#include "UserNotificationCenter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QThreadPool>

#include <algorithm>
#include <utility>

// A run posts WillStart and DidStart first and DidFinish last. In between, a feed whose fetch ends
// gets WillParse and then DidParse, even if it failed. DidFinish also comes alone when no feed is
// due.
const QString SubscriptionManager::WillStartRefreshingFeedsNotification =
    QStringLiteral("SubscriptionManagerWillStartRefreshingFeedsNotification");
const QString SubscriptionManager::DidStartRefreshingFeedsNotification =
    QStringLiteral("SubscriptionManagerDidStartRefreshingFeedsNotification");
const QString SubscriptionManager::WillParseFeedNotification =
    QStringLiteral("SubscriptionManagerWillParseFeedNotification");
const QString SubscriptionManager::DidAddEpisodesNotification =
    QStringLiteral("SubscriptionManagerDidAddEpisodesNotification");
const QString SubscriptionManager::DidParseFeedNotification =
    QStringLiteral("SubscriptionManagerDidParseFeedNotification");
const QString SubscriptionManager::DidFinishRefreshingFeedsNotification =
    QStringLiteral("SubscriptionManagerDidFinishRefreshingFeedsNotification");

namespace {

// Stored as seconds since 1970 with a fraction, so 1500 ms is kept as 1.5.
const QString kLastRefreshSubscriptionDate = QStringLiteral("LastRefreshSubscriptionDate");

// Returns a reference to the pointer, so that creating and resetting the manager can both assign
// it.
SubscriptionManager*& sharedInstance() {
    static SubscriptionManager* instance = nullptr;
    return instance;
}

// Days are those of the local time zone: 23:50 and 00:10 fall on different days, though only
// twenty minutes apart.
QDate calendarDay(const QDateTime& date) {
    return date.toLocalTime().date();
}

// The variant holds the base type, so a receiver must ask for a ManagedObject* and cast from
// there.
QVariant objectValue(ManagedObject* object) {
    return QVariant::fromValue<ManagedObject*>(object);
}

DatabaseManager* store() {
    return DatabaseManager::sharedDatabaseManager();
}

// Lets the store reach the shared manager, made on first use.
class SubscriptionManagerStoreHooks : public StoreSubscriptions {
public:
    void autoDownloadEpisode(CDEpisode* episode) override {
        SubscriptionManager::sharedSubscriptionManager()->autoDownloadEpisode(episode);
    }
    void updateLocalFeedInfo(CDFeed* feed, const BRFeed& remote, bool force) override {
        SubscriptionManager::sharedSubscriptionManager()->feedMerge()->updateLocalFeedInfo(feed, remote,
                                                                                           force);
    }
};

} // namespace

// One feed of a refresh run, from its queuing to its finish.
struct SubscriptionManager::FeedFetch {
    // Not owned. The feed can be deleted while it waits for its turn, which startFeedFetch checks
    // before using its values.
    CDFeed* feed = nullptr;
    // The address as it was when queued, and the one listed in the run. Merging may give the feed
    // a new address, so the run's entry is removed by this one.
    Url url;
    bool etagHandling = true;
    // Whether WillParse has been posted, so that it is posted once per fetch.
    bool announced = false;
    RefreshCompletion completion;
    // Weak because the parser's blocks hold this struct: a shared pointer would keep both alive
    // for good.
    std::weak_ptr<BRFeedParser> parser;
    const void* parserKey = nullptr;
};

// The instance is stored before init() runs, so code reached from init() that asks for the shared
// manager gets this one and does not create a second.
SubscriptionManager* SubscriptionManager::sharedSubscriptionManager() {
    SubscriptionManager*& instance = sharedInstance();
    if (!instance) {
        instance = new SubscriptionManager();
        instance->init();
    }
    return instance;
}

// The parser queue is cancelled and drained before the manager is deleted, because its parsers'
// blocks use the manager. Waiting for the import records leaves their files settled for the next
// test.
void SubscriptionManager::resetSharedSubscriptionManagerForTesting() {
    SubscriptionManager*& instance = sharedInstance();
    if (!instance)
        return;
    instance->m_parserQueue->cancelAllOperations();
    instance->m_parserQueue->waitUntilAllOperationsAreFinished();
    instance->m_import->waitForImportRecords();
    delete instance;
    instance = nullptr;
}

// Making the hooks does not create the manager; that happens on their first call.
std::shared_ptr<StoreSubscriptions> SubscriptionManager::storeSubscriptions() {
    return std::make_shared<SubscriptionManagerStoreHooks>();
}

void SubscriptionManager::setDownloads(std::shared_ptr<SubscriptionDownloads> downloads) {
    m_autoDownloads->setDownloads(std::move(downloads));
}

void SubscriptionManager::setCloud(std::shared_ptr<SubscriptionCloud> cloud) {
    m_cloud = std::move(cloud);
}

SubscriptionDownloads* SubscriptionManager::downloads() const {
    return m_autoDownloads->downloads();
}

void SubscriptionManager::setUserNotifications(std::shared_ptr<UserNotificationCenter> notifications) {
    m_merge->setUserNotifications(std::move(notifications));
}

// Without a cloud object no address counts as a cloud address.
bool SubscriptionManager::urlIsBrimletCloudURL(const Url& url) const {
    return m_cloud && m_cloud->urlIsBrimletCloudURL(url);
}

// The merge helper is given the auto downloads, so those must be made first. Queues, timers and
// the import follow in init().
SubscriptionManager::SubscriptionManager()
    : m_autoDownloads(new SubscriptionAutoDownloads(this)),
      m_merge(std::make_unique<SubscriptionFeedMerge>(this, m_autoDownloads)) {}

SubscriptionManager::~SubscriptionManager() = default;

// The parser queue comes first because the merge queue and the import are both given it.
// Unfinished imports are resumed last, when all they use is in place.
void SubscriptionManager::init() {
    m_parserQueue = new OperationQueue(QStringLiteral("SubscriptionManager parser queue"), 2, this);
    m_checkTimer = new QTimer(this);
    m_checkTimer->setInterval(int(kCheckInterval * 1000));
    // The periodic check is not forced, so a tick refreshes only the feeds whose own interval has
    // passed.
    connect(m_checkTimer, &QTimer::timeout, this, [this] { refreshAllFeedsForce(false); });
    m_checkTimer->start();
    // The last feed can leave the run while its parser still counts as an operation, and the end
    // check then finds the queue busy. This catches the moment the queue empties.
    connect(m_parserQueue, &OperationQueue::operationCountChanged, this, [this](int count) {
        if (count == 0 && m_run.feedURLs.isEmpty())
            scheduleRefreshEndCheck();
    });
    m_merges = new SubscriptionMergeQueue(m_parserQueue, this);
    m_import = new SubscriptionImport(this, m_parserQueue);
    m_import->resumePendingImports();
}

// ---- refresh ----

void SubscriptionManager::refreshAllFeedsForce(bool force) {
    refreshAllFeedsForce(force, true, nullptr);
}

void SubscriptionManager::refreshAllFeedsForce(bool force, RefreshCompletion completion) {
    refreshAllFeedsForce(force, true, std::move(completion));
}

// A feed that was never updated is due under every setting but Never, and a value outside the
// known ones counts as due. Daily compares calendar days and not 24 hours: a feed updated at 23:50
// is due at 00:10.
bool SubscriptionManager::isFeedDue(qint64 autoRefresh, const QDateTime& lastUpdate, const QDateTime& now) {
    qint64 interval = 0;
    switch (static_cast<AutoRefresh>(autoRefresh)) {
    case AutoRefresh::Never:
        return false;
    case AutoRefresh::Daily:
        return !lastUpdate.isValid() || calendarDay(lastUpdate) != calendarDay(now);
    case AutoRefresh::Every12Hours:
        interval = 43200;
        break;
    case AutoRefresh::Every6Hours:
        interval = 21600;
        break;
    case AutoRefresh::Hourly:
        interval = 3600;
        break;
    case AutoRefresh::Every15Minutes:
        interval = 900;
        break;
    default:
        return true;
    }
    // The interval is in seconds and the difference in milliseconds. For 15 minutes the limit is
    // 900 * 1000 = 900000 ms, and a feed is due at exactly that age.
    return !lastUpdate.isValid() || lastUpdate.msecsTo(now) >= interval * 1000;
}

// Forcing takes all visible feeds and skips both the connection check and the intervals. Offline,
// an unforced refresh returns without a notification. The completion is only passed on when there
// are feeds to refresh.
void SubscriptionManager::refreshAllFeedsForce(bool force, bool etagHandling, RefreshCompletion completion) {
    const QList<CDFeed*> candidates = store()->visibleFeeds();
    QList<CDFeed*> due;
    if (force) {
        due = candidates;
    } else {
        if (!BRApplication::isOnline(BRApplication::sharedApplication()->networkAccessTechnology()))
            return;
        const QDateTime now = QDateTime::currentDateTime();
        for (CDFeed* feed : candidates)
            if (isFeedDue(StoreSettings::autoRefresh(feed), feed->lastUpdate(), now))
                due << feed;
    }
    if (due.isEmpty()) {
        runOnMain(this, [this] {
            NotificationCenter::defaultCenter().post(DidFinishRefreshingFeedsNotification, this);
        });
        return;
    }
    if (SyncDriver* driver = store()->syncDriver())
        driver->syncEpisodes();
    refreshFeeds(due, etagHandling, std::move(completion));
}

// Starts a run, or adds the feeds to the one under way, which then keeps its counters and posts no
// second start. While an import is running nothing is refreshed.
void SubscriptionManager::refreshFeeds(const QList<CDFeed*>& feeds, bool etagHandling,
                                       RefreshCompletion completion) {
    if ((m_import && m_import->isImporting()) || feeds.isEmpty())
        return;
    if (!isRefreshing()) {
        PlayUISound(QStringLiteral("Scratch2"));
        NotificationCenter::defaultCenter().post(WillStartRefreshingFeedsNotification, this);
        // Retained once per run and released in checkRefreshOperationsTimer.
        BRApplication::sharedApplication()->retainNetworkActivity();
        auto* timer = new QTimer(this);
        timer->setInterval(int(kRefreshCheckInterval * 1000));
        connect(timer, &QTimer::timeout, this, &SubscriptionManager::checkRefreshOperationsTimer);
        timer->start();
        m_refreshCheckTimer = timer;
        m_run.newEpisodes = 0;
        m_run.totalFeeds = feeds.size();
        // A failing address is logged once per run. The failures themselves are kept across runs
        // until the feed is fetched successfully.
        m_run.failuresLogged.clear();
        NotificationCenter::defaultCenter().post(DidStartRefreshingFeedsNotification, this);
        Q_EMIT refreshingChanged(true);
    }
    // Every feed is part of the run at once; their parsers are made a few milliseconds' worth per
    // turn of the main loop, as making hundreds in one go would hold the main thread.
    auto fetches = std::make_shared<QList<std::shared_ptr<FeedFetch>>>();
    // Registering all feeds before the first fetch starts keeps the run's list from emptying, and
    // the run from ending, between two turns. Only the last feed carries the completion, so the
    // caller hears once, with that feed's result.
    for (qsizetype i = 0; i < feeds.size(); ++i)
        if (std::shared_ptr<FeedFetch> fetch = registerFeedFetch(
                feeds[i], etagHandling, i == feeds.size() - 1 ? completion : RefreshCompletion()))
            *fetches << fetch;
    startFeedFetchesInTurns(fetches, 0);
}

// Starts fetches until about 4 ms have passed, then queues itself to go on from `next`. At 1 ms a
// parser, that is about four per turn. The time is checked before a start, so one slow start can
// overrun it.
void SubscriptionManager::startFeedFetchesInTurns(
    const std::shared_ptr<QList<std::shared_ptr<FeedFetch>>>& fetches, qsizetype next) {
    constexpr qint64 kTurnNanoseconds = 4000000;
    QElapsedTimer turn;
    turn.start();
    for (; next < fetches->size(); ++next) {
        if (next > 0 && turn.nsecsElapsed() > kTurnNanoseconds) {
            QPointer<SubscriptionManager> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, fetches, next] {
                    if (self)
                        self->startFeedFetchesInTurns(fetches, next);
                },
                Qt::QueuedConnection);
            return;
        }
        startFeedFetch(fetches->at(next));
    }
}

// Fetches one feed without starting a run: no start notifications are posted and no check timer is
// made. A feed that is null or has no address is ignored, and its completion is not called.
void SubscriptionManager::refreshFeed(CDFeed* feed, bool etagHandling, RefreshCompletion completion) {
    if (std::shared_ptr<FeedFetch> fetch = registerFeedFetch(feed, etagHandling, std::move(completion)))
        startFeedFetch(fetch);
}

// Lists the address in the run and returns the fetch to be started, or null if there is nothing to
// fetch. Each fetch returned must end in startFeedFetch's early return, a merge or a failure, as
// these take the address off again.
std::shared_ptr<SubscriptionManager::FeedFetch>
SubscriptionManager::registerFeedFetch(CDFeed* feed, bool etagHandling, RefreshCompletion completion) {
    if (!feed)
        return nullptr;
    const Url url = feed->sourceURL();
    if (url.isEmpty())
        return nullptr;
    m_run.feedURLs.append(url);

    auto fetch = std::make_shared<FeedFetch>();
    fetch->feed = feed;
    fetch->url = url;
    fetch->etagHandling = etagHandling;
    fetch->completion = std::move(completion);
    return fetch;
}

void SubscriptionManager::startFeedFetch(const std::shared_ptr<FeedFetch>& fetch) {
    CDFeed* feed = fetch->feed;
    const Url& url = fetch->url;
    // Unsubscribed and deleted while it waited for its turn: the run no longer waits for it.
    if (feed->isDeleted()) {
        m_run.feedURLs.removeOne(url);
        if (fetch->completion)
            fetch->completion(false, {}, Error());
        if (m_run.feedURLs.isEmpty())
            scheduleRefreshEndCheck();
        return;
    }
    // With an idle queue this feed is parsed next, so it is announced now. Otherwise it is
    // announced when its outcome is handled.
    if (m_parserQueue->operationCount() == 0) {
        fetch->announced = true;
        m_run.refreshedURL = url;
        NotificationCenter::defaultCenter().post(WillParseFeedNotification, this,
                                                 {{kSubscriptionURLKey, QVariant::fromValue(url)}});
    }

    std::shared_ptr<BRFeedParser> parser = BRFeedParser::feedParser();
    parser->setUrl(url);
    parser->setUsername(feed->username());
    parser->setPassword(feed->password());
    // Without the stored etag the server cannot answer that nothing has changed, so the feed is
    // sent in full.
    if (fetch->etagHandling)
        parser->setEtag(feed->etag());
    // The periodic refresh may use any connection; "EnableRefreshingOver3G" governs only
    // subscribing and reloading.
    parser->setAllowsCellularAccess(true);
    fetch->parser = parser;
    fetch->parserKey = parser.get();
    parser->setDidParseFeedBlock([this, fetch](const BRFeedPtr& parsed) {
        // The box lets the queued job take the feed out, so that the job's own closure does not
        // keep it alive on the main thread after the merge.
        auto held = std::make_shared<BRFeedPtr>(parsed);
        m_merges->append([this, fetch, held] {
            BRFeedPtr merged = std::exchange(*held, nullptr);
            mergeFetchedFeed(fetch, merged);
            // A parsed feed of a hundred episodes takes a while to free; the main thread has
            // better things to do (the parser let go of it with the merge).
            if (merged)
                QThreadPool::globalInstance()->start([freed = std::move(merged)] {});
        });
    });
    // A failure waits its turn with the merges: a server that cannot be reached fails every feed at
    // once, and their ends taken together would hold the main thread.
    parser->setDidEndWithError([this, fetch](const Error& error) {
        m_merges->append([this, fetch, error] { failFetchedFeed(fetch, error); });
    });
    // Kept before it is queued; mergeFetchedFeed and failFetchedFeed release it by its key.
    keepParser(parser);
    m_parserQueue->addOperation(parser);
}

// Handles a fetch that succeeded, which includes one that brought no feed to merge: that one adds
// nothing, but still counts as an update and clears an earlier failure.
void SubscriptionManager::mergeFetchedFeed(const std::shared_ptr<FeedFetch>& fetch, const BRFeedPtr& parsed) {
    CDFeed* feed = fetch->feed;
    if (!fetch->announced) {
        m_run.refreshedURL = feed->sourceURL();
        NotificationCenter::defaultCenter().post(WillParseFeedNotification, this,
                                                 {{kSubscriptionURLKey, QVariant::fromValue(fetch->url)}});
    }
    QList<CDEpisode*> added;
    if (parsed) {
        // The subscription is looked up by the address the parsed feed carries, which need not
        // belong to the feed that was fetched. If none matches, nothing is merged.
        CDFeed* target = nullptr;
        // Compared as the stored texts: reading every subscription's address as a URL on each merge
        // costs the main thread a parse per subscription per feed refreshed.
        const Url& wanted = parsed->sourceURL();
        // An empty or invalid address is compared as a URL, since its stored text may not match.
        const bool plain = !wanted.isEmpty() && wanted.isValid();
        for (CDFeed* candidate : store()->visibleFeeds())
            if (plain ? candidate->sourceURL_() == wanted.string() : candidate->sourceURL() == wanted) {
                target = candidate;
                break;
            }
        if (target) {
            // The same content hash means there is nothing to merge. Turning etag handling off
            // merges regardless, which helps when the stored episodes should be gone through
            // again.
            if (!(fetch->etagHandling && target->contentHash() == parsed->contentHash()))
                added = m_merge->mergeLocalFeed(target, *parsed, false);
            // Stored after the merge, so the next fetch is compared with content that has been
            // taken in.
            target->setContentHash(parsed->contentHash());
            target->setEtag(parsed->etag());
        }
        // Decides which sound ends the run.
        m_run.newEpisodes += added.size();
        if (!added.isEmpty() && StoreSettings::autoDeleteNewsMode(feed))
            m_merge->recycleOldEpisodesInNewsModeFeed(feed);
        // The store looks every new episode up among its unsaved objects too; writing the merges'
        // episodes out shortly keeps that set small, and one save for the merges of a moment
        // costs the main thread less than a save per feed (the run's end still syncs).
        if (!added.isEmpty())
            scheduleMergeSave();
    }
    if (std::shared_ptr<BRFeedParser> parser = fetch->parser.lock()) {
        // The credentials prompt may have changed them during the fetch.
        const QString username = parser->username();
        // A null name or password means that the parser has none, and the stored one is kept.
        if (!username.isNull() && username != feed->username())
            feed->setUsername(username);
        const QString password = parser->password();
        if (!password.isNull() && password != feed->password())
            feed->setPassword(password);
    }
    // Restarts the feed's refresh interval even if nothing was new. A failed fetch leaves the date
    // alone, so that feed is still due at the next check.
    feed->setLastUpdate(QDateTime::currentDateTime());
    m_run.failures.remove(feed->sourceURL().string());
    _finishParsingFeed(feed, fetch->url);
    if (fetch->completion)
        fetch->completion(true, added, Error());
    // Released last, as the credentials above are read through the weak pointer, which needs the
    // parser alive.
    releaseParser(fetch->parserKey);
}

// Ends a failed fetch with the same closing steps as a successful one, so that the run does not
// wait for it. The completion is called before the notifications here, not after them.
void SubscriptionManager::failFetchedFeed(const std::shared_ptr<FeedFetch>& fetch, const Error& error) {
    CDFeed* feed = fetch->feed;
    if (fetch->completion)
        fetch->completion(false, {}, error);
    if (!fetch->announced)
        NotificationCenter::defaultCenter().post(
            WillParseFeedNotification, this, {{kSubscriptionURLKey, QVariant::fromValue(feed->sourceURL())}});
    const QString address = feed->sourceURL().string();
    // Keyed by address, so a repeated failure replaces the older text and a later success can
    // remove it.
    m_run.failures.insert(address, FailureText::sentence(error));
    if (!m_run.failuresLogged.contains(address)) {
        m_run.failuresLogged.insert(address);
        if (FailureText::isNetworkFailure(error))
            qCWarning(lcFeeds).noquote() << QStringLiteral("could not reach the server of '%1': %2")
                                                .arg(feed->title(), error.localizedDescription());
        else
            qCWarning(lcFeeds).noquote()
                << QStringLiteral("error parsing '%1': %2").arg(feed->title(), error.localizedDescription());
    }
    _finishParsingFeed(feed, fetch->url);
    releaseParser(fetch->parserKey);
}

// Common end of merged and failed fetches. Episodes are moved into the feed's list before
// downloads are chosen, and the address leaves the run before DidParse is posted, so that
// observers see the progress with this feed counted.
void SubscriptionManager::_finishParsingFeed(CDFeed* feed, const Url& url) {
    m_merge->autoMoveEpisodesToPlaylistInFeed(feed);
    autoDownloadEpisodesInFeed(feed);
    m_run.feedURLs.removeAll(url);
    NotificationCenter::defaultCenter().post(DidParseFeedNotification, this,
                                             {{kSubscriptionFeedKey, objectValue(feed)}});
    if (m_run.feedURLs.isEmpty())
        scheduleRefreshEndCheck();
}

void SubscriptionManager::scheduleMergeSave() {
    constexpr int kMergeSaveDelayMs = 200;
    if (!m_mergeSave) {
        m_mergeSave = new QTimer(this);
        m_mergeSave->setSingleShot(true);
        m_mergeSave->setInterval(kMergeSaveDelayMs);
        connect(m_mergeSave, &QTimer::timeout, this, [] { store()->saveAndSync(false); });
    }
    // A running timer is not restarted, so a steady flow of merges cannot put the save off. Merges
    // at 0, 50 and 150 ms share one save at about 200 ms.
    if (!m_mergeSave->isActive())
        m_mergeSave->start();
}

// The run ends as soon as its last feed is done rather than at the check timer's next tick; the
// timer stays for what ends without passing here.
void SubscriptionManager::scheduleRefreshEndCheck() {
    // Several feeds can ask for the check in one turn of the event loop; the flag makes that one
    // check.
    if (!isRefreshing() || m_run.endCheckScheduled)
        return;
    m_run.endCheckScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first so that later requests are accepted. The run is tested again because
            // the check timer may have ended it in the meantime.
            m_run.endCheckScheduled = false;
            if (isRefreshing())
                checkRefreshOperationsTimer();
        },
        Qt::QueuedConnection);
}

// Ends the run, but only if no address is waiting and no parser is at work; otherwise it returns
// and a later tick or end check tries again.
void SubscriptionManager::checkRefreshOperationsTimer() {
    if (!m_run.feedURLs.isEmpty() || m_parserQueue->operationCount() > 0)
        return;
    if (m_refreshCheckTimer) {
        m_refreshCheckTimer->stop();
        m_refreshCheckTimer->deleteLater();
        m_refreshCheckTimer.clear();
    }
    // Saved before the end is announced, so that observers of DidFinish find the merged episodes
    // stored.
    store()->save();
    BRApplication::sharedApplication()->releaseNetworkActivity();
    PlayUISound(m_run.newEpisodes >= 1 ? QStringLiteral("NewEpisodes") : QStringLiteral("Pop"));
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setDouble(kLastRefreshSubscriptionDate, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    defaults.synchronize();
    Q_EMIT formattedLastRefreshDateChanged();
    Q_EMIT refreshingChanged(false);
    NotificationCenter::defaultCenter().post(DidFinishRefreshingFeedsNotification, this);
}

// With four feeds and one still waiting, this gives (4 - 1) / 4 = 0.75. Feeds that join a run do
// not raise its total: with a total of two and five waiting the quotient is -1.5, which the clamp
// turns into 0.
double SubscriptionManager::refreshProgress() const {
    if (m_run.totalFeeds == 0)
        return 0; // 0 / 0 is not a number
    const double progress = double(m_run.totalFeeds - m_run.feedURLs.size()) / double(m_run.totalFeeds);
    return std::clamp(progress, 0.0, 1.0);
}

QString SubscriptionManager::formattedLastRefreshDate() const {
    const double when = UserDefaults::standardUserDefaults().doubleForKey(kLastRefreshSubscriptionDate);
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(when * 1000.0));
    const QString english = QStringLiteral("Last Updated: %@");
    return FormattedText::format(english, ls(english), {QLocale().toString(date, QLocale::ShortFormat)});
}

// Without a feed, or for one never updated, the date of the last whole refresh is shown.
QString SubscriptionManager::formattedLastRefreshDateForFeed(CDFeed* feed) const {
    if (!feed || !feed->lastUpdate().isValid())
        return formattedLastRefreshDate();
    const QString english = QStringLiteral("Last Updated: %@");
    return FormattedText::format(english, ls(english),
                                 {QLocale().toString(feed->lastUpdate(), QLocale::ShortFormat)});
}

// ---- merge ----

bool SubscriptionManager::autoDownloadEpisodesInFeed(CDFeed* feed) {
    return m_autoDownloads->downloadEpisodeInFeed(nullptr, feed);
}

// ---- subscribe, reload, unsubscribe ----

CDFeed* SubscriptionManager::subscribeParserFeed(const BRFeedPtr& parsed, bool autodownload, qint64 options) {
    if (!parsed)
        return nullptr;
    // A feed that names a new address is subscribed under that one, so this must come before the
    // store sees it.
    if (!parsed->changedSourceURL().isEmpty())
        parsed->setSourceURL(parsed->changedSourceURL());
    CDFeed* feed = store()->feedStore()->subscribeFeed(parsed, options);
    if (feed && autodownload && !feed->parked())
        autoDownloadEpisodesInFeed(feed);
    return feed;
}

// Fetches the address and subscribes to what it holds. The completion gets a null feed on failure,
// together with the error; after a successful fetch the store can still return no feed, and then
// the error is empty.
void SubscriptionManager::subscribeFeedWithURL(const Url& url, qint64 options,
                                               SubscribeCompletion completion) {
    BRApplication::sharedApplication()->retainNetworkActivity();
    std::shared_ptr<BRFeedParser> parser = BRFeedParser::feedParser();
    parser->setUrl(url);
    // The account's credentials are set only for the cloud's own addresses, so other servers do
    // not receive them.
    if (SubscriptionCloud* cloud = m_cloud.get(); cloud && cloud->urlIsBrimletCloudURL(url)) {
        QString uuid;
        QString token;
        if (cloud->accountCredentials(&uuid, &token)) {
            parser->setUsername(uuid);
            parser->setPassword(token);
        }
    }
    parser->setAllowsCellularAccess(
        UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("EnableRefreshingOver3G")));
    // The blocks use the bare address as a key only and never read through it, which avoids a
    // cycle with the parser.
    const void* key = parser.get();
    parser->setDidParseFeedBlock([this, options, completion, key](const BRFeedPtr& parsed) {
        CDFeed* feed = subscribeParserFeed(parsed, true, options);
        // Saved before the completion, so the caller gets a feed that has already been written.
        store()->saveAndSync(true);
        if (completion)
            completion(feed, Error());
        BRApplication::sharedApplication()->releaseNetworkActivity();
        releaseParser(key);
    });
    parser->setDidEndWithError([this, completion, key](const Error& error) {
        if (completion)
            completion(nullptr, error);
        BRApplication::sharedApplication()->releaseNetworkActivity();
        releaseParser(key);
    });
    keepParser(parser);
    m_parserQueue->addOperation(parser);
}

// Reads the feed through all its pages and merges it by force, so stored values are copied anew
// even where nothing seems to have changed. Archived episodes are brought back on request.
void SubscriptionManager::reloadContentOfFeed(CDFeed* feed, bool recoverArchivedEpisodes,
                                              RefreshCompletion completion) {
    if (!feed)
        return;
    auto parser = std::make_shared<BRPagedFeedParser>();
    parser->setUrl(feed->sourceURL());
    parser->setUsername(feed->username());
    parser->setPassword(feed->password());
    parser->setAllowsCellularAccess(
        UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("EnableRefreshingOver3G")));
    const void* key = parser.get();
    std::weak_ptr<BRPagedFeedParser> weak = parser;
    parser->setDidParseFeedBlock(
        [this, feed, recoverArchivedEpisodes, completion, key, weak](const BRFeedPtr& parsed) {
            const std::shared_ptr<BRPagedFeedParser> reader = weak.lock();
            // A paged reading can deliver a feed and still have failed on a later page. The error
            // is read here because the parser is released before the queued block runs.
            const Error readError = reader ? reader->readError() : Error();
            releaseParser(key);
            store()->enqueueSynchronizationBlock(
                [this, feed, recoverArchivedEpisodes, completion, parsed, readError] {
                    DatabaseManager* db = store();
                    QList<CDEpisode*> added;
                    {
                        // Removing and marking episodes saves once per episode; the reload saves once.
                        DatabaseManager::InterruptSavingScope noSaves(db);
                        added = m_merge->mergeLocalFeed(feed, *parsed, true);
                        BRManagedObjectContext* context = db->objectContext();
                        for (CDEpisode* episode : feed->episodes()) {
                            // The merge can leave deleted episodes in the feed's list, and these
                            // must not be changed any more.
                            if (episode->isDeleted())
                                continue;
                            for (CDChapter* chapter : episode->chapters())
                                context->deleteObject(chapter);
                            if (recoverArchivedEpisodes)
                                episode->setArchived(false);
                        }
                        if (!StoreSettings::showUnavailableEpisodes(feed)) {
                            // Only a complete reading says which episodes the feed no longer lists.
                            if (readError.isNull())
                                m_merge->deleteUnavailableEpisodesFromFeed(feed, *parsed);
                            else
                                qCWarning(lcFeeds).noquote()
                                    << QStringLiteral("feed read in part, keeping its unlisted episodes: %1")
                                           .arg(readError.toString());
                        }
                        // Follows the merge and the deletions, so the played marks are set on the
                        // episodes that remain.
                        if (!added.isEmpty() && StoreSettings::autoDeleteNewsMode(feed))
                            m_merge->recycleOldEpisodesInNewsModeFeed(feed);
                    }
                    // Outside the scope above, which would hold this save back.
                    db->saveAndSync(true);
                    if (completion)
                        completion(true, added, Error());
                });
        });
    parser->setDidEndWithError([this, completion, key](const Error& error) {
        releaseParser(key);
        if (completion)
            completion(false, {}, error);
    });
    // A cancelled reload only gives up its parser; the completion is not called.
    parser->setDidCancel([this, key] { releaseParser(key); });
    keepParser(parser);
    m_parserQueue->addOperation(parser);
}

// Takes the feed out of everything that refers to its episodes before the store removes it.
// Playback stops first, so that no file is deleted while it plays, and the store comes last
// because the steps before it still read the feed and its episodes.
void SubscriptionManager::unsubscribeFeed(CDFeed* feed) {
    if (!feed)
        return;
    DatabaseManager* db = store();
    StorePlayback* playback = db->playback();
    if (playback) {
        CDEpisode* playing = playback->playingEpisode();
        if (playing && playing->feed() == feed)
            playback->stop();
    }
    if (SubscriptionDownloads* downloads = m_autoDownloads->downloads()) {
        downloads->removeCacheForFeed(feed, false);
        downloads->resetAutoCacheForFeed(feed);
    }
    // Only playlists hold episodes that have to be taken out one feed at a time; other kinds of
    // list are passed over.
    for (CDList* list : db->listStore()->lists())
        if (auto* playlist = dynamic_cast<CDPlaylist*>(list))
            playlist->removeEpisodesFromFeed(feed);
    if (playback)
        playback->eraseEpisodesFromUpNext(feed->episodes());
    db->feedStore()->unsubscribeFeed(feed);
}

void SubscriptionManager::autoDownloadAllFeedsAsynchronously() {
    m_autoDownloads->downloadAllFeedsAsynchronously();
}

bool SubscriptionManager::autoDownloadEpisode(CDEpisode* episode) {
    return m_autoDownloads->downloadEpisode(episode);
}

// ---- OPML ----

QByteArray SubscriptionManager::opmlData() {
    return m_import->opmlData();
}

// A document that cannot be parsed reports 0 as well, so a count of 0 does not prove that feeds
// were added.
void SubscriptionManager::importOPMLData(const QByteArray& data,
                                         std::function<void(int notAdded)> completion) {
    m_import->importOPMLData(data, std::move(completion));
}
