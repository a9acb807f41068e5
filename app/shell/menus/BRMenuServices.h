#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

class AudioSession;
class CDBookmark;
class CDChapter;
class CDEpisode;
class QAction;

// One audio output the engine can play through, as the Audio Output menu lists it.
struct BRAudioOutputEndpoint {
    QString identifier;
    QString displayName;
    bool operator==(const BRAudioOutputEndpoint& other) const { return identifier == other.identifier; }
};

// What the main menu's dynamic menus read and do: the playback session and engine, the output
// devices, the store's bookmarks, the sharing host's share menu and the sync state. The signals
// tell the menu controller when to rebuild; BRDefaultMenuServices forwards the managers' own.
class BRMenuServices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Playback session.
    virtual CDEpisode* sessionEpisode() = 0;
    virtual QList<CDEpisode*> upNext() = 0;
    virtual void playChapter(CDChapter* chapter) = 0;
    // Plays through the session, queueing the current episode up first.
    virtual void playEpisode(CDEpisode* episode, double position) = 0;

    // The session whose sleep timer the Sleep Timer menu sets (none: no such menu).
    virtual AudioSession* sleepTimerSession() { return nullptr; }

    // Playback engine.
    virtual bool engineReady() = 0;
    virtual int currentChapter() = 0;
    virtual double engineTime() = 0;

    // Output devices (none while the platform offers no choice).
    virtual QList<BRAudioOutputEndpoint> audioOutputEndpoints() = 0;
    virtual BRAudioOutputEndpoint audioEndpoint() = 0;
    virtual void setAudioEndpoint(const BRAudioOutputEndpoint& endpoint) = 0;

    // The sharing host's share menu for every service group: new items owned by parent (none
    // while no sharing service is loaded).
    virtual QList<QAction*> sharingMenuItems(QObject* parent) = 0;

    // Sync.
    virtual bool isSyncingEnabled() = 0;
    virtual bool isSyncing() = 0;
    virtual QDateTime lastSyncDate() = 0;
    virtual void syncAll() = 0;
    // The next sync of every class is a full one.
    virtual void resetIncrementalSync() = 0;
    virtual void saveAndSync() = 0;

    // The main window has a sheet up: every item of these menus is off.
    virtual bool mainWindowHasSheet() = 0;
    // Opens the separate player window on its bookmarks with the new one selected.
    virtual void showPlayerSelectingBookmark(CDBookmark* bookmark) = 0;

Q_SIGNALS:
    void episodeChanged();
    void chaptersChanged();
    void playlistChanged();
    void bookmarksChanged();
    void audioEndpointsChanged();
    void sharingServicesChanged();
    void syncingEnabledChanged();
};
