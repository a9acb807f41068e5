#pragma once

#include "BRMenuServices.h"

#include <functional>

class QWidget;

// The menus' view of this build: the shared playback session and engine, the store and its
// bookmarks controller and the sharing host. The output-device choice is not part of it yet, so
// the Audio Output menu stays empty.
class BRDefaultMenuServices : public BRMenuServices {
    Q_OBJECT
public:
    using WindowProvider = std::function<QWidget*()>;
    using PlayerShower = std::function<void()>;
    BRDefaultMenuServices(WindowProvider mainWindow, PlayerShower showPlayer, QObject* parent = nullptr);

    CDEpisode* sessionEpisode() override;
    QList<CDEpisode*> upNext() override;
    void playChapter(CDChapter* chapter) override;
    void playEpisode(CDEpisode* episode, double position) override;
    bool engineReady() override;
    int currentChapter() override;
    double engineTime() override;
    QList<BRAudioOutputEndpoint> audioOutputEndpoints() override { return {}; }
    BRAudioOutputEndpoint audioEndpoint() override { return {}; }
    void setAudioEndpoint(const BRAudioOutputEndpoint&) override {}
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
    WindowProvider m_mainWindow;
    PlayerShower m_showPlayer;
};
