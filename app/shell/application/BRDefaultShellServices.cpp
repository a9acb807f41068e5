#include "BRDefaultShellServices.h"

#include "AudioSession.h"
#include "BRApplication.h"
#include "BRCloudManager.h"
#include "BRGettingStartedWindowController.h"
#include "BRSharingManager.h"
#include "BRValueTransformerRegistration.h"
#include "CacheManager.h"
#include "DatabaseManager.h"
#include "PlaybackManager.h"
#include "ShellSettings.h"
#include "SubscriptionManager.h"
#include "SyncDriver.h"
#include "UIManager.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QTimer>

// The managers are made here in the order the launch asks for them; BRCompositionRoot has handed
// each its ports before.

// The session first: making it restores the saved session and makes the engine.
void BRDefaultShellServices::createAudioSession() {
    AudioSession::sharedAudioSession();
}

void BRDefaultShellServices::createDatabaseManager() {
    DatabaseManager::sharedDatabaseManager();
    // The download manager starts once the window is up: it resumes the last run's downloads and
    // serves the finished ones to the other instances on the local network.
    QTimer::singleShot(0, qApp, [] { CacheManager::sharedCacheManager(); });
}

// The built-in plug-ins, then the user's.
void BRDefaultShellServices::createSharingManager() {
    BRSharingManager::sharedManager();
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

void BRDefaultShellServices::showPlayer() {
    if (m_showPlayer)
        m_showPlayer();
}

bool BRDefaultShellServices::gettingStartedShouldDisplayAtStartup() {
    return BRGettingStartedWindowController::shouldDisplayAtStartup(m_flattr);
}

void BRDefaultShellServices::showGettingStarted() {
    // The welcome comes once, on a new profile; its check box brings it back at start-up.
    auto& defaults = UserDefaults::standardUserDefaults();
    ShellSettings::setDisplayGettingStartedDialog(false);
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
    DatabaseManager::sharedDatabaseManager()->saveBeforeQuit();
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
