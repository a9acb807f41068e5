/*
 * Lets a test run the shell without its real managers. Commands append their own name to one
 * shared list, so a test can compare the whole sequence, while questions are answered from public
 * fields and leave no entry in it. The fields are plain inputs that no command changes:
 * playPause() is listed, yet paused keeps its value until the test sets it.
 */
#pragma once

#include "BRShellServices.h"

#include <QElapsedTimer>
#include <QStringList>

// Records every call the shell makes of the managers, in order, and answers as scripted.
class RecordingShellServices : public BRShellServices {
public:
    QStringList calls;
    QElapsedTimer clock;
    // Milliseconds from construction to the latest refreshAllFeeds(), or -1 while none has come. A
    // second refresh overwrites the first time, though both stay in the list.
    qint64 refreshAfterMs = -1;
    bool hasEpisode = false;
    bool gettingStarted = true;
    bool syncing = false;
    bool capabilitiesSucceed = true;
    bool pushSucceeds = true;
    int pushErrorCode = 0;
    bool paused = true;

    RecordingShellServices() { clock.start(); }

    void createAudioSession() override { calls << QStringLiteral("createAudioSession"); }
    void createDatabaseManager() override { calls << QStringLiteral("createDatabaseManager"); }
    void createSharingManager() override { calls << QStringLiteral("createSharingManager"); }
    void createUIManager() override { calls << QStringLiteral("createUIManager"); }
    void registerValueTransformers() override { calls << QStringLiteral("registerValueTransformers"); }
    void refreshAllFeeds(bool force) override {
        refreshAfterMs = clock.elapsed();
        calls << (force ? QStringLiteral("refreshAllFeeds(force)") : QStringLiteral("refreshAllFeeds"));
    }
    bool sessionHasEpisode() override { return hasEpisode; }
    void showPlayer() override { calls << QStringLiteral("showPlayer"); }
    bool gettingStartedShouldDisplayAtStartup() override { return gettingStarted; }
    void showGettingStarted() override { calls << QStringLiteral("showGettingStarted"); }
    // The completion runs before this returns, so whatever it calls is listed right after this
    // entry. updateAccountCapabilities() answers the same way.
    void registerForRemoteNotifications(std::function<void(bool, int)> completion) override {
        calls << QStringLiteral("registerForRemoteNotifications");
        completion(pushSucceeds, pushErrorCode);
    }
    bool isSyncingEnabled() override { return syncing; }
    void updateAccountCapabilities(std::function<void(bool)> completion) override {
        calls << QStringLiteral("updateAccountCapabilities");
        completion(capabilitiesSucceed);
    }
    void syncAll() override { calls << QStringLiteral("syncAll"); }
    void autoDownloadAllFeedsAsynchronously() override {
        calls << QStringLiteral("autoDownloadAllFeedsAsynchronously");
    }
    void saveStoreWithoutSync() override { calls << QStringLiteral("saveStoreWithoutSync"); }
    void tidyUpCaches() override { calls << QStringLiteral("tidyUpCaches"); }
    bool isPlaybackPaused() override { return paused; }
    void playPause() override { calls << QStringLiteral("playPause"); }
};
