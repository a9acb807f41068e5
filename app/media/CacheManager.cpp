/*
 * Joins the parts of downloading, which init() creates and connects through their signals. A
 * request goes through cacheEpisode() or autoCacheEpisode() to _cacheEpisode(), which builds an
 * operation and hands it to the queue; its end comes back through cacheOperationDidEnd(), which
 * updates index, history and announcements and then applies the storage limit. Changes to the
 * queue or the index are reported to the bookkeeping, whose signals start the writing. One
 * episode's progress and time left are read from its operation, found by the local file it writes.
 */
#include "CacheManager.h"

#include "BRApplication.h"
#include "BRCacheHistory.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CacheAnnouncer.h"
#include "CacheBookkeeping.h"
#include "CacheDownloadQueue.h"
#include "CacheDownloadedFiles.h"
#include "CacheFileImport.h"
#include "CacheLibrary.h"
#include "CacheOperation.h"
#include "CachePeerSharing.h"
#include "CacheRemovalPlan.h"
#include "DatabaseManager.h"
#include "LocalFileService.h"
#include "MainThread.h"
#include "MediaLogging.h"
#include "MediaSettings.h"
#include "PowerAssertionService.h"
#include "ServiceDiscovery.h"
#include "StoreCacheLibrary.h"
#include "StoreSettings.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <utility>

namespace {
const QString kEnableCachingOver3G = MediaSettings::kEnableCachingOver3G;
const QString kAutoCacheStorageLimit = MediaSettings::kAutoCacheStorageLimit;
const QString kCacheHistoryName = QStringLiteral("CacheHistory.plist");

CacheManager* g_shared = nullptr;
// This and the notifier below are read in init(), so they have to be set before the manager is
// first asked for; later changes do not reach the existing manager.
std::shared_ptr<PowerAssertions> g_powerAssertions;
std::function<void(const QString&)> g_userNotifier;

// The download operations' view of the file service; empty once the service is gone.
class ServiceReflectors : public CacheFileReflectors {
public:
    explicit ServiceReflectors(LocalFileService* service) : m_service(service) {}
    QSet<QString> fileReflectors() const override {
        return m_service ? m_service->fileReflectors() : QSet<QString>();
    }
    Url remoteURLWithLocalURL(const Url& localURL, const QString& reflector) const override {
        return m_service ? m_service->remoteURLWithLocalURL(localURL, reflector) : Url();
    }
    void reflectorDidFail(const QString& reflector) override {
        if (m_service)
            m_service->reflectorDidFail(reflector);
    }
    void distrustReflector(const QString& reflector) override {
        if (m_service)
            m_service->distrustReflector(reflector);
    }

private:
    QPointer<LocalFileService> m_service;
};
// Whether the network allows downloads now: always when reachable, over a cellular-like link only
// when the user allows it.
bool networkAllowsDownloads() {
    const int technology = BRApplication::sharedApplication()->networkAccessTechnology();
    if (technology == BRApplication::NetworkReachable)
        return true;
    // The order of the values matters: once NetworkReachable is dealt with, those below 3 count as
    // no connection and those from 3 up as cellular-like.
    if (technology < 3)
        return false;
    return UserDefaults::standardUserDefaults().boolForKey(kEnableCachingOver3G);
}

} // namespace

CacheManager* CacheManager::sharedCacheManager() {
    // The first call creates the manager without a discovery factory, so code that has one must
    // call makeSharedCacheManager() before anything asks for the shared manager.
    return g_shared ? g_shared : makeSharedCacheManager(nullptr);
}

CacheManager* CacheManager::makeSharedCacheManager(DiscoveryFactory discoveryFactory) {
    if (g_shared) {
        // The factory passed in is dropped in this case; the existing manager keeps what it was
        // made with.
        qCWarning(lcMedia) << "The download manager was made before its neighbours were wired in";
        return g_shared;
    }
    // Published first: the restored downloads made by init() reach the instance under way.
    g_shared = new CacheManager;
    g_shared->init(std::move(discoveryFactory));
    return g_shared;
}

void CacheManager::setPowerAssertions(std::shared_ptr<PowerAssertions> assertions) {
    g_powerAssertions = std::move(assertions);
}
void CacheManager::setUserNotifier(std::function<void(const QString&)> notifier) {
    g_userNotifier = std::move(notifier);
}

void CacheManager::resetSharedCacheManagerForTesting() {
    if (!g_shared)
        return;
    CacheManager* manager = g_shared;
    // As quitting does: what waits is written before the downloads stop.
    manager->writeBookkeeping();
    // The queue is the operations' delegate and is deleted along with the manager, so the
    // operations must have ended before that.
    manager->m_queue->cancelSilentlyAndWait();
    g_shared = nullptr;
    delete manager;
}

CacheManager::CacheManager() = default;

CacheManager::~CacheManager() = default;

void CacheManager::init(DiscoveryFactory discoveryFactory) {
    m_library = std::make_shared<StoreCacheLibrary>();
    m_files = std::make_unique<CacheDownloadedFiles>(m_library);
    // The manager uses the real power service unless another was set beforehand.
    m_announcer = new CacheAnnouncer(
        this, g_powerAssertions ? g_powerAssertions : std::make_shared<PowerAssertionService>(),
        g_userNotifier, this);
    connect(m_announcer, &CacheAnnouncer::rateChanged, this, &CacheManager::rateChanged);
    m_queue = new CacheDownloadQueue(this);
    connect(m_queue, &CacheDownloadQueue::cachingEpisodesChanged, this,
            &CacheManager::cachingEpisodesChanged);
    connect(m_queue, &CacheDownloadQueue::operationEnded, this, &CacheManager::cacheOperationDidEnd);
    connect(m_queue, &CacheDownloadQueue::operationFailed, this, &CacheManager::cacheOperationDidFail);
    connect(m_queue, &CacheDownloadQueue::bytesReceived, m_announcer, &CacheAnnouncer::bytesReceived);
    m_bookkeeping = new CacheBookkeeping(this);
    connect(m_bookkeeping, &CacheBookkeeping::queueDue, m_queue, &CacheDownloadQueue::writeSavedDownloads);
    // m_peers is created further down; the lambda reads it when the signal arrives, not when the
    // connection is made.
    connect(m_bookkeeping, &CacheBookkeeping::indexDue, this,
            [this] { m_peers->writeFileIndex(*m_files, *m_library); });
    // The end of a download changes both the saved list and the file index, so both are marked for
    // writing.
    connect(m_announcer, &CacheAnnouncer::downloadEndAnnounced, this, [this] {
        m_bookkeeping->queueChanged();
        saveFileIndex();
    });
    m_peers = new CachePeerSharing(std::move(discoveryFactory), this);
    // The news goes out twice: as the manager's own signal and through the announcer.
    connect(m_peers, &CachePeerSharing::fileReflectorsChanged, this, [this] {
        Q_EMIT fileReflectorsChanged();
        m_announcer->postFileReflectorsChanged();
    });
    m_cacheHistory =
        new BRCacheHistory(QDir(DatabaseManager::pathToDocuments()).filePath(kCacheHistoryName), this);

    m_import = new CacheFileImport(*m_files, *m_peers, this);
    connect(m_import, &CacheFileImport::filePlaced, this, [this] {
        announceCachedEpisodes();
        saveFileIndex();
    });

    const QString storage = m_files->storageFolder();
    // Both reads come before saveFileIndex() below: the write it asks for is given m_files, so the
    // storage folder has to be indexed by then.
    m_peers->readFileIndex(storage);
    m_files->readStorageFolder();
    if (localNetworkSharingEnabled())
        m_peers->startServer(storage);
    m_peers->startDetector();
    saveFileIndex();
    connect(BRApplication::sharedApplication(), &BRApplication::networkAccessTechnologyChanged, this,
            [this] { _handleNetworkStatusChanged(); });
    // A changed storage limit applies at once, not only after the next download; starred
    // episodes keep their files, as they do whenever room is made.
    connect(&UserDefaults::standardUserDefaults(), &UserDefaults::valueChanged, this,
            [this](const QString& key) {
                if (key == kAutoCacheStorageLimit)
                    autoClearAndMakeRoomForBytes(0, true);
                if (key == kEnableLocalNetworkSharingKey)
                    localNetworkSharingChanged();
            });
    // Last, because restored downloads go through _cacheEpisode(), which uses the queue, the
    // peers, the announcer and the bookkeeping.
    restoreCachingEpisodes();
}

// ---- Folders and names ----

QString CacheManager::_pathToStorageLocation() {
    return sharedCacheManager()->m_files->storageFolder();
}

Url CacheManager::URLForCachedEpisode(CDEpisode* episode) {
    return m_files->URLForCachedEpisode(episode);
}

Url CacheManager::tempURLForCachedEpisode(CDEpisode* episode) {
    return m_files->tempURLForCachedEpisode(episode);
}

bool CacheManager::episodeIsCached(CDEpisode* episode) {
    return m_files->episodeIsCached(episode);
}

bool CacheManager::episodeIsCached(CDEpisode* episode, bool fastLookup) {
    // The fast lookup asks the index and spares the disk access; it is right as long as each added
    // or removed file is also reported to the index.
    return fastLookup ? m_files->isIndexed(episode) : m_files->episodeIsCached(episode);
}

// ---- Local-network file service ----

const QString CacheManager::kEnableLocalNetworkSharingKey = QStringLiteral("EnableLocalNetworkSharing");

bool CacheManager::localNetworkSharingEnabled() {
    const QVariant value = UserDefaults::standardUserDefaults().objectForKey(kEnableLocalNetworkSharingKey);
    // A setting that was never stored counts as on.
    return !value.isValid() || value.toBool();
}

// Switched off, the service goes: nothing listens or is published, and no peer is asked; the
// downloads already asking one end their attempt as they would have.
void CacheManager::localNetworkSharingChanged() {
    const bool enabled = localNetworkSharingEnabled();
    // Storing the same value again changes nothing and does not restart the service.
    if (enabled == m_peers->isRunning())
        return;
    if (enabled) {
        m_peers->startServer(m_files->storageFolder());
        m_peers->startDetector();
        saveFileIndex(); // hands the server the files it may serve
    } else {
        m_peers->stop();
    }
    Q_EMIT fileReflectorsChanged();
    m_announcer->postFileReflectorsChanged();
}

LocalFileService* CacheManager::fileService() const {
    return m_peers ? m_peers->fileService() : nullptr;
}

QSet<QString> CacheManager::fileReflectors() const {
    return m_peers->fileReflectors();
}

// ---- Queueing ----

bool CacheManager::cacheEpisode(CDEpisode* episode, bool overwriteCellularLock) {
    return _cacheEpisode(episode, false, overwriteCellularLock);
}

bool CacheManager::autoCacheSwitchedOn(CDFeed* feed, bool video) {
    return StoreSettings::autoCacheNewEpisodes(feed, video);
}

// True does not prove that a download was queued: it is also the answer when the network does not
// allow one now. False means the episode is on disk, in the history, filtered out, or refused by
// _cacheEpisode().
bool CacheManager::autoCacheEpisode(CDEpisode* episode, bool enableFilters) {
    if (!episode || episodeIsCached(episode))
        return false;
    // The history holds episodes downloaded automatically and those whose download was cancelled
    // for good, so neither kind comes back by itself.
    if (m_cacheHistory->episodeDidAutoDownload(episode))
        return false;
    if (enableFilters) {
        if (!autoCacheSwitchedOn(episode->feed(), episode->video()))
            return false;
    }
    // Not now: the history stays untouched, so the next call tries again.
    if (!networkAllowsDownloads())
        return true;
    // An automatic download does not get past the lock on cellular links.
    return _cacheEpisode(episode, true, false);
}

bool CacheManager::autoCacheFeed(CDFeed* feed) {
    // Consumed episodes are passed over; the others go through the filters one by one. The single
    // results are not reported.
    for (CDEpisode* episode : m_library->sortedEpisodes(feed)) {
        if (!episode->consumed())
            autoCacheEpisode(episode, true);
    }
    return true;
}

bool CacheManager::isCachingSourceOfEpisode(CDEpisode* episode) {
    // A download whose end was reported may still be winding down in the queue: it no longer
    // stands in the way of another try.
    const auto op = _cacheOperationForEpisode(episode);
    return op && !op->isCancelled() && !op->endReported();
}

QList<std::shared_ptr<CacheOperation>> CacheManager::heldOperations() const {
    return m_queue->heldOperations();
}

std::shared_ptr<CacheOperation> CacheManager::_cacheOperationForEpisode(CDEpisode* episode) const {
    // The file is the key, not the episode's address in memory. While an old attempt for the same
    // file winds down, operationForLocalURL() prefers the one that has not ended.
    return episode ? m_queue->operationForLocalURL(m_files->URLForCachedEpisode(episode)) : nullptr;
}

QString CacheManager::downloadFailure(CDEpisode* episode) const {
    return episode ? m_queue->downloadFailure(episode->objectHash()) : QString();
}

bool CacheManager::_cacheEpisode(CDEpisode* episode, bool autoCache, bool overwriteCellularLock) {
    // Refuses an episode already on disk or with a live download, so two operations do not write
    // the same partial file.
    if (!episode || episodeIsCached(episode) || isCachingSourceOfEpisode(episode))
        return false;
    // A new try clears the old failure text, even when one of the checks below then turns it down.
    m_queue->forgetDownloadFailure(episode->objectHash());
    const Url local = URLForCachedEpisode(episode);
    if (local.isEmpty())
        return false;
    CDMedium* medium = m_library->preferedMedium(episode);
    // Only web addresses are downloaded; a feed cannot make us read a local file or another scheme.
    if (!medium || !medium->fileURL().isHttp())
        return false;
    // Without a running file service the operation gets an object that names no peers, so it needs
    // no null check.
    auto op = std::make_shared<CacheOperation>(
        medium->fileURL(), local, tempURLForCachedEpisode(episode), episode->objectHash(),
        m_peers->fileService() ? std::shared_ptr<CacheFileReflectors>(
                                     std::make_shared<ServiceReflectors>(m_peers->fileService()))
                               : std::make_shared<NoFileReflectors>());
    op->setUserInfo(episode);
    op->setCredentialsPrompt(m_prompt);
    if (CDFeed* feed = episode->feed()) {
        // The credentials are handed over together with the host of the feed's own address, since
        // the enclosure may lie on another host.
        op->setUsername(feed->username());
        op->setPassword(m_library->feedPassword(feed));
        op->setCredentialHost(feed->sourceURL().host());
    }
    op->setAutomatic(autoCache);
    op->setOverwriteCellularLock(overwriteCellularLock);
    // The operation is complete before it is queued, because a free place in the queue may let it
    // start at once.
    m_queue->enqueue(op, episode);
    m_announcer->downloadQueued(episode);
    m_bookkeeping->queueChanged();
    return true;
}

void CacheManager::saveFileIndex() {
    // Marks the index as changed; the writing itself follows from indexDue, connected in init().
    m_bookkeeping->indexChanged();
}

void CacheManager::writeBookkeeping() {
    m_bookkeeping->writeNow();
}

void CacheManager::restoreCachingEpisodes() {
    // The saved list is read in full before the first download is queued, so changes caused by
    // queueing do not disturb the loop. Downloads come back in their saved order, and hashes the
    // library no longer knows are dropped.
    for (const CacheDownloadQueue::SavedDownload& saved : CacheDownloadQueue::savedDownloads()) {
        if (CDEpisode* episode = m_library->episodeWithObjectHash(saved.identifier))
            _cacheEpisode(episode, saved.automatic, saved.cellular);
    }
}

void CacheManager::handleEventsForBackgroundURLSession(const QString& identifier,
                                                       std::function<void()> completionHandler) {
    bool known = false;
    // An operation's identifier is compared with the one given, which is also looked up as an
    // episode's hash below.
    for (const auto& op : heldOperations())
        known = known || op->identifier() == identifier;
    if (!known) {
        // Queued as if the user had asked for it, cellular links included, because nothing here
        // tells how the download was first requested.
        if (CDEpisode* episode = m_library->episodeWithObjectHash(identifier))
            _cacheEpisode(episode, false, true);
    }
    // The handler runs two seconds later whether or not a download was found or has ended.
    runAfter(this, 2.0, std::move(completionHandler));
}

void CacheManager::importFileAtURL(const Url& source, CDEpisode* episode,
                                   std::function<void(bool success, const QString& error)> completion) {
    const QString destination = URLForCachedEpisode(episode).toLocalFile();
    const QString from = source.toLocalFile();
    // The episode's own download handed back (opened from the episodes folder): removing it first
    // would leave nothing to copy.
    if (!CacheFileImport::isDownloadItself(from, destination))
        removeCacheForEpisode(episode, false);
    // Removal comes first because it takes the hash out of the index; a successful import puts it
    // back.
    m_import->importFile(from, destination, episode ? episode->objectHash() : QString(),
                         std::move(completion));
}

// ---- Ends ----

void CacheManager::cacheOperationDidFail(CacheOperation* operation) {
    // With a usable network nothing happens here; the failure text is stored in
    // cacheOperationDidEnd().
    if (networkAllowsDownloads())
        return;
    // Offline: the download waits instead of failing.
    operation->setSuspended(true);
    // cacheOperationDidEnd() takes a set failure flag as a download that broke off, so a waiting
    // one must not carry it.
    operation->setFailed(false);
    m_bookkeeping->queueChanged();
    saveFileIndex();
}

void CacheManager::announceCachedEpisodes() {
    // A finished or removed download can change the finished list, the partial list and the total
    // together, so all three are announced.
    Q_EMIT cachedEpisodesChanged();
    Q_EMIT partiallyCachedEpisodesChanged();
    Q_EMIT numberOfDownloadedBytesChanged();
}

void CacheManager::cacheOperationDidEnd(CacheOperation* operation) {
    // Forgotten first, so that the storage limit at the end works with a fresh total.
    m_files->forgetDownloadedBytes();
    CDEpisode* episode = operation->userInfo();
    // Taken off the list before the loop, so the download that just ended cannot be picked as the
    // next one.
    m_queue->unlist(episode);

    // Waiting downloads start in the order the list shows.
    for (CDEpisode* next : m_queue->cachingEpisodes()) {
        const auto op = _cacheOperationForEpisode(next);
        // Only the first listed download that is not running is raised. With A running and B and C
        // waiting, B gets the high priority and C keeps its own.
        if (op && !op->isExecuting()) {
            op->setQueuePriority(Operation::QueuePriorityHigh);
            break;
        }
    }

    // A cancelled download is neither a success nor a failure: it leaves no failure text and is
    // not recorded.
    const bool succeeded = !operation->isCancelled() && !operation->failed();
    // A download that broke off says so in the episode's row, not only in the log.
    if (!succeeded && !operation->isCancelled() && episode)
        m_queue->setDownloadFailure(episode->objectHash(), operation->failureDescription());
    if (succeeded && episode)
        recordFinishedDownload(operation, episode);

    m_announcer->downloadEnded(episode, succeeded);
    // Comes last, when a finished file is already indexed and dated and so can be weighed with the
    // others.
    autoClearAndMakeRoomForBytes(0, operation->automatic());
}

void CacheManager::recordFinishedDownload(CacheOperation* operation, CDEpisode* episode) {
    m_files->add(episode->objectHash());
    m_peers->setOriginEtag(episode->objectHash(), operation->originEtag());
    announceCachedEpisodes();
    // An automatic download is noted so that it is not fetched automatically again. One the user
    // asked for is marked as not consumed instead.
    if (operation->automatic())
        m_cacheHistory->setEpisode(episode, true);
    else
        m_library->markEpisodeAsConsumed(episode, false);
    episode->setLastDownloaded(QDateTime::currentDateTimeUtc());
    // Credentials typed for the feed's own host during the download stay with the feed.
    if (CDFeed* feed = episode->feed()) {
        const QString user = operation->username();
        const QString pass = operation->password();
        // Compared first, so the store is saved here only when a user name is given and something
        // differs from what the feed already has.
        if (!user.isEmpty() && (user != feed->username() || pass != m_library->feedPassword(feed))) {
            feed->setUsername(user);
            m_library->setFeedPassword(feed, pass);
            m_library->save();
        }
    }
}

void CacheManager::_handleNetworkStatusChanged() {
    if (networkAllowsDownloads())
        return;
    // The loop runs over its own copy of the list, so cancelling does not disturb it. Passing
    // false keeps the episodes out of the history, so they can still be downloaded automatically
    // later.
    for (const auto& op : heldOperations())
        cancelCachingEpisode(op->userInfo(), false);
}

// ---- Storage limit and removal ----

void CacheManager::autoClearAndMakeRoomForBytes(quint64, bool automatic) {
    // The setting counts in units of 1048576 bytes: 500 gives 524288000. Negative values are
    // raised to 0 before the unsigned conversion, which would otherwise make them huge, and 0
    // means no limit.
    const quint64 limit =
        quint64(
            std::max<qint64>(0, UserDefaults::standardUserDefaults().integerForKey(kAutoCacheStorageLimit))) *
        1048576ULL;
    if (limit == 0)
        return;
    const quint64 used = numberOfDownloadedBytes();
    // Exactly reaching the limit already leads to clearing.
    if (used < limit)
        return;
    const QList<CDEpisode*> episodes = cachedEpisodes();
    QList<CacheRemovalCandidate> candidates;
    candidates.reserve(episodes.size());
    // One candidate is added for each episode, in the same order, because the plan answers with
    // indexes that are used on the episode list below. Skipping an episode here would make the
    // wrong files go.
    for (CDEpisode* episode : episodes) {
        CacheRemovalCandidate c;
        CDFeed* feed = episode->feed();
        c.newsMode = feed && StoreSettings::autoDeleteNewsMode(feed);
        c.consumed = episode->consumed();
        c.lastDownloaded = episode->lastDownloaded();
        c.feedRank = feed ? feed->rank() : 0;
        c.pubDate = episode->pubDate();
        c.starred = episode->starred();
        const Url local = URLForCachedEpisode(episode);
        c.hasFile = !local.isEmpty();
        if (c.hasFile) {
            const QFileInfo info(local.toLocalFile());
            // -1 tells a missing file from an empty one, which has size 0.
            c.fileSize = info.exists() ? info.size() : -1;
        }
        candidates.append(c);
    }
    // Holds back the notice for each single episode; one notice for the whole round follows after
    // the loop, even when the plan removed nothing.
    m_supressDidClear = true;
    for (int index : CacheRemovalPlan::removals(candidates, used, limit))
        removeCacheForEpisode(episodes.at(index), automatic);
    m_supressDidClear = false;
    m_announcer->postDidClear();
}

void CacheManager::removeCacheForEpisode(CDEpisode* episode, bool automatic) {
    if (!episode)
        return;
    // Starring protects from automatic removal only; a removal the user asks for goes through.
    if (automatic && episode->starred())
        return;
    // A download still under way is cancelled and the rest is skipped. An automatic removal also
    // enters the episode in the history, so it is not fetched automatically again.
    if (isCachingEpisode(episode)) {
        cancelCachingEpisode(episode, automatic);
        return;
    }
    // Files, index and total are all updated before the change is announced, so listeners that ask
    // back get the new state.
    m_files->removeFilesOfEpisode(episode);
    m_files->remove(episode->objectHash());
    m_files->forgetDownloadedBytes();
    episode->setLastDownloaded(QDateTime());
    m_library->save();
    announceCachedEpisodes();
    if (!m_supressDidClear)
        m_announcer->postDidClear(episode);
}

void CacheManager::removeCacheForFeed(CDFeed* feed, bool automatic) {
    Q_UNUSED(automatic);
    if (!feed)
        return;
    // Downloads under way are cancelled first; the loop then deals with the files in the storage
    // folder.
    cancelCachingFeed(feed);
    bool handled = false;
    for (CDEpisode* episode : cachedEpisodes()) {
        if (episode->feed() != feed)
            continue;
        m_files->removeFilesOfEpisode(episode);
        m_files->remove(episode->objectHash());
        handled = true;
    }
    // One notice covers all the removed episodes, and none is sent when the feed had no files.
    if (handled) {
        m_files->forgetDownloadedBytes();
        m_announcer->postDidClear();
    }
}

void CacheManager::resetAutoCacheForFeed(CDFeed* feed) {
    if (!feed)
        return;
    // An entry in the history makes autoCacheEpisode() refuse an episode; without it the episode
    // can be downloaded automatically again.
    for (CDEpisode* episode : feed->episodes())
        m_cacheHistory->resetValuesForEpisode(episode);
}

bool CacheManager::clearAllDownloads() {
    // Refused while anything is downloading, as the files being written would be deleted under the
    // running operations.
    if (isCaching())
        return false;
    m_files->removeAllFiles();
    // Resume information without its partial files would only mislead a later download.
    CacheOperation::deleteAllResumeInfo();
    // With the history empty, episodes downloaded automatically before may be fetched again.
    m_cacheHistory->clear();
    announceCachedEpisodes();
    m_announcer->postDidClear();
    return true;
}

// ---- Pause, resume, cancel ----

bool CacheManager::suspended() const {
    return m_queue->suspended();
}

void CacheManager::pauseCaching() {
    m_queue->setSuspended(true);
    m_announcer->restartRate();
}

void CacheManager::resumeCaching() {
    m_queue->setSuspended(false);
}

void CacheManager::pauseCachingEpisode(CDEpisode* episode) {
    if (const auto op = _cacheOperationForEpisode(episode))
        op->setSuspended(true);
    m_announcer->restartRate();
}

void CacheManager::resumeCachingEpisode(CDEpisode* episode) {
    if (const auto op = _cacheOperationForEpisode(episode))
        op->setSuspended(false);
}

bool CacheManager::isCachingSuspended() const {
    return m_queue->isCachingSuspended();
}

void CacheManager::cancelCachingEpisode(CDEpisode* episode, bool disableAutoDownload) {
    // The shared pointer keeps the operation alive through the cancelling, even if the queue lets
    // go of it meanwhile.
    if (const auto op = _cacheOperationForEpisode(episode)) {
        op->cancel();
        // Unlisted at once, so the episode leaves the visible list without waiting for the
        // operation to report its end.
        m_queue->unlist(episode);
        m_bookkeeping->queueChanged();
        runAfter(this, 0.1, [this] { m_announcer->postUpdate(); });
    }
    // Stands outside the block above: the episode is entered in the history even when it had no
    // download to cancel.
    if (disableAutoDownload)
        m_cacheHistory->setEpisode(episode, true);
}

void CacheManager::cancelCachingFeed(CDFeed* feed) {
    // One update for each cancelled download.
    for (int cancelled = m_queue->cancelFeed(feed); cancelled > 0; --cancelled)
        runAfter(this, 0.1, [this] { m_announcer->postUpdate(); });
}

void CacheManager::cancelCaching() {
    // Every cancelled download reports its end, so the manager returns to idle and lets the
    // computer sleep again.
    m_queue->cancelAll();
    runAfter(this, 0.1, [this] { m_announcer->postUpdate(); });
}

// ---- Questions ----

bool CacheManager::isCaching() const {
    return m_queue->isCaching();
}

bool CacheManager::isCachingEpisode(CDEpisode* episode) const {
    return m_queue->isCachingEpisode(episode);
}

bool CacheManager::isLoadingEpisode(CDEpisode* episode) const {
    const auto op = _cacheOperationForEpisode(episode);
    // A download waiting for its turn is held by the queue but does not count as loading.
    return op && op->isExecuting();
}

bool CacheManager::isLoadingEpisodeSuspended(CDEpisode* episode) const {
    const auto op = _cacheOperationForEpisode(episode);
    return op && op->isExecuting() && op->isSuspended();
}

double CacheManager::cacheProgressForEpisode(CDEpisode* episode) const {
    const auto op = _cacheOperationForEpisode(episode);
    return op ? op->progress() : 0.0;
}

double CacheManager::cacheProgress() const {
    return m_queue->cacheProgress();
}

double CacheManager::progress() const {
    const QList<std::shared_ptr<CacheOperation>> held = heldOperations();
    const qint64 totalOps = totalOperationCount();
    const float total = float(totalOps);
    if (totalOps <= 0)
        return 0.0;
    // Downloads of this round that the queue no longer holds count as complete. With 5 in total
    // and 3 held, the base is 2/5 = 0.4; three held ones at half their size add 0.1 each, which
    // makes 0.7. If the queue holds as many as the total or more, the base is 0.
    float base = totalOps > held.size() ? (total - float(held.size())) / total : 0.0f;
    for (const auto& op : held)
        base += float(op->progress()) / total;
    return base;
}

qint64 CacheManager::totalOperationCount() const {
    return m_announcer->totalOperationCount();
}

qint64 CacheManager::finishedOperationCount() const {
    // A download counts as finished once the queue's list has released it, which can be a little
    // after its end was reported.
    return totalOperationCount() - heldOperations().size();
}

double CacheManager::rate() const {
    return m_announcer->rate();
}

bool CacheManager::holdsPowerAssertion() const {
    return m_announcer->holdsPowerAssertion();
}

qint64 CacheManager::expectedContentLengthForEpisode(CDEpisode* episode) const {
    const auto op = _cacheOperationForEpisode(episode);
    return op ? op->expectedContentLength() : 0;
}

double CacheManager::cacheTimeLeftForEpisode(CDEpisode* episode) const {
    const auto op = _cacheOperationForEpisode(episode);
    // 0 is the answer both for a paused download and for an episode without one, so it does not
    // mean that the download is about to finish.
    if (!op || op->isSuspended())
        return 0.0;
    return op->estimatedTimeLeft();
}

// ---- Lists and sizes ----

QList<CDEpisode*> CacheManager::cachedEpisodes() {
    return m_files->cachedEpisodes();
}

QList<CDEpisode*> CacheManager::partiallyCachedEpisodes() {
    return m_files->partiallyCachedEpisodes();
}

QList<CDEpisode*> CacheManager::cachingEpisodes() const {
    return m_queue->cachingEpisodes();
}

QStringList CacheManager::cachedOrCachingEpisodeHashes() const {
    // Finished downloads come first, then the listed ones in the order the user sees; the two
    // parts are not checked against each other for duplicates.
    QStringList hashes = m_files->hashes();
    for (CDEpisode* episode : m_queue->cachingEpisodes()) {
        const QString hash = episode->objectHash();
        if (!hash.isEmpty())
            hashes.append(hash);
    }
    return hashes;
}

qint64 CacheManager::numberOfCachedEpisodes() const {
    // Taken from the index, so no folder is read.
    return m_files->count();
}

qint64 CacheManager::numberOfCachedEpisodesForFeed(CDFeed* feed) {
    return m_files->numberOfCachedEpisodesForFeed(feed);
}

quint64 CacheManager::numberOfDownloadedBytes() {
    return m_files->numberOfDownloadedBytes();
}

quint64 CacheManager::numberOfDownloadedBytesForEpisode(CDEpisode* episode) {
    return m_files->numberOfDownloadedBytesForEpisode(episode);
}

// ---- Tidy-up ----

void CacheManager::tidyUp() {
    m_files->tidyUp();
}

namespace {

// Lets playback reach the downloads through its own interface. The shared manager is looked up at
// each call and not stored, so the object stays usable when the manager is replaced, and its first
// call may be what creates the manager.
class SharedCacheManagerDownloads : public PlaybackDownloads {
public:
    bool episodeIsCached(CDEpisode* episode) override {
        return CacheManager::sharedCacheManager()->episodeIsCached(episode);
    }
    Url URLForCachedEpisode(CDEpisode* episode) override {
        return CacheManager::sharedCacheManager()->URLForCachedEpisode(episode);
    }
    void removeCacheForEpisode(CDEpisode* episode, bool automatic) override {
        CacheManager::sharedCacheManager()->removeCacheForEpisode(episode, automatic);
    }
};

} // namespace

std::shared_ptr<PlaybackDownloads> sharedPlaybackDownloads() {
    // Each caller gets an object of its own; as it holds no state, they all act on the same shared
    // manager.
    return std::make_shared<SharedCacheManagerDownloads>();
}
