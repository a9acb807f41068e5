/*
 * Declares the live implementation behind the menus: queries and commands are forwarded to shared
 * objects, with two callbacks supplying the main window and the player. The instance itself holds
 * only these callbacks, so playback, sync and output state are read where they live.
 */
#pragma once

#include "BRMenuServices.h"

#include <functional>

class QWidget;

// The menus' view of this build: the shared playback session and engine, the store and its
// bookmarks controller, the sharing host and the output devices.
class BRDefaultMenuServices : public BRMenuServices {
    Q_OBJECT
public:
    using WindowProvider = std::function<QWidget*()>;
    using PlayerShower = std::function<void(CDBookmark* selecting)>;
    // Either callback may be empty: the sheet check then answers false, and showing the player
    // does nothing.
    BRDefaultMenuServices(WindowProvider mainWindow, PlayerShower showPlayer, QObject* parent = nullptr);

    CDEpisode* sessionEpisode() override;
    QList<CDEpisode*> upNext() override;
    void playChapter(CDChapter* chapter) override;
    void playEpisode(CDEpisode* episode, double position) override;
    AudioSession* sleepTimerSession() override;
    bool engineReady() override;
    int currentChapter() override;
    double engineTime() override;
    QList<BRAudioOutputEndpoint> audioOutputEndpoints() override;
    BRAudioOutputEndpoint audioEndpoint() override;
    void setAudioEndpoint(const BRAudioOutputEndpoint& endpoint) override;
    QList<QAction*> sharingMenuItems(QObject* parent) override;
    bool isSyncingEnabled() override;
    bool isSyncing() override;
    QDateTime lastSyncDate() override;
    void syncAll() override;
    void resetIncrementalSync() override;
    void saveAndSync() override;
    bool mainWindowHasSheet() override;
    void showPlayerSelectingBookmark(CDBookmark* bookmark) override;

private:
    // Called at every sheet check; its result is not kept.
    WindowProvider m_mainWindow;
    PlayerShower m_showPlayer;
};
