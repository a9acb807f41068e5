#include "DatabaseManager.h"

#include "BRApplication.h"
#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDSmartPlaylist.h"
#include "HVPerform.h"
#include "MainThread.h"
#include "OperationQueue.h"
#include "PersistentStore.h"
#include "StandardFolders.h"
#include "StoreLogging.h"
#include "StoreModel.h"
#include "SyncDriver.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

DatabaseManager* g_shared = nullptr;
std::shared_ptr<SyncDriver> g_syncDriver;
std::function<void(int)> g_fatalExit;

const QString kPositionMigrationDone = QStringLiteral("EpisodePositionMigrationDone");
const QString kLegacySyncConnection = QStringLiteral("TLSyncConnection");

QString describe(const QVariantMap& userInfo) {
    QStringList parts;
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it)
        parts << QStringLiteral("%1 = %2").arg(it.key(), it.value().toString());
    return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
}

} // namespace

DatabaseManager* DatabaseManager::sharedDatabaseManager() {
    if (!g_shared) {
        // Published before the initialisation runs: code it reaches gets this instance.
        g_shared = new DatabaseManager;
        g_shared->init();
    }
    return g_shared;
}

DatabaseManager* DatabaseManager::existingDatabaseManager() {
    return g_shared;
}

void DatabaseManager::setSubscriptions(std::shared_ptr<StoreSubscriptions> subscriptions) {
    m_subscriptions = std::move(subscriptions);
}

void DatabaseManager::setDownloads(std::shared_ptr<StoreDownloads> downloads) {
    m_downloads = std::move(downloads);
}

void DatabaseManager::setPlayback(std::shared_ptr<StorePlayback> playback) {
    m_playback = std::move(playback);
}

void DatabaseManager::setSharing(std::shared_ptr<StoreSharing> sharing) {
    m_sharing = std::move(sharing);
}

void DatabaseManager::setSyncDriver(std::shared_ptr<SyncDriver> driver) {
    g_syncDriver = std::move(driver);
    if (g_shared)
        g_shared->m_syncDriver = g_syncDriver;
}

void DatabaseManager::setFatalExitHandler(std::function<void(int)> handler) {
    g_fatalExit = std::move(handler);
}

void DatabaseManager::resetSharedDatabaseManagerForTesting() {
    delete g_shared;
    g_shared = nullptr;
}

DatabaseManager::DatabaseManager() : m_syncDriver(g_syncDriver) {}

DatabaseManager::~DatabaseManager() {
    if (m_syncQueue) {
        m_syncQueue->cancelAllOperations();
        m_syncQueue->waitUntilAllOperationsAreFinished();
    }
    if (m_holdsNetworkActivity)
        BRApplication::sharedApplication()->releaseNetworkActivity();
    delete m_context; // before the store it reads from
    m_context = nullptr;
    m_store.reset();
}

QString DatabaseManager::pathToDocuments() {
    return StandardFolders::documentsFolder();
}

QString DatabaseManager::pathToSubfolder(const QString& name, const QString& parent) {
    if (parent.isEmpty())
        return {};
    const QString path = QDir(parent).filePath(name);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error || !QFileInfo(path).isDir()) {
        const QString reason =
            error ? QString::fromStdString(error.message()) : QStringLiteral("not a folder");
        qCWarning(lcStore).noquote() << QStringLiteral("error creating directory %1: %2").arg(path, reason);
        return {};
    }
    return path;
}

void DatabaseManager::init() {
    const QString documents = pathToDocuments();
    {
        QMutexLocker lock(&m_urlMutex);
        m_databaseURL = Url::fromLocalFile(QDir(documents).filePath(QStringLiteral("DataStore.sqlite")));
    }
    // The folders come first: the awake hooks of the smart lists below start the download
    // manager, which asks for its folder.
    const QString images = pathToSubfolder(QStringLiteral("Images"), documents);
    const QString episodes = pathToSubfolder(QStringLiteral("Episodes"), documents);
    {
        QMutexLocker lock(&m_urlMutex);
        m_imageCacheURL = images.isEmpty() ? Url() : Url::fromLocalFile(images);
        m_fileCacheURL = episodes.isEmpty() ? Url() : Url::fromLocalFile(episodes);
    }
    if (!QFileInfo::exists(databaseURL().toLocalFile())) {
        if (!objectContext())
            return;
        insertDefaultSmartLists();
    }
    setUpControllers();
    m_syncQueue = new OperationQueue(QStringLiteral("sync"), 1, this);
    connect(m_syncQueue, &OperationQueue::operationCountChanged, this,
            &DatabaseManager::syncQueueOperationsChanged);
    migrateDatabase();
    if (m_storeFailed)
        return;
    m_syncingEnabled = m_syncDriver && m_syncDriver->isSyncingEnabled();
    if (m_syncingEnabled)
        m_syncDriver->enableSyncMachinery(true);
    connect(BRApplication::sharedApplication(), &BRApplication::networkAccessTechnologyChanged, this,
            &DatabaseManager::networkAccessTechnologyChanged);
}

void DatabaseManager::fail(const QString& message, const QString& alertTitle, const QString& alertText) {
    qCritical("%s", qPrintable(message));
    std::fflush(nullptr);
    // Started from the desktop, nobody reads the line above: the user is told before the end.
    BRApplication::sharedApplication()->showBackgroundError(alertTitle, alertText);
    if (g_fatalExit) {
        g_fatalExit(EXIT_FAILURE);
        return;
    }
    // Ends at once: nothing is saved on the way out.
    std::_Exit(EXIT_FAILURE);
}

bool DatabaseManager::openStore() {
    if (m_store || m_storeFailed)
        return bool(m_store);
    Error error;
    // A store that cannot be opened is never deleted or replaced: the user's library stays as it is.
    m_store = PersistentStore::open(databaseURL().toLocalFile(), objectModel(), &error);
    if (!m_store) {
        m_storeFailed = true;
        const QString folder =
            QDir::toNativeSeparators(QFileInfo(databaseURL().toLocalFile()).absolutePath());
        fail(
            QStringLiteral("Unresolved error %1, %2").arg(error.toString(), describe(error.userInfo())),
            tr("Brimlet cannot open its library"),
            tr("The library in the folder “%1” could not be opened: %2.\n\nBrimlet quits now. If the disk is "
               "full, make room on it and open Brimlet again.")
                .arg(folder, error.localizedDescription()));
        return false;
    }
    m_context = new BRManagedObjectContext(m_store.get());
    return true;
}

BRManagedObjectContext* DatabaseManager::objectContext() {
    if (!m_context)
        openStore();
    return m_context;
}

const ObjectModel* DatabaseManager::objectModel() const {
    return StoreModel::model1();
}

PersistentStore* DatabaseManager::persistentStoreCoordinator() {
    openStore();
    return m_store.get();
}

Url DatabaseManager::databaseURL() const {
    QMutexLocker lock(&m_urlMutex);
    return m_databaseURL;
}

Url DatabaseManager::imageCacheURL() const {
    QMutexLocker lock(&m_urlMutex);
    return m_imageCacheURL;
}

Url DatabaseManager::fileCacheURL() const {
    QMutexLocker lock(&m_urlMutex);
    return m_fileCacheURL;
}

void DatabaseManager::insertDefaultSmartLists() {
    struct Default {
        const char* name;
        const char* type;
    };
    const Default defaults[] = {
        {"Unplayed", "unplayed"}, {"Downloaded", "downloaded"}, {"Favorites", "starred"}};
    qint32 rank = 0;
    for (const Default& d : defaults) {
        auto* list = m_context->insert<CDSmartPlaylist>(QStringLiteral("SmartPlaylist"));
        const QString name = QString::fromLatin1(d.name);
        list->setName(name);
        list->setSmartPredicate({{QStringLiteral("title"), name},
                                 {QStringLiteral("type"), QString::fromLatin1(d.type)},
                                 {QStringLiteral("sort_key"), QStringLiteral("pubDate")},
                                 {QStringLiteral("sort"), QStringLiteral("newest_first")},
                                 {QStringLiteral("grouped"), false}});
        list->setRank(rank++);
    }
}

void DatabaseManager::migrateDatabase() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (!defaults.boolForKey(kPositionMigrationDone)) {
        BRManagedObjectContext* context = objectContext();
        if (!context)
            return;
        Error error;
        const auto episodes = context->fetch<CDEpisode>(
            FetchRequest(QStringLiteral("Episode"),
                         Predicate::fromFormat(
                             QStringLiteral("consumed == true AND starred != true AND position != 0"))),
            &error);
        if (error.isNull()) {
            for (CDEpisode* episode : episodes)
                episode->setPosition(0);
            defaults.setBool(kPositionMigrationDone, true);
            defaults.synchronize();
        } else {
            // Not marked done: the next start tries again.
            qCWarning(lcStore).noquote()
                << QStringLiteral("error resetting played positions: %1").arg(error.toString());
        }
    }
    if (defaults.objectForKey(kLegacySyncConnection).isValid() && m_syncDriver && !m_syncDriver->hasAccount())
        m_syncDriver->convertLegacyAccount(defaults.dataForKey(kLegacySyncConnection));
}

void DatabaseManager::setSyncing(bool syncing) {
    if (m_syncing == syncing)
        return;
    m_syncing = syncing;
    Q_EMIT syncingChanged(syncing);
}

void DatabaseManager::setSyncingEnabled(bool enabled) {
    // The driver switches its machinery only when it is in the other state.
    if (m_syncDriver)
        m_syncDriver->enableSyncMachinery(enabled);
    m_syncingEnabled = enabled;
    Q_EMIT syncingEnabledChanged(enabled);
}

void DatabaseManager::resetIncrementalSync() {
    if (m_syncDriver)
        m_syncDriver->resetIncrementalSync();
}

void DatabaseManager::save() {
    saveAndSync(true);
}

void DatabaseManager::saveAndSync(bool sync) {
    if (isSavingInterrupted())
        return;
    if (m_context) {
        Error error;
        if (!m_context->save(&error))
            qCWarning(lcStore).noquote()
                << QStringLiteral("error saving database context: %1").arg(error.toString());
    }
    if (sync)
        coalescedPerform(this, QStringLiteral("sync"), m_syncDelay, [this] {
            if (m_syncDriver)
                m_syncDriver->sync();
        });
}

void DatabaseManager::beginInterruptSaving() {
    QMutexLocker lock(&m_suspensionMutex);
    ++m_suspension;
}

void DatabaseManager::endInterruptSaving() {
    QMutexLocker lock(&m_suspensionMutex);
    if (m_suspension > 0)
        --m_suspension;
    else
        qCWarning(lcStore).noquote() << QStringLiteral("endInterruptSaving without beginInterruptSaving");
}

bool DatabaseManager::isSavingInterrupted() const {
    QMutexLocker lock(&m_suspensionMutex);
    return m_suspension > 0;
}

void DatabaseManager::enqueueSynchronizationBlock(std::function<void()> block) {
    if (!m_syncQueue || !block)
        return;
    // Merges and other synchronisation work are not the user's changes: Undo leaves them alone.
    m_syncQueue->addOperation([this, block = std::move(block)] {
        runOnMainBlocking([this, &block] {
            UndoRegistrationPause pause(objectContext());
            block();
        });
    });
}

void DatabaseManager::syncQueueOperationsChanged(int count) {
    if (count > 0 && !m_syncing) {
        setSyncing(true);
        BRApplication::sharedApplication()->retainNetworkActivity();
        m_holdsNetworkActivity = true;
    } else if (count == 0 && m_syncing) {
        setSyncing(false);
        if (m_holdsNetworkActivity)
            BRApplication::sharedApplication()->releaseNetworkActivity();
        m_holdsNetworkActivity = false;
        m_lastSyncDate = QDateTime::currentDateTimeUtc();
    }
}

void DatabaseManager::networkAccessTechnologyChanged(int technology) {
    if (!BRApplication::isOnline(technology))
        return;
    coalescedPerform(this, QStringLiteral("syncAll"), 5.0, [this] {
        if (m_syncDriver)
            m_syncDriver->syncAll();
    });
}
