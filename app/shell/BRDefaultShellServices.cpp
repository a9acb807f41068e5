#include "BRDefaultShellServices.h"

#include "BRApplication.h"
#include "DatabaseManager.h"

// Each manager below is wired in here as its subsystem lands; until then the call answers as an
// empty subsystem would.

// The playback session and engine join once playback's store library is installed for the
// shared instances; until then playback answers as paused with no episode.
void BRDefaultShellServices::createAudioSession() {}

void BRDefaultShellServices::createDatabaseManager() { DatabaseManager::sharedDatabaseManager(); }

void BRDefaultShellServices::createSharingManager() {}

void BRDefaultShellServices::createUIManager() {}

void BRDefaultShellServices::registerValueTransformers() {}

void BRDefaultShellServices::refreshAllFeeds(bool) {}

bool BRDefaultShellServices::sessionHasEpisode() { return false; }

void BRDefaultShellServices::showPlayer() {}

bool BRDefaultShellServices::gettingStartedShouldDisplayAtStartup() { return false; }

void BRDefaultShellServices::showGettingStarted() {}

void BRDefaultShellServices::registerForRemoteNotifications(std::function<void(bool, int)> completion) {
    // There is no remote push on this platform: report the failure that is not retried.
    if (completion)
        completion(false, 1);
}

bool BRDefaultShellServices::isSyncingEnabled() { return DatabaseManager::sharedDatabaseManager()->isSyncingEnabled(); }

void BRDefaultShellServices::updateAccountCapabilities(std::function<void(bool)> completion) {
    if (completion)
        completion(false);
}

void BRDefaultShellServices::syncAll() {}

void BRDefaultShellServices::autoDownloadAllFeedsAsynchronously() {}

void BRDefaultShellServices::saveStoreWithoutSync() { DatabaseManager::sharedDatabaseManager()->saveAndSync(false); }

void BRDefaultShellServices::tidyUpCaches() {}

bool BRDefaultShellServices::isPlaybackPaused() { return true; }

void BRDefaultShellServices::playPause() {}
