#include "CacheManager.h"

#include "BRApplication.h"
#include "BRCacheHistory.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CacheBookkeeping.h"
#include "CacheFileFunctions.h"
#include "CacheLibrary.h"
#include "CacheOperation.h"
#include "CachePeerSharing.h"
#include "CacheRemovalPlan.h"
#include "DatabaseManager.h"
#include "HVString.h"
#include "HVSystem.h"
#include "LocalFileService.h"
#include "Localization.h"
#include "MainThread.h"
#include "MediaLogging.h"
#include "NotificationCenter.h"
#include "OperationQueue.h"
#include "PowerAssertionService.h"
#include "PropertyList.h"
#include "ServiceDiscovery.h"
#include "StandardFolders.h"
#include "StoreCacheLibrary.h"
#include "StoreSettings.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {
const QString kDidStartCaching = QStringLiteral("CacheManagerDidStartCachingNotification");
const QString kDidAddEpisodeToCachingQueue =
    QStringLiteral("CacheManagerDidAddEpisodeToCachingQueueNotification");
const QString kDidStartCachingEpisode = QStringLiteral("CacheManagerDidStartCachingEpisodeNotification");
const QString kDidUpdate = QStringLiteral("CacheManagerDidUpdateNotification");
const QString kDidFinishCachingEpisode = QStringLiteral("CacheManagerDidFinishCachingEpisodeNotification");
const QString kDidEndCaching = QStringLiteral("CacheManagerDidEndCachingNotification");
const QString kDidClearCache = QStringLiteral("CacheManagerDidClearCacheNotification");

const QString kCachingEpisodesKey = QStringLiteral("CachingEpisodesKey");
const QString kEnableCachingOver3G = QStringLiteral("EnableCachingOver3G");
const QString kEnableManualDownloadFinishedNotification =
    QStringLiteral("EnableManualDownloadFinishedNotification");
const QString kAutoCacheStorageLimit = QStringLiteral("AutoCacheStorageLimit");
const QString kAutoCacheNewAudioEpisodes = StoreSettings::kAutoCacheNewAudioEpisodes;
const QString kAutoCacheNewVideoEpisodes = StoreSettings::kAutoCacheNewVideoEpisodes;
const QString kAutoDeleteNewsMode = StoreSettings::kAutoDeleteNewsMode;
const QString kFileIndexName = QStringLiteral("FileIndex.plist");
constexpr int kBookkeepingSaveMs = 1000;
const QString kCacheHistoryName = QStringLiteral("CacheHistory.plist");

CacheManager* g_shared = nullptr;
std::shared_ptr<CacheLibrary> g_library;
std::shared_ptr<PowerAssertions> g_powerAssertions;
std::function<std::unique_ptr<ServiceDiscovery>()> g_discoveryFactory;

const QString kDidUpdateFileReflectors = QStringLiteral("CacheManagerDidUpdateFileReflectorsNotification");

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
std::function<void(const QString&)> g_userNotifier;

QVariant episodeValue(CDEpisode* episode) {
    return QVariant::fromValue(static_cast<ManagedObject*>(episode));
}

void logError(const QString& message) {
    qCWarning(lcMedia).noquote() << message;
}

// The desktop's notification service.
void deliverDesktopNotification(const QString& title) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    message << QStringLiteral("Brimlet") << quint32(0) << QString() << title << QString() << QStringList()
            << QVariantMap() << qint32(-1);
    QDBusConnection::sessionBus().send(message);
}

quint64 sizeOfTree(const QString& folder) {
    quint64 total = 0;
    if (folder.isEmpty())
        return 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.exists())
            total += quint64(std::max<qint64>(0, info.size()));
    }
    return total;
}
} // namespace

CacheManager* CacheManager::sharedCacheManager() {
    if (!g_shared) {
        // Published first: the restored downloads made by init() reach the instance under way.
        g_shared = new CacheManager;
        g_shared->init();
    }
    return g_shared;
}

void CacheManager::setLibrary(std::shared_ptr<CacheLibrary> library) {
    g_library = std::move(library);
}
void CacheManager::setPowerAssertions(std::shared_ptr<PowerAssertions> assertions) {
    g_powerAssertions = std::move(assertions);
}
void CacheManager::setUserNotifier(std::function<void(const QString&)> notifier) {
    g_userNotifier = std::move(notifier);
}
void CacheManager::setServiceDiscoveryFactory(std::function<std::unique_ptr<ServiceDiscovery>()> factory) {
    g_discoveryFactory = std::move(factory);
}

void CacheManager::resetSharedCacheManagerForTesting() {
    if (!g_shared)
        return;
    CacheManager* manager = g_shared;
    // As quitting does: what waits is written before the downloads stop.
    manager->writeBookkeeping();
    for (const auto& op : manager->heldOperations()) {
        op->setDelegate(nullptr);
        op->cancel();
    }
    manager->m_downloadQueue->waitUntilAllOperationsAreFinished();
    g_shared = nullptr;
    delete manager;
}

CacheManager::CacheManager() = default;

CacheManager::~CacheManager() {
    if (m_noSystemSleepAssertionID != 0 && m_powerAssertions)
        m_powerAssertions->release(m_noSystemSleepAssertionID);
    for (const auto& op : m_operations)
        op->setDelegate(nullptr);
}

void CacheManager::init() {
    m_library = g_library ? g_library : std::make_shared<StoreCacheLibrary>();
    m_powerAssertions = g_powerAssertions ? g_powerAssertions : std::make_shared<PowerAssertionService>();
    m_downloadQueue = new OperationQueue(QStringLiteral("Downloads"), 3, this);
    m_bookkeeping = new CacheBookkeeping(this);
    connect(m_bookkeeping, &CacheBookkeeping::queueDue, this, &CacheManager::writeCachingEpisodes);
    connect(m_bookkeeping, &CacheBookkeeping::indexDue, this, &CacheManager::writeFileIndex);
    m_peers = new CachePeerSharing(g_discoveryFactory, this);
    connect(m_peers, &CachePeerSharing::fileReflectorsChanged, this, [this] {
        Q_EMIT fileReflectorsChanged();
        NotificationCenter::defaultCenter().post(kDidUpdateFileReflectors, this);
    });
    connect(m_downloadQueue, &OperationQueue::operationCountChanged, this,
            [this] { releaseFinishedOperations(); });
    m_cacheHistory =
        new BRCacheHistory(QDir(DatabaseManager::pathToDocuments()).filePath(kCacheHistoryName), this);

    const QString storage = storageFolder();
    QDir dir(storage);
    // The origins' ETags of earlier downloads, which the peers compare.
    if (!storage.isEmpty())
        m_peers->readOriginEtags(PropertyList::readFile(dir.filePath(kFileIndexName)).toList());
    if (!storage.isEmpty() && dir.exists()) {
        const QStringList entries =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : entries) {
            AddSkipBackupAttributeToFile(dir.filePath(name));
            const QString hash = QFileInfo(name).completeBaseName();
            if (m_library->episodeWithObjectHash(hash))
                m_cachedEpisodes.insert(hash);
        }
    }
    initFileReflector();
    initFileDetector();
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
    restoreCachingEpisodes();
}

// ---- Folders and names ----

QString CacheManager::storageFolder() const {
    return m_library ? m_library->storageFolder() : QString();
}

QString CacheManager::_pathToStorageLocation() {
    return sharedCacheManager()->storageFolder();
}

QString CacheManager::_pathToCache() {
    const QString path = QDir(StandardFolders::cachesFolder()).filePath(QStringLiteral("Episodes"));
    if (!QDir().mkpath(path)) {
        logError(QStringLiteral("error creating directory %1: %2")
                     .arg(path, QStringLiteral("cannot create the folder")));
        return {};
    }
    return path;
}

Url CacheManager::URLForCachedEpisode(CDEpisode* episode) {
    if (!episode)
        return {};
    const QString hash = episode->objectHash();
    if (hash.isEmpty())
        return {};
    const auto known = m_cachedURLIndex.constFind(hash);
    if (known != m_cachedURLIndex.constEnd())
        return known.value();
    CDMedium* medium = m_library->preferedMedium(episode);
    if (!medium)
        return {};
    const QString folder = storageFolder();
    if (folder.isEmpty())
        return {};
    const Url url = Url::fromLocalFile(
        QDir(folder).filePath(cachedFileName(hash, medium->fileURL(), medium->mimeType())));
    m_cachedURLIndex.insert(hash, url);
    return url;
}

Url CacheManager::tempURLForCachedEpisode(CDEpisode* episode) {
    const Url local = URLForCachedEpisode(episode);
    const QString folder = _pathToCache();
    if (local.isEmpty() || folder.isEmpty())
        return {};
    return Url::fromLocalFile(QDir(folder).filePath(local.lastPathComponent() + QStringLiteral(".part")));
}

bool CacheManager::episodeIsCached(CDEpisode* episode) {
    const Url url = URLForCachedEpisode(episode);
    return !url.isEmpty() && QFileInfo::exists(url.toLocalFile());
}

bool CacheManager::episodeIsCached(CDEpisode* episode, bool fastLookup) {
    if (!fastLookup)
        return episodeIsCached(episode);
    return episode && m_cachedEpisodes.contains(episode->objectHash());
}

// ---- Local-network file service ----

const QString CacheManager::kEnableLocalNetworkSharingKey = QStringLiteral("EnableLocalNetworkSharing");

bool CacheManager::localNetworkSharingEnabled() {
    const QVariant value = UserDefaults::standardUserDefaults().objectForKey(kEnableLocalNetworkSharingKey);
    return !value.isValid() || value.toBool();
}

// Switched off, the service goes: nothing listens or is published, and no peer is asked; the
// downloads already asking one end their attempt as they would have.
void CacheManager::localNetworkSharingChanged() {
    const bool enabled = localNetworkSharingEnabled();
    if (enabled == m_peers->isRunning())
        return;
    if (enabled) {
        initFileReflector();
        initFileDetector();
        saveFileIndex(); // hands the server the files it may serve
    } else {
        m_peers->stop();
    }
    Q_EMIT fileReflectorsChanged();
    NotificationCenter::defaultCenter().post(kDidUpdateFileReflectors, this);
}

void CacheManager::initFileReflector() {
    if (localNetworkSharingEnabled())
        m_peers->startServer(storageFolder());
}

void CacheManager::initFileDetector() {
    m_peers->startDetector();
}

LocalFileService* CacheManager::fileService() const {
    return m_peers ? m_peers->fileService() : nullptr;
}

QSet<QString> CacheManager::fileReflectors() const {
    return m_peers->fileReflectors();
}

Url CacheManager::remoteURLWithLocalURL(const Url& localURL, const QString& reflector) const {
    return m_peers->remoteURLWithLocalURL(localURL, reflector);
}

void CacheManager::reflectorDidFail(const QString& reflector) {
    m_peers->reflectorDidFail(reflector);
}

void CacheManager::distrustReflector(const QString& reflector) {
    m_peers->distrustReflector(reflector);
}

// ---- Queueing ----

bool CacheManager::canDownload() const {
    const int technology = BRApplication::sharedApplication()->networkAccessTechnology();
    if (technology == BRApplication::NetworkReachable)
        return true;
    if (technology < 3)
        return false;
    return UserDefaults::standardUserDefaults().boolForKey(kEnableCachingOver3G);
}

bool CacheManager::cacheEpisode(CDEpisode* episode) {
    return _cacheEpisode(episode, false, false);
}

bool CacheManager::cacheEpisode(CDEpisode* episode, bool overwriteCellularLock) {
    return _cacheEpisode(episode, false, overwriteCellularLock);
}

bool CacheManager::autoCacheSwitchedOn(CDFeed* feed, bool video) {
    const QString key = video ? kAutoCacheNewVideoEpisodes : kAutoCacheNewAudioEpisodes;
    return feed ? feed->boolForKey(key) : UserDefaults::standardUserDefaults().boolForKey(key);
}

bool CacheManager::autoCacheEpisode(CDEpisode* episode, bool enableFilters) {
    if (!episode || episodeIsCached(episode))
        return false;
    if (m_cacheHistory->episodeDidAutoDownload(episode))
        return false;
    if (enableFilters) {
        if (!autoCacheSwitchedOn(episode->feed(), episode->video()))
            return false;
    }
    // Not now: the history stays untouched, so the next call tries again.
    if (!canDownload())
        return true;
    return _cacheEpisode(episode, true, false);
}

bool CacheManager::autoCacheFeed(CDFeed* feed) {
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
    QList<std::shared_ptr<CacheOperation>> result;
    if (!m_downloadQueue)
        return result;
    for (const OperationPtr& op : m_downloadQueue->operations()) {
        if (auto cacheOp = std::dynamic_pointer_cast<CacheOperation>(op))
            result.append(cacheOp);
    }
    return result;
}

std::shared_ptr<CacheOperation> CacheManager::_cacheOperationForEpisode(CDEpisode* episode) const {
    if (!episode)
        return nullptr;
    const Url local = const_cast<CacheManager*>(this)->URLForCachedEpisode(episode);
    if (local.isEmpty())
        return nullptr;
    // One that has not ended yet comes before one winding down.
    std::shared_ptr<CacheOperation> ended;
    for (const auto& op : heldOperations()) {
        if (op->localURL() != local)
            continue;
        if (!op->endReported())
            return op;
        if (!ended)
            ended = op;
    }
    return ended;
}

std::shared_ptr<CacheOperation> CacheManager::operationFor(CacheOperation* operation) const {
    for (const auto& op : m_operations) {
        if (op.get() == operation)
            return op;
    }
    return nullptr;
}

void CacheManager::releaseFinishedOperations() {
    const QList<std::shared_ptr<CacheOperation>> held = heldOperations();
    for (int i = m_operations.size() - 1; i >= 0; --i) {
        const auto& op = m_operations.at(i);
        if (!held.contains(op) && (op->isFinished() || op->isCancelled()))
            m_operations.removeAt(i);
    }
}

QString CacheManager::downloadFailure(CDEpisode* episode) const {
    return episode ? m_downloadFailures.value(episode->objectHash()) : QString();
}

bool CacheManager::_cacheEpisode(CDEpisode* episode, bool autoCache, bool overwriteCellularLock) {
    if (!episode || episodeIsCached(episode) || isCachingSourceOfEpisode(episode))
        return false;
    m_downloadFailures.remove(episode->objectHash());
    const Url local = URLForCachedEpisode(episode);
    if (local.isEmpty())
        return false;
    CDMedium* medium = m_library->preferedMedium(episode);
    // Only web addresses are downloaded; a feed cannot make us read a local file or another scheme.
    if (!medium || !medium->fileURL().isHttp())
        return false;
    auto op = std::make_shared<CacheOperation>(
        medium->fileURL(), local, tempURLForCachedEpisode(episode), episode->objectHash(),
        m_peers->fileService() ? std::shared_ptr<CacheFileReflectors>(
                                     std::make_shared<ServiceReflectors>(m_peers->fileService()))
                               : std::make_shared<NoFileReflectors>());
    op->setDelegate(this);
    op->setUserInfo(episode);
    if (CDFeed* feed = episode->feed()) {
        op->setUsername(feed->username());
        op->setPassword(m_library->feedPassword(feed));
        op->setCredentialHost(feed->sourceURL().host());
    }
    op->setAutomatic(autoCache);
    op->setOverwriteCellularLock(overwriteCellularLock);
    op->setSuspended(m_suspended);
    m_operations.append(op);
    m_downloadQueue->addOperation(op);

    m_cachingEpisodes.append(episode);
    Q_EMIT cachingEpisodesChanged();
    NotificationCenter::defaultCenter().post(
        m_totalOps == 0 ? kDidStartCaching : kDidAddEpisodeToCachingQueue, this);
    saveCachingEpisodes();
    m_supressSendUpdate = true;
    QPointer<CacheManager> self(this);
    runOnMain(this, [self, episode] {
        NotificationCenter::defaultCenter().post(kDidStartCachingEpisode, self,
                                                 {{QStringLiteral("episode"), episodeValue(episode)}});
        self->m_supressSendUpdate = false;
    });
    ++m_totalOps;
    ++m_runningOps;
    if (!m_updateTimer) {
        m_updateTimer = new QTimer(this);
        m_updateTimer->setInterval(200);
        connect(m_updateTimer, &QTimer::timeout, this, [this] { _postDidUpdateNotification(); });
        m_updateTimer->start();
        m_noSystemSleepAssertionID =
            m_powerAssertions ? m_powerAssertions->create(PowerAssertions::Type::PreventUserIdleSystemSleep,
                                                          QStringLiteral("Currently downloading"))
                              : 0;
    }
    return true;
}

void CacheManager::saveCachingEpisodes() {
    m_bookkeeping->queueChanged();
}

void CacheManager::saveFileIndex() {
    m_bookkeeping->indexChanged();
}

void CacheManager::writeBookkeeping() {
    m_bookkeeping->writeNow();
}

void CacheManager::writeCachingEpisodes() {
    QVariantList queue;
    for (const auto& op : heldOperations()) {
        // A cancelled or ending download stays in the queue until it has wound down, but never
        // comes back: only what is still listed as downloading is saved.
        if (op->isCancelled() || op->isFinished() || !m_cachingEpisodes.contains(op->userInfo()))
            continue;
        queue.append(QVariantMap{{QStringLiteral("identifier"), op->identifier()},
                                 {QStringLiteral("automatic"), op->automatic()},
                                 {QStringLiteral("cellular"), op->overwriteCellularLock()}});
    }
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(kCachingEpisodesKey, queue);
    defaults.synchronize();
}

void CacheManager::restoreCachingEpisodes() {
    const QVariantList queue = UserDefaults::standardUserDefaults().arrayForKey(kCachingEpisodesKey);
    for (const QVariant& entry : queue) {
        const QVariantMap values = entry.toMap();
        CDEpisode* episode =
            m_library->episodeWithObjectHash(values.value(QStringLiteral("identifier")).toString());
        if (episode)
            _cacheEpisode(episode, values.value(QStringLiteral("automatic")).toBool(),
                          values.value(QStringLiteral("cellular")).toBool());
    }
}

void CacheManager::writeFileIndex() {
    const QString folder = storageFolder();
    if (folder.isEmpty() || !QDir(folder).exists())
        return;
    QVariantList index;
    QHash<QString, QString> served; // file name → origin ETag
    for (CDEpisode* episode : cachedEpisodes()) {
        QVariantMap entry;
        const Url local = URLForCachedEpisode(episode);
        const QString etag = m_peers->originEtag(episode->objectHash());
        if (!local.isEmpty())
            entry.insert(QStringLiteral("localFile"), local.lastPathComponent());
        if (CDMedium* medium = m_library->preferedMedium(episode); medium && !medium->fileURL().isEmpty())
            entry.insert(QStringLiteral("remoteURL"), medium->fileURL().absoluteString());
        if (!etag.isEmpty())
            entry.insert(QStringLiteral("etag"), etag);
        index.append(entry);
        // Episodes of feeds that need credentials stay on this machine.
        CDFeed* feed = episode->feed();
        if (!local.isEmpty() && (!feed || feed->username().isEmpty()))
            served.insert(local.lastPathComponent(), etag);
    }
    PropertyList::writeFile(QDir(folder).filePath(kFileIndexName), index);
    m_peers->setServedFiles(served);
}

void CacheManager::handleEventsForBackgroundURLSession(const QString& identifier,
                                                       std::function<void()> completionHandler) {
    bool known = false;
    for (const auto& op : heldOperations())
        known = known || op->identifier() == identifier;
    if (!known) {
        if (CDEpisode* episode = m_library->episodeWithObjectHash(identifier))
            _cacheEpisode(episode, false, true);
    }
    runAfter(this, 2.0, std::move(completionHandler));
}

void CacheManager::importFileAtURL(const Url& source, CDEpisode* episode,
                                   std::function<void(bool success, const QString& error)> completion) {
    const QString destination = URLForCachedEpisode(episode).toLocalFile();
    const QString from = source.toLocalFile();
    const QString hash = episode ? episode->objectHash() : QString();
    QPointer<CacheManager> self(this);
    // The episode's own download handed back (opened from the episodes folder): removing it first
    // would leave nothing to copy.
    const QString canonicalSource = QFileInfo(from).canonicalFilePath();
    if (!destination.isEmpty() && !canonicalSource.isEmpty() &&
        canonicalSource == QFileInfo(destination).canonicalFilePath()) {
        runOnMain([self, hash, completion] {
            if (self)
                self->placeImportedFile(hash);
            if (completion)
                completion(true, QString());
        });
        return;
    }
    removeCacheForEpisode(episode, false);
    // The copy runs off the main thread; the index changes back on it.
    (void)QtConcurrent::run([self, from, destination, hash, completion] {
        QString error;
        bool ok = !destination.isEmpty();
        if (!ok)
            error = QStringLiteral("The episode has no download location.");
        if (ok) {
            QFile::remove(destination);
            QFile file(from);
            ok = file.copy(destination);
            if (!ok)
                error = file.errorString();
        }
        runOnMain([self, ok, error, hash, completion] {
            if (ok && self) {
                // The origin's ETag described the download the copy replaced.
                self->m_peers->setOriginEtag(hash, QString());
                self->placeImportedFile(hash);
            }
            if (completion)
                completion(ok, error);
        });
    });
}

void CacheManager::placeImportedFile(const QString& hash) {
    // An imported file is a download like any other: indexed, and listed for the peers.
    m_cachedEpisodes.insert(hash);
    announceCachedEpisodes();
    saveFileIndex();
}

// ---- Ends and signals ----

void CacheManager::cacheOperationHasBeenSuspended(CacheOperation*) {}

void CacheManager::cacheOperation(CacheOperation*, qint64 count) {
    m_rateMeter.received(count);
}

void CacheManager::cacheOperationDidFail(CacheOperation* operation) {
    if (canDownload())
        return;
    // Offline: the download waits instead of failing.
    operation->setSuspended(true);
    operation->setFailed(false);
    saveCachingEpisodes();
    saveFileIndex();
}

void CacheManager::removeFromCachingEpisodes(CDEpisode* episode) {
    if (m_cachingEpisodes.removeAll(episode) > 0)
        Q_EMIT cachingEpisodesChanged();
}

void CacheManager::announceCachedEpisodes() {
    Q_EMIT cachedEpisodesChanged();
    Q_EMIT partiallyCachedEpisodesChanged();
    Q_EMIT numberOfDownloadedBytesChanged();
}

void CacheManager::cacheOperationDidEnd(CacheOperation* operation) {
    m_downloadedBytes = 0;
    CDEpisode* episode = operation->userInfo();
    removeFromCachingEpisodes(episode);

    // Waiting downloads start in the order the list shows.
    for (CDEpisode* next : m_cachingEpisodes) {
        const auto op = _cacheOperationForEpisode(next);
        if (op && !op->isExecuting()) {
            op->setQueuePriority(Operation::QueuePriorityHigh);
            break;
        }
    }

    const bool succeeded = !operation->isCancelled() && !operation->failed();
    // A download that broke off says so in the episode's row, not only in the log.
    if (!succeeded && !operation->isCancelled() && episode)
        m_downloadFailures.insert(episode->objectHash(), operation->failureDescription());
    if (succeeded && episode) {
        m_cachedEpisodes.insert(episode->objectHash());
        if (operation->originEtag().isEmpty())
            m_peers->setOriginEtag(episode->objectHash(), QString());
        else
            m_peers->setOriginEtag(episode->objectHash(), operation->originEtag());
        announceCachedEpisodes();
        if (operation->automatic())
            m_cacheHistory->setEpisode(episode, true);
        else
            m_library->markEpisodeAsConsumed(episode, false);
        episode->setLastDownloaded(QDateTime::currentDateTimeUtc());
        // Credentials typed for the feed's own host during the download stay with the feed.
        if (CDFeed* feed = episode->feed()) {
            const QString user = operation->username();
            const QString pass = operation->password();
            if (!user.isEmpty() && (user != feed->username() || pass != m_library->feedPassword(feed))) {
                feed->setUsername(user);
                m_library->setFeedPassword(feed, pass);
                m_library->save();
            }
        }
    }

    m_supressSendUpdate = true;
    QPointer<CacheManager> self(this);
    runOnMain(this, [self, episode] {
        NotificationCenter::defaultCenter().post(kDidFinishCachingEpisode, self,
                                                 {{QStringLiteral("episode"), episodeValue(episode)}});
        self->saveCachingEpisodes();
        self->saveFileIndex();
        self->m_supressSendUpdate = false;
    });

    m_runningOps = std::max<qint64>(0, m_runningOps - 1);
    if (m_runningOps == 0) {
        m_totalOps = 0;
        if (m_updateTimer) {
            m_updateTimer->stop();
            m_updateTimer->deleteLater();
            m_updateTimer = nullptr;
        }
        if (!succeeded) {
            _endBackgroundTaskAfterSoundPlayed();
        } else {
            if (UserDefaults::standardUserDefaults().boolForKey(kEnableManualDownloadFinishedNotification)) {
                if (g_userNotifier)
                    g_userNotifier(ls(QStringLiteral("Downloads Finished")));
                else
                    deliverDesktopNotification(ls(QStringLiteral("Downloads Finished")));
            }
            PlayUISound(QStringLiteral("DownloadFinished"));
            // The assertion of this run is released, whatever run may have started meanwhile.
            const quint32 assertion = m_noSystemSleepAssertionID;
            runAfter(this, 1.0, [this, assertion] {
                if (assertion == 0)
                    return;
                if (m_powerAssertions)
                    m_powerAssertions->release(assertion);
                if (m_noSystemSleepAssertionID == assertion)
                    m_noSystemSleepAssertionID = 0;
            });
        }
        m_supressSendUpdate = true;
        runOnMain(this, [self] {
            NotificationCenter::defaultCenter().post(kDidEndCaching, self);
            self->m_supressSendUpdate = false;
        });
    }
    autoClearAndMakeRoomForBytes(0, operation->automatic());
}

void CacheManager::_postDidUpdateNotification() {
    if (m_rateMeter.update())
        Q_EMIT rateChanged(m_rateMeter.rate());
    if (!m_supressSendUpdate)
        NotificationCenter::defaultCenter().post(kDidUpdate, this);
}

void CacheManager::_handleNetworkStatusChanged() {
    if (canDownload())
        return;
    for (const auto& op : heldOperations())
        cancelCachingEpisode(op->userInfo(), false);
}

void CacheManager::_endBackgroundTaskAfterSoundPlayed() {
    if (m_noSystemSleepAssertionID != 0 && m_powerAssertions &&
        m_powerAssertions->release(m_noSystemSleepAssertionID))
        m_noSystemSleepAssertionID = 0;
}

// ---- Storage limit and removal ----

void CacheManager::autoClearAndMakeRoomForBytes(quint64, bool automatic) {
    const quint64 limit =
        quint64(
            std::max<qint64>(0, UserDefaults::standardUserDefaults().integerForKey(kAutoCacheStorageLimit))) *
        1048576ULL;
    if (limit == 0)
        return;
    const quint64 used = numberOfDownloadedBytes();
    if (used < limit)
        return;
    const QList<CDEpisode*> episodes = cachedEpisodes();
    QList<CacheRemovalCandidate> candidates;
    candidates.reserve(episodes.size());
    for (CDEpisode* episode : episodes) {
        CacheRemovalCandidate c;
        CDFeed* feed = episode->feed();
        c.newsMode = feed && feed->boolForKey(kAutoDeleteNewsMode);
        c.consumed = episode->consumed();
        c.lastDownloaded = episode->lastDownloaded();
        c.feedRank = feed ? feed->rank() : 0;
        c.pubDate = episode->pubDate();
        c.starred = episode->starred();
        const Url local = URLForCachedEpisode(episode);
        c.hasFile = !local.isEmpty();
        if (c.hasFile) {
            const QFileInfo info(local.toLocalFile());
            c.fileSize = info.exists() ? info.size() : -1;
        }
        candidates.append(c);
    }
    m_supressDidClear = true;
    for (int index : CacheRemovalPlan::removals(candidates, used, limit))
        removeCacheForEpisode(episodes.at(index), automatic);
    m_supressDidClear = false;
    NotificationCenter::defaultCenter().post(kDidClearCache, this);
}

void CacheManager::removeCacheForEpisode(CDEpisode* episode, bool automatic) {
    if (!episode)
        return;
    if (automatic && episode->starred())
        return;
    if (isCachingEpisode(episode)) {
        cancelCachingEpisode(episode, automatic);
        return;
    }
    const Url local = URLForCachedEpisode(episode);
    if (!local.isEmpty()) {
        CDMedium* medium = m_library->preferedMedium(episode);
        CacheOperation::removeCacheForRemoteURL(medium ? medium->fileURL() : Url(), local,
                                                tempURLForCachedEpisode(episode));
    }
    m_cachedEpisodes.remove(episode->objectHash());
    m_downloadedBytes = 0;
    episode->setLastDownloaded(QDateTime());
    m_library->save();
    announceCachedEpisodes();
    if (!m_supressDidClear)
        NotificationCenter::defaultCenter().post(kDidClearCache, this,
                                                 {{QStringLiteral("episode"), episodeValue(episode)}});
}

void CacheManager::removeCacheForFeed(CDFeed* feed, bool automatic) {
    Q_UNUSED(automatic);
    if (!feed)
        return;
    cancelCachingFeed(feed);
    bool handled = false;
    for (CDEpisode* episode : cachedEpisodes()) {
        if (episode->feed() != feed)
            continue;
        const Url local = URLForCachedEpisode(episode);
        if (!local.isEmpty()) {
            CDMedium* medium = m_library->preferedMedium(episode);
            CacheOperation::removeCacheForRemoteURL(medium ? medium->fileURL() : Url(), local,
                                                    tempURLForCachedEpisode(episode));
        }
        m_cachedEpisodes.remove(episode->objectHash());
        handled = true;
    }
    if (handled) {
        m_downloadedBytes = 0;
        NotificationCenter::defaultCenter().post(kDidClearCache, this);
    }
}

void CacheManager::resetAutoCacheForFeed(CDFeed* feed) {
    if (!feed)
        return;
    for (CDEpisode* episode : feed->episodes())
        m_cacheHistory->resetValuesForEpisode(episode);
}

bool CacheManager::clearAllDownloads() {
    if (isCaching())
        return false;
    for (const QString& folder : {storageFolder(), _pathToCache()}) {
        if (folder.isEmpty())
            continue;
        QDir dir(folder);
        for (const QFileInfo& entry :
             dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
    }
    m_cachedEpisodes.clear();
    m_cachedURLIndex.clear();
    m_downloadedBytes = 0;
    // Resume information without its partial files would only mislead a later download.
    CacheOperation::deleteAllResumeInfo();
    m_cacheHistory->clear();
    announceCachedEpisodes();
    NotificationCenter::defaultCenter().post(kDidClearCache, this);
    return true;
}

// ---- Pause, resume, cancel ----

void CacheManager::pauseCaching() {
    m_suspended = true;
    for (const auto& op : heldOperations())
        op->setSuspended(true);
    m_rateMeter.restart();
}

void CacheManager::resumeCaching() {
    m_suspended = false;
    for (const auto& op : heldOperations())
        op->setSuspended(false);
}

void CacheManager::pauseCachingEpisode(CDEpisode* episode) {
    if (const auto op = _cacheOperationForEpisode(episode))
        op->setSuspended(true);
    m_rateMeter.restart();
}

void CacheManager::resumeCachingEpisode(CDEpisode* episode) {
    if (const auto op = _cacheOperationForEpisode(episode))
        op->setSuspended(false);
}

bool CacheManager::isCachingSuspended() const {
    if (m_suspended)
        return true;
    for (const auto& op : heldOperations()) {
        if (op->isSuspended())
            return true;
    }
    return false;
}

void CacheManager::cancelCachingEpisode(CDEpisode* episode, bool disableAutoDownload) {
    if (const auto op = _cacheOperationForEpisode(episode)) {
        op->cancel();
        removeFromCachingEpisodes(episode);
        saveCachingEpisodes();
        runAfter(this, 0.1, [this] { _postDidUpdateNotification(); });
    }
    if (disableAutoDownload)
        m_cacheHistory->setEpisode(episode, true);
}

void CacheManager::cancelCachingFeed(CDFeed* feed) {
    for (const auto& op : heldOperations()) {
        if (!op->isCancelled() && op->userInfo() && op->userInfo()->feed() == feed) {
            op->cancel();
            runAfter(this, 0.1, [this] { _postDidUpdateNotification(); });
        }
    }
}

void CacheManager::cancelCaching() {
    // Every cancelled download reports its end, so the manager returns to idle and lets the
    // computer sleep again.
    for (const auto& op : heldOperations())
        op->cancel();
    runAfter(this, 0.1, [this] { _postDidUpdateNotification(); });
}

// ---- Questions ----

bool CacheManager::isCaching() const {
    for (const auto& op : heldOperations()) {
        if (!op->isCancelled())
            return true;
    }
    return false;
}

bool CacheManager::isCachingEpisode(CDEpisode* episode) const {
    // A cancelled download of the episode may still be in the queue beside a new one.
    for (const auto& op : heldOperations()) {
        if (op->userInfo() == episode && !op->isCancelled() && !op->isFinished())
            return true;
    }
    return false;
}

bool CacheManager::isCachingFeed(CDFeed* feed) const {
    for (const auto& op : heldOperations()) {
        if (!op->isCancelled() && op->userInfo() && op->userInfo()->feed() == feed)
            return true;
    }
    return false;
}

bool CacheManager::isLoadingEpisode(CDEpisode* episode) const {
    const auto op = _cacheOperationForEpisode(episode);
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

double CacheManager::cacheProgressForFeed(CDFeed* feed) const {
    double sum = 0;
    int count = 0;
    for (const auto& op : heldOperations()) {
        if (!op->isCancelled() && op->userInfo() && op->userInfo()->feed() == feed) {
            sum += op->progress();
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

double CacheManager::cacheProgress() const {
    double sum = 0;
    int count = 0;
    for (const auto& op : heldOperations()) {
        if (!op->isCancelled()) {
            sum += op->progress();
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

double CacheManager::progress() const {
    const QList<std::shared_ptr<CacheOperation>> held = heldOperations();
    const float total = float(m_totalOps);
    if (m_totalOps <= 0)
        return 0.0;
    float base = m_totalOps > held.size() ? (total - float(held.size())) / total : 0.0f;
    for (const auto& op : held)
        base += float(op->progress()) / total;
    return base;
}

qint64 CacheManager::finishedOperationCount() const {
    return m_totalOps - heldOperations().size();
}

qint64 CacheManager::expectedContentLengthForEpisode(CDEpisode* episode) const {
    const auto op = _cacheOperationForEpisode(episode);
    return op ? op->expectedContentLength() : 0;
}

double CacheManager::cacheTimeLeftForEpisode(CDEpisode* episode) const {
    const auto op = _cacheOperationForEpisode(episode);
    if (!op || op->isSuspended())
        return 0.0;
    return op->estimatedTimeLeft();
}

// ---- Lists and sizes ----

QList<CDEpisode*> CacheManager::cachedEpisodes() {
    const QString folder = storageFolder();
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) {
        logError(QStringLiteral("error opening cache directory: %1").arg(folder));
        return {};
    }
    QStringList hashes;
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString base = QFileInfo(name).completeBaseName();
        if (base.size() == 32)
            hashes.append(base);
    }
    return m_library->episodesWithObjectHashes(hashes);
}

QList<CDEpisode*> CacheManager::partiallyCachedEpisodes() {
    QList<CDEpisode*> result;
    const QString folder = _pathToCache();
    if (folder.isEmpty())
        return result;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QString base = name;
        for (int i = 0; i < 2; ++i) {
            const int dot = base.lastIndexOf(QLatin1Char('.'));
            if (dot > 0)
                base.truncate(dot);
        }
        if (CDEpisode* episode = m_library->episodeWithObjectHash(base))
            result.append(episode);
    }
    return result;
}

void CacheManager::reorderCachingEpisodeFromIndex(int from, int to) {
    if (from < 0 || from >= m_cachingEpisodes.size())
        return;
    CDEpisode* episode = m_cachingEpisodes.at(from);
    m_cachingEpisodes.removeAll(episode);
    m_cachingEpisodes.insert(std::clamp(to, 0, int(m_cachingEpisodes.size())), episode);
    Q_EMIT cachingEpisodesChanged();
}

QStringList CacheManager::cachedOrCachingEpisodeHashes() const {
    QStringList hashes(m_cachedEpisodes.begin(), m_cachedEpisodes.end());
    for (CDEpisode* episode : m_cachingEpisodes) {
        const QString hash = episode->objectHash();
        if (!hash.isEmpty())
            hashes.append(hash);
    }
    return hashes;
}

qint64 CacheManager::numberOfCachedEpisodesForFeed(CDFeed* feed) {
    qint64 count = 0;
    for (CDEpisode* episode :
         m_library->episodesWithObjectHashes(QStringList(m_cachedEpisodes.begin(), m_cachedEpisodes.end()))) {
        if (episode->feed() == feed)
            ++count;
    }
    return count;
}

quint64 CacheManager::numberOfDownloadedBytes() {
    if (m_downloadedBytes != 0)
        return m_downloadedBytes;
    m_downloadedBytes = sizeOfTree(storageFolder()) + sizeOfTree(_pathToCache());
    return m_downloadedBytes;
}

quint64 CacheManager::numberOfDownloadedBytesForEpisode(CDEpisode* episode) {
    const QFileInfo local(URLForCachedEpisode(episode).toLocalFile());
    if (local.exists())
        return quint64(local.size());
    const QFileInfo partial(tempURLForCachedEpisode(episode).toLocalFile());
    return partial.exists() ? quint64(partial.size()) : 0;
}

// ---- Tidy-up ----

void CacheManager::tidyUp() {
    QSet<QString> kept;
    for (CDFeed* feed : m_library->visibleFeeds())
        kept.insert(MD5Hash(feed->imageURL().absoluteString()));

    const QString images = m_library->imageCacheFolder();
    if (!images.isEmpty()) {
        int candidates = 0;
        const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addSecs(-86400);
        QDirIterator it(images, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext() && candidates < 20) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const QString base = info.completeBaseName();
            const int underscore = base.indexOf(QLatin1Char('_'));
            if (underscore < 0 || kept.contains(base.left(underscore)))
                continue;
            ++candidates;
            if (info.lastModified().toUTC() < dayAgo)
                QFile::remove(info.filePath());
        }
    }

    const QString storage = storageFolder();
    if (!storage.isEmpty()) {
        QDir root(storage);
        QDirIterator it(storage, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        QStringList doomed;
        while (it.hasNext()) {
            it.next();
            const QString relative = root.relativeFilePath(it.filePath());
            if (relative.size() >= 32 && !m_library->episodeWithObjectHash(relative.left(32)))
                doomed.append(it.filePath());
        }
        for (const QString& path : doomed) {
            if (QFileInfo(path).isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
    }
    m_downloadedBytes = 0;
}

namespace {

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
    return std::make_shared<SharedCacheManagerDownloads>();
}
