#pragma once

#include <functional>

class CDEpisode;
class QObject;

// What start-up, activation and shut-down ask of the other subsystems' managers. The shell calls
// these in the fixed order of a launch; BRDefaultShellServices reaches the real managers.
class BRShellServices {
public:
    virtual ~BRShellServices() = default;

    // The shared managers, in this order: the playback session (which restores itself and makes
    // the playback engine), the store unless the session made it already, the sharing host.
    virtual void createAudioSession() = 0;
    virtual void createDatabaseManager() = 0;
    virtual void createSharingManager() = 0;

    // When launching has finished.
    virtual void createUIManager() = 0;
    virtual void registerValueTransformers() = 0;
    virtual void refreshAllFeeds(bool force) = 0;

    // When the main window is shown.
    virtual bool sessionHasEpisode() = 0;
    virtual void showPlayer() = 0;
    virtual bool gettingStartedShouldDisplayAtStartup() = 0;
    virtual void showGettingStarted() = 0;

    // Activation.
    virtual void
    registerForRemoteNotifications(std::function<void(bool success, int errorCode)> completion) = 0;
    virtual bool isSyncingEnabled() = 0;
    virtual void updateAccountCapabilities(std::function<void(bool success)> completion) = 0;
    virtual void syncAll() = 0;
    virtual void autoDownloadAllFeedsAsynchronously() = 0;

    // Termination.
    virtual void saveStoreWithoutSync() = 0;
    virtual void tidyUpCaches() = 0;

    // Playback, for the space bar and the interface sounds.
    virtual bool isPlaybackPaused() = 0;
    virtual void playPause() = 0;
    // Calls the handler with the episode the player has open whenever it changes (and once now),
    // for as long as the context lives.
    virtual void followPlayingEpisode(QObject* context, std::function<void(CDEpisode*)> handler) {
        (void)context;
        (void)handler;
    }
};
