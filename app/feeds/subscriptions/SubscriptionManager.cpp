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
#include "StorePlayback.h"
#include "StoreSubscriptions.h"
#include "SubscriptionCloud.h"
#include "SubscriptionDownloads.h"
#include "SubscriptionImport.h"
#include "SyncDriver.h"
#include "UserDefaults.h"
#include "UserNotificationCenter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>

#include <algorithm>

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

const QString kLastRefreshSubscriptionDate = QStringLiteral("LastRefreshSubscriptionDate");

SubscriptionManager*& sharedInstance() {
    static SubscriptionManager* instance = nullptr;
    return instance;
}

// Seconds since 1970; a missing date counts as 0.
qint64 seconds(const QDateTime& date) {
    return date.isValid() ? date.toSecsSinceEpoch() : 0;
}

QDate calendarDay(const QDateTime& date) {
    return date.toLocalTime().date();
}

QVariant objectValue(ManagedObject* object) {
    return QVariant::fromValue<ManagedObject*>(object);
}

QVariant episodesValue(const QList<CDEpisode*>& episodes) {
    QList<ManagedObject*> objects;
    objects.reserve(episodes.size());
    for (CDEpisode* episode : episodes)
        objects << episode;
    return QVariant::fromValue(objects);
}

// Newest first; episodes without a date last, in their former order.
QList<CDEpisode*> newestFirst(QList<CDEpisode*> episodes) {
    std::stable_sort(episodes.begin(), episodes.end(), [](CDEpisode* a, CDEpisode* b) {
        return seconds(a->pubDate()) > seconds(b->pubDate());
    });
    return episodes;
}

DatabaseManager* store() {
    return DatabaseManager::sharedDatabaseManager();
}

// The feed's unarchived episodes newest first, as far as the automatic download looks: those of
// the newest episode's day (none when it has no date). They are read a few at a time, so that a
// long feed is not loaded whole to find its newest day.
QList<CDEpisode*> newestDayEpisodes(const CDFeed* feed) {
    constexpr int kFirstRead = 8;
    constexpr int kLargestRead = 1 << 20;
    for (int limit = kFirstRead;; limit = limit >= kLargestRead ? 0 : limit * 4) {
        const QList<CDEpisode*> sorted = feed->chronologicallySortedEpisodes(limit);
        if (sorted.isEmpty() || !sorted.first()->pubDate().isValid())
            return {};
        const QDate newestDay = calendarDay(sorted.first()->pubDate());
        for (qsizetype i = 1; i < sorted.size(); ++i)
            if (!sorted[i]->pubDate().isValid() || calendarDay(sorted[i]->pubDate()) != newestDay)
                return sorted.first(i);
        if (limit == 0 || sorted.size() < limit)
            return sorted;
    }
}

// The feed's stored episodes whose guids the parsed feed lists, by guid. Only these are looked
// up: loading every episode of every refreshed feed (notes and all) to compare a few would grow
// the main thread's work and the memory with the library.
QHash<QString, CDEpisode*> storedEpisodesListed(CDFeed* feed, const BRFeed& remote) {
    QHash<QString, CDEpisode*> byGuid;
    QStringList guids;
    guids.reserve(remote.episodes().size());
    for (const BREpisodePtr& parsed : remote.episodes())
        if (!parsed->guid().isNull())
            guids << parsed->guid();
    ManagedObjectContext* context = feed->managedObjectContext();
    if (guids.isEmpty() || !context)
        return byGuid;
    Error error;
    FetchRequest request(QStringLiteral("Episode"),
                         Predicate::fromFormat(QStringLiteral("feed == %@ AND guid IN %@"), {feed, guids}));
    request.setIncludesSubentities(false);
    const QList<CDEpisode*> found = context->fetch<CDEpisode>(request, &error);
    if (!error.isNull())
        qCWarning(lcFeeds).noquote() << QStringLiteral("error fetching episodes: %1").arg(error.toString());
    for (CDEpisode* episode : found)
        byGuid.insert(episode->guid(), episode);
    return byGuid;
}

// Lets the store reach the shared manager, made on first use.
class SubscriptionManagerStoreHooks : public StoreSubscriptions {
public:
    void autoDownloadEpisode(CDEpisode* episode) override {
        SubscriptionManager::sharedSubscriptionManager()->autoDownloadEpisode(episode);
    }
    void updateLocalFeedInfo(CDFeed* feed, const BRFeed& remote, bool force) override {
        SubscriptionManager::sharedSubscriptionManager()->updateLocalFeedInfo(feed, remote, force);
    }
};

} // namespace

// One feed of a refresh run, from its queuing to its finish.
struct SubscriptionManager::FeedFetch {
    CDFeed* feed = nullptr;
    Url url;
    bool etagHandling = true;
    bool announced = false;
    RefreshCompletion completion;
    std::weak_ptr<BRFeedParser> parser;
    const void* parserKey = nullptr;
};

SubscriptionManager* SubscriptionManager::sharedSubscriptionManager() {
    SubscriptionManager*& instance = sharedInstance();
    if (!instance) {
        instance = new SubscriptionManager();
        instance->init();
    }
    return instance;
}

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

std::shared_ptr<StoreSubscriptions> SubscriptionManager::storeSubscriptions() {
    return std::make_shared<SubscriptionManagerStoreHooks>();
}

void SubscriptionManager::setDownloads(std::shared_ptr<SubscriptionDownloads> downloads) {
    m_downloads = std::move(downloads);
}

void SubscriptionManager::setCloud(std::shared_ptr<SubscriptionCloud> cloud) {
    m_cloud = std::move(cloud);
}

void SubscriptionManager::setUserNotifications(std::shared_ptr<UserNotificationCenter> notifications) {
    m_userNotifications = std::move(notifications);
}

bool SubscriptionManager::urlIsBrimletCloudURL(const Url& url) const {
    return m_cloud && m_cloud->urlIsBrimletCloudURL(url);
}

SubscriptionManager::SubscriptionManager() = default;

SubscriptionManager::~SubscriptionManager() = default;

void SubscriptionManager::init() {
    m_parserQueue = new OperationQueue(QStringLiteral("SubscriptionManager parser queue"), 2, this);
    m_checkTimer = new QTimer(this);
    m_checkTimer->setInterval(int(kCheckInterval * 1000));
    connect(m_checkTimer, &QTimer::timeout, this, [this] { refreshAllFeedsForce(false); });
    m_checkTimer->start();
    connect(m_parserQueue, &OperationQueue::operationCountChanged, this, [this](int count) {
        if (count == 0 && m_refreshingFeedURLs.isEmpty())
            scheduleRefreshEndCheck();
    });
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
    return !lastUpdate.isValid() || lastUpdate.msecsTo(now) >= interval * 1000;
}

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
            if (isFeedDue(feed->integerForKey(QStringLiteral("AutoRefresh")), feed->lastUpdate(), now))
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

void SubscriptionManager::refreshFeeds(const QList<CDFeed*>& feeds, bool etagHandling,
                                       RefreshCompletion completion) {
    if (isImporting() || feeds.isEmpty())
        return;
    if (!isRefreshing()) {
        PlayUISound(QStringLiteral("Scratch2"));
        NotificationCenter::defaultCenter().post(WillStartRefreshingFeedsNotification, this);
        BRApplication::sharedApplication()->retainNetworkActivity();
        auto* timer = new QTimer(this);
        timer->setInterval(int(kRefreshCheckInterval * 1000));
        connect(timer, &QTimer::timeout, this, &SubscriptionManager::checkRefreshOperationsTimer);
        timer->start();
        m_refreshCheckTimer = timer;
        m_numOfNewEpisodesAfterRefresh = 0;
        m_numTotalRefreshFeeds = feeds.size();
        m_failuresLogged.clear();
        NotificationCenter::defaultCenter().post(DidStartRefreshingFeedsNotification, this);
        Q_EMIT refreshingChanged(true);
    }
    for (qsizetype i = 0; i < feeds.size(); ++i)
        refreshFeed(feeds[i], etagHandling, i == feeds.size() - 1 ? completion : RefreshCompletion());
}

void SubscriptionManager::refreshFeed(CDFeed* feed, bool etagHandling, RefreshCompletion completion) {
    if (!feed)
        return;
    const Url url = feed->sourceURL();
    if (url.isEmpty())
        return;
    m_refreshingFeedURLs.append(url);

    auto fetch = std::make_shared<FeedFetch>();
    fetch->feed = feed;
    fetch->url = url;
    fetch->etagHandling = etagHandling;
    fetch->completion = std::move(completion);
    if (m_parserQueue->operationCount() == 0) {
        fetch->announced = true;
        m_refreshedURL = url;
        NotificationCenter::defaultCenter().post(WillParseFeedNotification, this,
                                                 {{QStringLiteral("url"), QVariant::fromValue(url)}});
    }

    std::shared_ptr<BRFeedParser> parser = BRFeedParser::feedParser();
    parser->setUrl(url);
    parser->setUsername(feed->username());
    parser->setPassword(feed->password());
    if (etagHandling)
        parser->setEtag(feed->etag());
    // The periodic refresh may use any connection; "EnableRefreshingOver3G" governs only
    // subscribing and reloading.
    parser->setAllowsCellularAccess(true);
    fetch->parser = parser;
    fetch->parserKey = parser.get();
    parser->setDidParseFeedBlock([this, fetch](const BRFeedPtr& parsed) {
        m_pendingMerges.append({fetch, parsed});
        changeWaitingMerges(1);
        scheduleMergeTurn();
    });
    parser->setDidEndWithError([this, fetch](const Error& error) { failFetchedFeed(fetch, error); });
    keepParser(parser);
    m_parserQueue->addOperation(parser);
}

void SubscriptionManager::changeWaitingMerges(int change) {
    m_waitingMerges += change;
    m_parserQueue->setSuspended(m_waitingMerges >= kMostWaitingMerges);
}

void SubscriptionManager::scheduleMergeTurn() {
    if (m_mergeTurnQueued || m_pendingMerges.isEmpty())
        return;
    m_mergeTurnQueued = true;
    // A turn the queue drops without running it (when it is stopped) drops the merges waiting
    // for it, on whichever thread lets go of it.
    struct Turn {
        QPointer<SubscriptionManager> manager;
        bool ran = false;
        ~Turn() {
            if (!ran)
                runOnMain([manager = manager] {
                    if (manager)
                        manager->dropPendingMerges();
                });
        }
    };
    auto turn = std::make_shared<Turn>();
    turn->manager = this;
    store()->enqueueSynchronizationBlock([this, turn] {
        turn->ran = true;
        runMergeTurn();
    });
}

void SubscriptionManager::runMergeTurn() {
    m_mergeTurnQueued = false;
    if (m_pendingMerges.isEmpty())
        return;
    QElapsedTimer turn;
    turn.start();
    // At least one merge a turn, then as many as the moment allows.
    do {
        const PendingMerge next = m_pendingMerges.takeFirst();
        mergeFetchedFeed(next.fetch, next.parsed);
        changeWaitingMerges(-1);
    } while (!m_pendingMerges.isEmpty() && turn.elapsed() < kMergeTurnMs);
    scheduleMergeTurn();
}

void SubscriptionManager::dropPendingMerges() {
    m_mergeTurnQueued = false;
    changeWaitingMerges(-int(m_pendingMerges.size()));
    m_pendingMerges.clear();
}

void SubscriptionManager::mergeFetchedFeed(const std::shared_ptr<FeedFetch>& fetch, const BRFeedPtr& parsed) {
    CDFeed* feed = fetch->feed;
    if (!fetch->announced) {
        m_refreshedURL = feed->sourceURL();
        NotificationCenter::defaultCenter().post(WillParseFeedNotification, this,
                                                 {{QStringLiteral("url"), QVariant::fromValue(fetch->url)}});
    }
    QList<CDEpisode*> added;
    if (parsed) {
        CDFeed* target = nullptr;
        // Compared as the stored texts: reading every subscription's address as a URL on each merge
        // costs the main thread a parse per subscription per feed refreshed.
        const Url& wanted = parsed->sourceURL();
        const bool plain = !wanted.isEmpty() && wanted.isValid();
        for (CDFeed* candidate : store()->visibleFeeds())
            if (plain ? candidate->sourceURL_() == wanted.string() : candidate->sourceURL() == wanted) {
                target = candidate;
                break;
            }
        if (target) {
            if (!(fetch->etagHandling && target->contentHash() == parsed->contentHash()))
                added = _mergeLocalFeed(target, *parsed, false);
            target->setContentHash(parsed->contentHash());
            target->setEtag(parsed->etag());
        }
        m_numOfNewEpisodesAfterRefresh += added.size();
        if (!added.isEmpty() && feed->boolForKey(QStringLiteral("AutoDeleteNewsMode")))
            _recycleOldEpisodesInNewsModeFeed(feed);
        // The store looks every new episode up among its unsaved objects too; writing the merges'
        // episodes out shortly keeps that set small, and one save for the merges of a moment
        // costs the main thread less than a save per feed (the run's end still syncs).
        if (!added.isEmpty())
            scheduleMergeSave();
    }
    if (std::shared_ptr<BRFeedParser> parser = fetch->parser.lock()) {
        // The credentials prompt may have changed them during the fetch.
        const QString username = parser->username();
        if (!username.isNull() && username != feed->username())
            feed->setUsername(username);
        const QString password = parser->password();
        if (!password.isNull() && password != feed->password())
            feed->setPassword(password);
    }
    feed->setLastUpdate(QDateTime::currentDateTime());
    m_refreshFailures.remove(feed->sourceURL().string());
    _finishParsingFeed(feed, fetch->url);
    if (fetch->completion)
        fetch->completion(true, added, Error());
    releaseParser(fetch->parserKey);
}

void SubscriptionManager::failFetchedFeed(const std::shared_ptr<FeedFetch>& fetch, const Error& error) {
    CDFeed* feed = fetch->feed;
    if (fetch->completion)
        fetch->completion(false, {}, error);
    if (!fetch->announced)
        NotificationCenter::defaultCenter().post(
            WillParseFeedNotification, this,
            {{QStringLiteral("url"), QVariant::fromValue(feed->sourceURL())}});
    const QString address = feed->sourceURL().string();
    m_refreshFailures.insert(address, FailureText::sentence(error));
    if (!m_failuresLogged.contains(address)) {
        m_failuresLogged.insert(address);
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

void SubscriptionManager::_finishParsingFeed(CDFeed* feed, const Url& url) {
    autoMoveEpisodesToPlaylistInFeed(feed);
    autoDownloadEpisodesInFeed(feed);
    m_refreshingFeedURLs.removeAll(url);
    NotificationCenter::defaultCenter().post(DidParseFeedNotification, this,
                                             {{QStringLiteral("feed"), objectValue(feed)}});
    if (m_refreshingFeedURLs.isEmpty())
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
    if (!m_mergeSave->isActive())
        m_mergeSave->start();
}

// The run ends as soon as its last feed is done rather than at the check timer's next tick; the
// timer stays for what ends without passing here.
void SubscriptionManager::scheduleRefreshEndCheck() {
    if (!isRefreshing() || m_refreshEndCheckScheduled)
        return;
    m_refreshEndCheckScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshEndCheckScheduled = false;
            if (isRefreshing())
                checkRefreshOperationsTimer();
        },
        Qt::QueuedConnection);
}

void SubscriptionManager::checkRefreshOperationsTimer() {
    if (!m_refreshingFeedURLs.isEmpty() || m_parserQueue->operationCount() > 0)
        return;
    if (m_refreshCheckTimer) {
        m_refreshCheckTimer->stop();
        m_refreshCheckTimer->deleteLater();
        m_refreshCheckTimer.clear();
    }
    store()->save();
    BRApplication::sharedApplication()->releaseNetworkActivity();
    PlayUISound(m_numOfNewEpisodesAfterRefresh >= 1 ? QStringLiteral("NewEpisodes") : QStringLiteral("Pop"));
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setDouble(kLastRefreshSubscriptionDate, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    defaults.synchronize();
    Q_EMIT formattedLastRefreshDateChanged();
    Q_EMIT refreshingChanged(false);
    NotificationCenter::defaultCenter().post(DidFinishRefreshingFeedsNotification, this);
}

double SubscriptionManager::refreshProgress() const {
    if (m_numTotalRefreshFeeds == 0)
        return 0; // 0 / 0 is not a number
    const double progress =
        double(m_numTotalRefreshFeeds - m_refreshingFeedURLs.size()) / double(m_numTotalRefreshFeeds);
    return std::clamp(progress, 0.0, 1.0);
}

QString SubscriptionManager::formattedLastRefreshDate() const {
    const double when = UserDefaults::standardUserDefaults().doubleForKey(kLastRefreshSubscriptionDate);
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(when * 1000.0));
    const QString english = QStringLiteral("Last Updated: %@");
    return FormattedText::format(english, ls(english), {QLocale().toString(date, QLocale::ShortFormat)});
}

QString SubscriptionManager::formattedLastRefreshDateForFeed(CDFeed* feed) const {
    if (!feed || !feed->lastUpdate().isValid())
        return formattedLastRefreshDate();
    const QString english = QStringLiteral("Last Updated: %@");
    return FormattedText::format(english, ls(english),
                                 {QLocale().toString(feed->lastUpdate(), QLocale::ShortFormat)});
}

// ---- merge ----

void SubscriptionManager::announceNewEpisode(CDFeed* feed, CDEpisode* episode) {
    const QString subtitle =
        QStringLiteral("%1 - %2").arg(feed->title(), episode->cleanTitleUsingFeedTitle(feed->title()));
    if (m_userNotifications)
        m_userNotifications->deliverNotification(ls(QStringLiteral("New Episode available in Brimlet.")),
                                                 subtitle);
}

QList<CDEpisode*> SubscriptionManager::_mergeLocalFeed(CDFeed* feed, const BRFeed& remote, bool force) {
    DatabaseManager* db = store();
    // Known: the stored guids the document lists, the only ones it can meet.
    QHash<QString, CDEpisode*> listed = storedEpisodesListed(feed, remote);
    QSet<QString> known;
    known.reserve(listed.size());
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        known.insert(it.key());
    // Newest first, the first of the sorted episodes is read alone.
    const bool olderFirst =
        feed->stringForKey(QStringLiteral("FeedSortOrder")) == QLatin1String("OlderFirst");
    const QList<CDEpisode*> sorted =
        olderFirst ? feed->sortedEpisodes() : feed->chronologicallySortedEpisodes(1);
    const qint64 reference = sorted.isEmpty() ? 0 : seconds(sorted.first()->pubDate());

    QList<BREpisodePtr> parsed = remote.episodes();
    std::stable_sort(parsed.begin(), parsed.end(), [](const BREpisodePtr& a, const BREpisodePtr& b) {
        return seconds(a->pubDate()) < seconds(b->pubDate());
    });
    // A guid listed twice in one document is one episode: it is added and announced once.
    QList<BREpisodePtr> unknown;
    for (const BREpisodePtr& episode : std::as_const(parsed)) {
        if (!episode->guid().isNull()) {
            if (known.contains(episode->guid()))
                continue;
            known.insert(episode->guid());
        }
        unknown << episode;
    }
    QList<bool> wasNew;
    const QList<CDEpisode*> stored = db->addNewParserEpisodes(unknown, feed, &wasNew);
    QList<CDEpisode*> added;
    for (qsizetype i = 0; i < unknown.size(); ++i) {
        const BREpisodePtr& episode = unknown.at(i);
        CDEpisode* storedEpisode = stored.at(i);
        if (!storedEpisode)
            continue;
        if (!episode->guid().isNull() && storedEpisode->guid() == episode->guid())
            listed.insert(episode->guid(), storedEpisode);
        if (wasNew.at(i) && seconds(episode->pubDate()) > reference)
            storedEpisode->setConsumed(false);
        added << storedEpisode;
        announceNewEpisode(feed, storedEpisode);
    }
    NotificationCenter::defaultCenter().post(DidAddEpisodesNotification, this,
                                             {{QStringLiteral("episodes"), episodesValue(added)}});
    updateLocalFeedInfo(feed, remote, force, &listed);
    return added;
}

void SubscriptionManager::updateLocalFeedInfo(CDFeed* feed, const BRFeed& remote, bool force) {
    updateLocalFeedInfo(feed, remote, force, nullptr);
}

// Listed: the stored episodes by the guids the document lists, when the caller has them already.
void SubscriptionManager::updateLocalFeedInfo(CDFeed* feed, const BRFeed& remote, bool force,
                                              const QHash<QString, CDEpisode*>* listed) {
    if (!feed)
        return;
    DatabaseManager* db = store();
    QHash<QString, CDEpisode*> byGuid;
    if (!force) {
        if (!remote.changedSourceURL().isEmpty())
            feed->setSourceURL(remote.changedSourceURL());
        feed->setEtag(remote.etag());
        feed->setTitle(remote.title());
        feed->setLinkURL(remote.linkURL());
        feed->setPaymentURL(remote.paymentURL());
        feed->setImageURL(remote.imageURL());
        byGuid = listed ? *listed : storedEpisodesListed(feed, remote);
        QList<ManagedObject*> episodes;
        QList<BREpisodePtr> parsedEpisodes;
        QStringList texts;
        for (const BREpisodePtr& parsed : remote.episodes()) {
            if (CDEpisode* episode = parsed->guid().isNull() ? nullptr : byGuid.value(parsed->guid())) {
                episodes << episode;
                parsedEpisodes << parsed;
                texts << parsed->textDescription();
            }
        }
        // Every listed episode's show notes are compared, in one query and where they are stored:
        // reading them all into memory on each refresh would cost more than the rest of the merge.
        QList<StoredText> notes;
        if (ManagedObjectContext* context = feed->managedObjectContext())
            notes = context->compareTexts(episodes, QStringLiteral("fulltext"), texts);
        for (qsizetype i = 0; i < episodes.size(); ++i) {
            auto* episode = static_cast<CDEpisode*>(episodes[i]);
            const BREpisodePtr& parsed = parsedEpisodes[i];
            if (notes.value(i, StoredText::Missing) != StoredText::Same)
                episode->setFulltext(parsed->textDescription());
            // The stored text equal to a valid parsed address is the same address: reading the
            // stored text as a URL for each episode of each refreshed feed is the costly part.
            const Url& image = parsed->imageURL();
            if (!(image.isValid() && episode->imageURL_() == image.string()) &&
                (episode->imageURL() != image || episode->imageURL().isEmpty()))
                episode->setImageURL(image);
            if (seconds(parsed->pubDate()) > seconds(episode->pubDate()))
                episode->setPubDate(parsed->pubDate());
        }
        return;
    }

    // The forced copy deletes duplicates through the store's episode removal, which would save
    // once per episode: the caller saves once when it is done.
    DatabaseManager::InterruptSavingScope noSaves(db);
    db->_copyFeedValuesFrom(remote, feed);
    for (CDEpisode* episode : feed->episodes())
        if (!episode->guid().isNull())
            byGuid.insert(episode->guid(), episode);
    BRManagedObjectContext* context = db->objectContext();
    for (const BREpisodePtr& parsed : remote.episodes()) {
        CDEpisode* episode = parsed->guid().isNull() ? nullptr : byGuid.value(parsed->guid());
        if (!episode)
            continue;
        db->_copyEpisodeValuesFrom(*parsed, episode);
        const QList<CDMedium*> media = episode->orderedMedia();
        const QList<BRMediaPtr>& parsedMedia = parsed->media();
        for (qsizetype i = 0; i < parsedMedia.size(); ++i) {
            if (parsedMedia[i]->fileURL().isEmpty())
                continue;
            if (i < media.size()) {
                db->_copyMediumValuesFrom(*parsedMedia[i], media[i]);
            } else {
                auto* medium = context->insert<CDMedium>(QStringLiteral("Medium"));
                db->_copyMediumValuesFrom(*parsedMedia[i], medium);
                episode->addMedium(medium);
            }
        }
    }
    // Of several stored episodes with one guid the newest stays. The others leave through the
    // store's removal, so Up Next, the lists and the downloads let go of them too.
    QSet<QString> seen;
    for (CDEpisode* episode : newestFirst(feed->episodes())) {
        if (episode->isDeleted() || episode->guid().isNull())
            continue;
        if (seen.contains(episode->guid()))
            db->deleteEpisode(episode);
        else
            seen.insert(episode->guid());
    }
}

void SubscriptionManager::_recycleOldEpisodesInNewsModeFeed(CDFeed* feed) {
    const QList<CDEpisode*> episodes = newestFirst(feed->episodes());
    if (episodes.isEmpty() || !episodes.first()->pubDate().isValid())
        return;
    DatabaseManager* db = store();
    const QDate newsDay = calendarDay(episodes.first()->pubDate());
    {
        // Marking saves once per episode; one save for the whole feed is enough.
        DatabaseManager::InterruptSavingScope noSaves(db);
        for (CDEpisode* episode : episodes) {
            if (episode->pubDate().isValid() && calendarDay(episode->pubDate()) == newsDay) {
                db->markEpisode(episode, false);
            } else {
                db->markEpisode(episode, true);
                if (SubscriptionDownloads* downloads = m_downloads.get())
                    downloads->removeCacheForEpisode(episode, true);
            }
        }
    }
    db->save();
}

void SubscriptionManager::autoMoveEpisodesToPlaylistInFeed(CDFeed* feed) {
    const QString uri = feed->stringForKey(QStringLiteral("FeedAddToPlaylistURI"));
    if (uri.isEmpty())
        return;
    BRManagedObjectContext* context = store()->objectContext();
    if (!context)
        return;
    const ObjectID id = context->objectIDForURIRepresentation(uri);
    ManagedObject* object = id.isNull() ? nullptr : context->existingObjectWithID(id);
    auto* list = dynamic_cast<CDPlaylist*>(object);
    if (!list || list->isDeleted())
        return;
    const QList<CDEpisode*> members = list->sortedEpisodes();
    const QSet<CDEpisode*> present(members.begin(), members.end());
    for (CDEpisode* episode : feed->unplayedEpisodes())
        if (!present.contains(episode))
            list->addEpisode(episode);
}

bool SubscriptionManager::autoDownloadEpisodesInFeed(CDFeed* feed) {
    return _autoDownloadEpisode(nullptr, feed);
}

// ---- subscribe, reload, unsubscribe ----

CDFeed* SubscriptionManager::subscribeParserFeed(const BRFeedPtr& parsed, bool autodownload, qint64 options) {
    if (!parsed)
        return nullptr;
    if (!parsed->changedSourceURL().isEmpty())
        parsed->setSourceURL(parsed->changedSourceURL());
    CDFeed* feed = store()->subscribeFeed(parsed, options);
    if (feed && autodownload && !feed->parked())
        autoDownloadEpisodesInFeed(feed);
    return feed;
}

void SubscriptionManager::subscribeFeedWithURL(const Url& url, qint64 options,
                                               SubscribeCompletion completion) {
    BRApplication::sharedApplication()->retainNetworkActivity();
    std::shared_ptr<BRFeedParser> parser = BRFeedParser::feedParser();
    parser->setUrl(url);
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
    const void* key = parser.get();
    parser->setDidParseFeedBlock([this, options, completion, key](const BRFeedPtr& parsed) {
        CDFeed* feed = subscribeParserFeed(parsed, true, options);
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
            const Error readError = reader ? reader->readError() : Error();
            releaseParser(key);
            store()->enqueueSynchronizationBlock(
                [this, feed, recoverArchivedEpisodes, completion, parsed, readError] {
                    DatabaseManager* db = store();
                    QList<CDEpisode*> added;
                    {
                        // Removing and marking episodes saves once per episode; the reload saves once.
                        DatabaseManager::InterruptSavingScope noSaves(db);
                        added = _mergeLocalFeed(feed, *parsed, true);
                        BRManagedObjectContext* context = db->objectContext();
                        for (CDEpisode* episode : feed->episodes()) {
                            if (episode->isDeleted())
                                continue;
                            for (CDChapter* chapter : episode->chapters())
                                context->deleteObject(chapter);
                            if (recoverArchivedEpisodes)
                                episode->setArchived(false);
                        }
                        if (!feed->boolForKey(QStringLiteral("ShowUnavailableEpisodes"))) {
                            // Only a complete reading says which episodes the feed no longer lists.
                            if (readError.isNull())
                                _deleteUnavailableEpisodesFromFeed(feed, *parsed);
                            else
                                qCWarning(lcFeeds).noquote()
                                    << QStringLiteral("feed read in part, keeping its unlisted episodes: %1")
                                           .arg(readError.toString());
                        }
                        if (!added.isEmpty() && feed->boolForKey(QStringLiteral("AutoDeleteNewsMode")))
                            _recycleOldEpisodesInNewsModeFeed(feed);
                    }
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
    parser->setDidCancel([this, key] { releaseParser(key); });
    keepParser(parser);
    m_parserQueue->addOperation(parser);
}

void SubscriptionManager::_deleteUnavailableEpisodesFromFeed(CDFeed* feed, const BRFeed& remote) {
    QSet<QString> listed;
    for (const BREpisodePtr& episode : remote.episodes())
        if (!episode->guid().isNull())
            listed.insert(episode->guid());
    DatabaseManager* db = store();
    for (CDEpisode* episode : feed->episodes()) {
        if (episode->isDeleted())
            continue;
        if (episode->guid().isNull() || !listed.contains(episode->guid()))
            db->deleteEpisode(episode);
    }
}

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
    if (SubscriptionDownloads* downloads = m_downloads.get()) {
        downloads->removeCacheForFeed(feed, false);
        downloads->resetAutoCacheForFeed(feed);
    }
    for (CDList* list : db->lists())
        if (auto* playlist = dynamic_cast<CDPlaylist*>(list))
            playlist->removeEpisodesFromFeed(feed);
    if (playback)
        playback->eraseEpisodesFromUpNext(feed->episodes());
    db->unsubscribeFeed(feed);
}

void SubscriptionManager::autoDownloadAllFeedsAsynchronously() {
    QPointer<SubscriptionManager> self(this);
    store()->enqueueSynchronizationBlock([self] {
        if (!self)
            return;
        BRManagedObjectContext* main = store()->objectContext();
        if (!main)
            return;
        // A scratch context of its own; only object identifiers cross back to the main context.
        ManagedObjectContext child(main);
        Error error;
        const QList<CDFeed*> feeds = child.fetch<CDFeed>(
            FetchRequest(QStringLiteral("Feed"),
                         Predicate::fromFormat(QStringLiteral("subscribed == YES && parked == NO")),
                         {SortDescriptor(QStringLiteral("rank"), true)}),
            &error);
        if (!error.isNull())
            qCWarning(lcFeeds).noquote() << QStringLiteral("error getting feeds: %1").arg(error.toString());
        auto ids = std::make_shared<QList<ObjectID>>();
        for (CDFeed* feed : feeds)
            ids->append(feed->objectID());
        self->autoDownloadFeedsInTurns(ids, 0);
    });
}

// A few feeds per main-loop turn, so that a large library never holds the main thread long.
void SubscriptionManager::autoDownloadFeedsInTurns(const std::shared_ptr<QList<ObjectID>>& feeds,
                                                   qsizetype next) {
    constexpr qint64 kTurnNanoseconds = 4000000;
    QElapsedTimer turn;
    turn.start();
    BRManagedObjectContext* context = store()->objectContext();
    SubscriptionDownloads* downloads = m_downloads.get();
    for (; next < feeds->size() && context && downloads; ++next) {
        if (turn.nsecsElapsed() > kTurnNanoseconds) {
            QPointer<SubscriptionManager> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, feeds, next] {
                    if (self)
                        self->autoDownloadFeedsInTurns(feeds, next);
                },
                Qt::QueuedConnection);
            return;
        }
        auto* feed = dynamic_cast<CDFeed*>(context->existingObjectWithID(feeds->at(next)));
        if (feed && downloads->feedMayAutoCache(feed))
            _autoDownloadEpisode(nullptr, newestDayEpisodes(feed));
    }
}

bool SubscriptionManager::autoDownloadEpisode(CDEpisode* episode) {
    if (!episode)
        return false;
    return _autoDownloadEpisode(episode, episode->feed());
}

bool SubscriptionManager::_autoDownloadEpisode(CDEpisode* episode, CDFeed* feed) {
    if (!feed || !feed->subscribed() || feed->parked())
        return false;
    SubscriptionDownloads* downloads = m_downloads.get();
    if (!downloads || !downloads->feedMayAutoCache(feed))
        return false;
    return _autoDownloadEpisode(episode, newestDayEpisodes(feed));
}

bool SubscriptionManager::_autoDownloadEpisode(CDEpisode* episode, const QList<CDEpisode*>& sortedEpisodes) {
    if (sortedEpisodes.isEmpty() || !sortedEpisodes.first()->pubDate().isValid())
        return false;
    SubscriptionDownloads* downloads = m_downloads.get();
    const QDate newestDay = calendarDay(sortedEpisodes.first()->pubDate());
    bool queued = false;
    for (CDEpisode* candidate : sortedEpisodes) {
        if (!candidate->pubDate().isValid() || calendarDay(candidate->pubDate()) != newestDay)
            break;
        if (episode && candidate != episode)
            continue;
        if (candidate->consumed() || candidate->archived())
            continue;
        if (downloads && downloads->autoCacheEpisode(candidate, true))
            queued = true;
    }
    return queued;
}

// ---- OPML ----

OPMLWriter::Outline SubscriptionManager::exportDictionaryForFeed(CDFeed* feed) {
    return SubscriptionImport::exportDictionaryForFeed(feed);
}

QByteArray SubscriptionManager::opmlData() {
    return m_import->opmlData();
}

void SubscriptionManager::importOPMLData(const QByteArray& data, std::function<void()> completion) {
    m_import->importOPMLData(data, std::move(completion));
}

QString SubscriptionManager::pendingImportsFolder() {
    return SubscriptionImport::pendingImportsFolder();
}

void SubscriptionManager::_importURLs(const QList<Url>& urls, std::function<void()> completion) {
    m_import->importURLs(urls, std::move(completion));
}

void SubscriptionManager::_writeImportedFeed() {
    m_import->writeImportedFeed();
}

void SubscriptionManager::importURL(const Url& url, std::function<void(const QVariant&)> completion) {
    m_import->importURL(url, std::move(completion));
}

bool SubscriptionManager::isImporting() const {
    return m_import && m_import->isImporting();
}

void SubscriptionManager::setImporting(bool importing) {
    m_import->setImporting(importing);
}
