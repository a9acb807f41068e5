#include "BRDefaultShellServices.h"

#include "AudioSession.h"
#include "BRApplication.h"
#include "BRCloudBridges.h"
#include "BRCloudManager.h"
#include "BRGettingStartedWindowController.h"
#include "BRMetadataPlaybackSource.h"
#include "BRSharingHostBridge.h"
#include "BRSharingManager.h"
#include "BRSyncDriver.h"
#include "BRValueTransformerRegistration.h"
#include "CacheManager.h"
#include "CacheManagerServices.h"
#include "DatabaseManager.h"
#include "PlaybackEnvironment.h"
#include "PlaybackManager.h"
#include "SubscriptionManager.h"
#include "UIManager.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QTimer>

// Each manager below is wired in here as its subsystem lands; until then the call answers as an
// empty subsystem would.

// The session first: making it restores the saved session and makes the engine.
void BRDefaultShellServices::createAudioSession() {
    // The engine reads each episode's chapters and pictures through the metadata reader, and
    // plays a downloaded episode from its file.
    PlaybackEnvironment neighbours;
    neighbours.metadata = installMetadataServices();
    neighbours.downloads = sharedPlaybackDownloads();
    neighbours.sharing = BRSharingHostBridge::playbackSharing();
    // Finished episodes may pay through the cloud account; feeds on its web front end use its credentials.
    installCloudBridges();
    neighbours.cloud = cloudForPlayback();
    AudioSession::makeSharedAudioSession(neighbours);
}

void BRDefaultShellServices::createDatabaseManager() {
    // Syncing with the cloud account: the driver is in place before the store starts.
    DatabaseManager::setSyncDriver(BRSyncDriver::standard());
    DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
    // The subscription manager serves the store's automatic downloads and forced updates, and
    // reaches the cloud for feeds on its web front end.
    SubscriptionManager* subscriptions = SubscriptionManager::sharedSubscriptionManager();
    store->setSubscriptions(SubscriptionManager::storeSubscriptions());
    subscriptions->setCloud(subscriptionCloud());
    // The store and the subscription manager reach the download manager through these.
    installCacheManagerServices(store, subscriptions);
    // The download manager starts once the window is up: it resumes the last run's downloads and
    // serves the finished ones to the other instances on the local network.
    QTimer::singleShot(0, qApp, [] { CacheManager::sharedCacheManager(); });
}

// The built-in plug-ins, then the user's; redirects and plug-in installs from outside reach it.
void BRDefaultShellServices::createSharingManager() {
    // Before any web view exists: sign-in pages send the browser back to the application's scheme.
    BROAuthWindowController::registerApplicationScheme();
    BRSharingManager* host = BRSharingManager::sharedManager();
    // Starring an episode reaches the sharing services.
    DatabaseManager::sharedDatabaseManager()->setSharing(host->storeSharing());
    static BRSharingHostBridge bridge;
    if (!BRSharingHost::shared())
        BRSharingHost::setShared(&bridge);
    // The first-run window offers the Flattr sign-in when the host has the service.
    static BRFlattrSignIn flattr(host);
    BRGettingStartedWindowController::setFlattrService(&flattr);
}

void BRDefaultShellServices::createUIManager() {
    UIManager::sharedManager();
}

void BRDefaultShellServices::registerValueTransformers() {
    BRValueTransformerRegistration::registerValueTransformers();
}

void BRDefaultShellServices::refreshAllFeeds(bool forced) {
    SubscriptionManager::sharedSubscriptionManager()->refreshAllFeedsForce(forced);
}

bool BRDefaultShellServices::sessionHasEpisode() {
    return AudioSession::sharedAudioSession()->episode() != nullptr;
}

void BRDefaultShellServices::showPlayer() {}

bool BRDefaultShellServices::gettingStartedShouldDisplayAtStartup() {
    return BRGettingStartedWindowController::shouldDisplayAtStartup();
}

void BRDefaultShellServices::showGettingStarted() {
    // The welcome comes once, on a new profile; its check box brings it back at start-up.
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(QStringLiteral("DisplayGettingStartedDialog"), false);
    defaults.synchronize();
    if (m_showGettingStarted)
        m_showGettingStarted();
}

void BRDefaultShellServices::registerForRemoteNotifications(std::function<void(bool, int)> completion) {
    // There is no remote push on this platform: report the failure that is not retried.
    if (completion)
        completion(false, 1);
}

bool BRDefaultShellServices::isSyncingEnabled() {
    return DatabaseManager::sharedDatabaseManager()->isSyncingEnabled();
}

void BRDefaultShellServices::updateAccountCapabilities(std::function<void(bool)> completion) {
    const bool started =
        BRCloudManager::sharedManager()->updateAccountCapabilities([completion](bool success, const Error&) {
            if (completion)
                completion(success);
        });
    if (!started && completion)
        completion(false);
}

void BRDefaultShellServices::syncAll() {
    if (SyncDriver* driver = DatabaseManager::sharedDatabaseManager()->syncDriver())
        driver->syncAll();
}

void BRDefaultShellServices::autoDownloadAllFeedsAsynchronously() {
    SubscriptionManager::sharedSubscriptionManager()->autoDownloadAllFeedsAsynchronously();
}

void BRDefaultShellServices::saveStoreWithoutSync() {
    DatabaseManager::sharedDatabaseManager()->saveAndSync(false);
}

void BRDefaultShellServices::tidyUpCaches() {
    CacheManager::sharedCacheManager()->tidyUp();
}

bool BRDefaultShellServices::isPlaybackPaused() {
    return PlaybackManager::playbackManager()->isPaused();
}

void BRDefaultShellServices::playPause() {
    PlaybackManager::playbackManager()->playPause();
}

void BRDefaultShellServices::followPlayingEpisode(QObject* context, std::function<void(CDEpisode*)> handler) {
    PlaybackManager* engine = PlaybackManager::playbackManager();
    QObject::connect(engine, &PlaybackManager::playingEpisodeChanged, context,
                     [engine, handler] { handler(engine->playingEpisode()); });
    handler(engine->playingEpisode());
}
