/*
 * Holds the single store instance and passes most calls on to four parts it owns, keeping for
 * itself their start and end order, the save paths and the count of suspensions. The first request
 * builds the parts, publishes the instance and then runs init(), which locates the folders, fills
 * a new store, sets up the lists and starts the sync. Ordinary saves go through saveAndSync(),
 * which does nothing while the count is above 0; saveBeforeQuit() skips that check.
 */
#include "DatabaseManager.h"

#include "BRManagedObjectContext.h"
#include "StandardFolders.h"
#include "StoreFeeds.h"
#include "StoreFiles.h"
#include "StoreLists.h"
#include "StoreLogging.h"
#include "StoreSync.h"

const QString DatabaseManager::DidAddBookmarkNotification =
    QStringLiteral("DatabaseManagerDidAddBookmarkNotification");

namespace {

DatabaseManager* g_shared = nullptr;

} // namespace

DatabaseManager* DatabaseManager::sharedDatabaseManager() {
    return g_shared ? g_shared : makeSharedDatabaseManager(nullptr);
}

DatabaseManager* DatabaseManager::makeSharedDatabaseManager(std::shared_ptr<SyncDriver> driver) {
    // An earlier sharedDatabaseManager() call has already made an instance with a null driver. The
    // driver is handed to that one instead of making a second store, and init() does not run
    // again.
    if (g_shared) {
        qCWarning(lcStore) << "The store was made before its sync driver was wired in";
        g_shared->m_sync->setDriver(std::move(driver));
        return g_shared;
    }
    // Published before the initialisation runs: code it reaches gets this instance.
    g_shared = new DatabaseManager(std::move(driver));
    g_shared->init();
    return g_shared;
}

DatabaseManager* DatabaseManager::existingDatabaseManager() {
    return g_shared;
}

// This setter and the three below share ownership of what they are given; passing null takes the
// subsystem away again, and its getter then returns null.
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

void DatabaseManager::setFatalExitHandler(std::function<void(int)> handler) {
    // Kept by StoreFiles itself, not by an instance, so it can be set before the store is made and
    // is in place when init() runs.
    StoreFiles::setFatalExitHandler(std::move(handler));
}

void DatabaseManager::resetSharedDatabaseManagerForTesting() {
    // Deleting null does nothing, so this may be called when no instance was made.
    delete g_shared;
    g_shared = nullptr;
}

DatabaseManager::DatabaseManager(std::shared_ptr<SyncDriver> driver)
    : m_files(std::make_unique<StoreFiles>()), m_lists(std::make_unique<StoreLists>(*this)),
      m_feeds(std::make_unique<StoreFeeds>(*this)), m_sync(new StoreSync(*this, std::move(driver))) {
    // Passes the sync part's signals on as the manager's own, which the notifying properties in
    // the header rely on.
    connect(m_sync, &StoreSync::syncingChanged, this, &DatabaseManager::syncingChanged);
    connect(m_sync, &StoreSync::syncingEnabledChanged, this, &DatabaseManager::syncingEnabledChanged);
}

DatabaseManager::~DatabaseManager() {
    // The sync queue's operations end first; the lists' controllers go before the context they
    // read, and the context before the store.
    delete m_sync;
    m_sync = nullptr;
    // Members would be destroyed in this order anyway, the reverse of their declaration; the
    // explicit resets keep it if the header is rearranged.
    m_feeds.reset();
    m_lists.reset();
    m_files.reset();
}

QString DatabaseManager::pathToDocuments() {
    return StandardFolders::documentsFolder();
}

void DatabaseManager::init() {
    // The folders come first: the awake hooks of the smart lists below start the download
    // manager, which asks for its folder.
    m_files->locate(pathToDocuments());
    if (m_files->isNew()) {
        // The default lists need an open context. When the store cannot be opened, init() ends
        // here, and neither the controllers nor the sync are set up.
        if (!objectContext())
            return;
        m_files->insertDefaultSmartLists();
    }
    m_lists->setUpControllers();
    m_sync->start();
    m_files->migrate(syncDriver());
    // The driver and the network are followed only after the migrations, and only if the files
    // report no failure.
    if (m_files->hasFailed())
        return;
    m_sync->followDriverAndNetwork();
}

BRManagedObjectContext* DatabaseManager::objectContext() {
    return m_files->objectContext();
}

Url DatabaseManager::imageCacheURL() const {
    return m_files->imageCacheURL();
}

Url DatabaseManager::fileCacheURL() const {
    return m_files->fileCacheURL();
}

bool DatabaseManager::isSyncing() const {
    return m_sync->isSyncing();
}

void DatabaseManager::setSyncing(bool syncing) {
    m_sync->setSyncing(syncing);
}

QDateTime DatabaseManager::lastSyncDate() const {
    return m_sync->lastSyncDate();
}

bool DatabaseManager::isSyncingEnabled() const {
    return m_sync->isSyncingEnabled();
}

void DatabaseManager::setSyncingEnabled(bool enabled) {
    m_sync->setSyncingEnabled(enabled);
}

SyncDriver* DatabaseManager::syncDriver() const {
    return m_sync->driver();
}

void DatabaseManager::resetIncrementalSync() {
    m_sync->resetIncrementalSync();
}

bool DatabaseManager::save() {
    return saveAndSync(true);
}

bool DatabaseManager::saveAndSync(bool sync) {
    if (isSavingInterrupted())
        return false;
    const bool saved = saveContext();
    if (sync)
        m_sync->scheduleSync();
    return saved;
}

bool DatabaseManager::saveBeforeQuit() {
    return saveContext();
}

bool DatabaseManager::saveContext() {
    // Uses openedContext() because objectContext() would open or even create the store just to
    // save it. With no context there is nothing to save, and the answer is false.
    BRManagedObjectContext* context = m_files->openedContext();
    if (!context)
        return false;
    Error error;
    if (!context->save(&error)) {
        qCWarning(lcStore).noquote()
            << QStringLiteral("error saving database context: %1").arg(error.toString());
        return false;
    }
    return true;
}

// A count rather than a flag, so suspensions can nest: after two begins and one end it is 1, and
// saving is still held back.
void DatabaseManager::beginInterruptSaving() {
    QMutexLocker lock(&m_suspensionMutex);
    ++m_suspension;
}

void DatabaseManager::endInterruptSaving() {
    QMutexLocker lock(&m_suspensionMutex);
    // A surplus end is logged and leaves the count at 0. If it went to -1, the next begin would
    // only bring it back to 0 and would not suspend saving.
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
    m_sync->enqueueSynchronizationBlock(std::move(block));
}

CDFeed* DatabaseManager::feedWithSourceURL(const Url& url) {
    return m_feeds->feedWithSourceURL(url);
}

void DatabaseManager::markEpisode(CDEpisode* episode, bool consumed) {
    m_feeds->markEpisode(episode, consumed);
}

void DatabaseManager::setEpisodePosition(CDEpisode* episode, double seconds) {
    m_feeds->setEpisodePosition(episode, seconds);
}

CDEpisode* DatabaseManager::episodeWithObjectHash(const QString& objectHash) {
    return m_feeds->episodeWithObjectHash(objectHash);
}

QList<CDEpisode*> DatabaseManager::episodesWithObjectHashes(const QStringList& objectHashes) {
    return m_feeds->episodesWithObjectHashes(objectHashes);
}

CDEpisode* DatabaseManager::episodeWithGuid(const QString& guid) {
    return m_feeds->episodeWithGuid(guid);
}

QList<CDFeed*> DatabaseManager::visibleFeeds() {
    return m_lists->visibleFeeds();
}

ArrayController* DatabaseManager::bookmarksController() {
    return m_lists->bookmarksController();
}

void DatabaseManager::removeBookmark(CDBookmark* bookmark) {
    m_lists->removeBookmark(bookmark);
}
