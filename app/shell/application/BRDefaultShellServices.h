#pragma once

#include "BRGettingStartedWindowController.h"
#include "BRShellServices.h"

#include <functional>

// The managers as they are wired into this build. A subsystem that has not arrived answers as an
// empty one would: no session episode, no account, nothing to refresh, playback paused.
class BRDefaultShellServices : public BRShellServices {
public:
    // The first-run window's Flattr step, if there is one, decides whether it shows at start-up.
    explicit BRDefaultShellServices(BRGettingStartedWindowController::FlattrService* flattr = nullptr)
        : m_flattr(flattr) {}

    void createAudioSession() override;
    void createDatabaseManager() override;
    void createSharingManager() override;
    void createUIManager() override;
    void registerValueTransformers() override;
    void refreshAllFeeds(bool force) override;
    bool sessionHasEpisode() override;
    void showPlayer() override;
    bool gettingStartedShouldDisplayAtStartup() override;
    void showGettingStarted() override;
    void registerForRemoteNotifications(std::function<void(bool success, int errorCode)> completion) override;
    bool isSyncingEnabled() override;
    void updateAccountCapabilities(std::function<void(bool success)> completion) override;
    void syncAll() override;
    void autoDownloadAllFeedsAsynchronously() override;
    void saveStoreWithoutSync() override;
    void tidyUpCaches() override;
    bool isPlaybackPaused() override;
    void playPause() override;
    void followPlayingEpisode(QObject* context, std::function<void(CDEpisode*)> handler) override;

    // What shows the separate player window (the application delegate's way, which keeps it).
    void setPlayerPresenter(std::function<void()> presenter) { m_showPlayer = std::move(presenter); }

    // What shows the first-run window (the application commands' way, which opens the directory
    // sheet from it).
    void setGettingStartedPresenter(std::function<void()> presenter) {
        m_showGettingStarted = std::move(presenter);
    }

private:
    BRGettingStartedWindowController::FlattrService* m_flattr = nullptr;
    std::function<void()> m_showGettingStarted;
    std::function<void()> m_showPlayer;
};
