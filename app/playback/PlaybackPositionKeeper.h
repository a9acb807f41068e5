#pragma once

#include <QObject>

#include <memory>

class CDEpisode;
class PlaybackClock;
class PlaybackLibrary;
class PlaybackManager;

// Keeps the open episode's listening position: where it resumes (the crash-safe table before the
// store), in the store when playback pauses, seeks while paused or closes, and every 30 seconds
// while it plays in the crash-safe table (TemporaryPlaybackPositions). A stored position changed
// elsewhere (a sync) moves a paused player there.
class PlaybackPositionKeeper : public QObject {
    Q_OBJECT
public:
    PlaybackPositionKeeper(PlaybackManager* engine, std::shared_ptr<PlaybackLibrary> library,
                           std::shared_ptr<PlaybackClock> clock);
    ~PlaybackPositionKeeper() override;

    // Starts following the store's position changes; runs once.
    void observeStoredPositions();

    // Where the episode resumes: its crash-safe position, else its stored one (0 near its end).
    double resumePosition(CDEpisode* episode) const;
    // The crash-safe position of a run that ended during playback, else the stored one.
    double savedPosition(CDEpisode* episode) const;
    // Where an item opens: the asked time, else (unless exactTime asks for 0) where it resumes.
    double openingTime(CDEpisode* episode, double time, bool exactTime);
    // The time the open item was opened at, until it is ready; 0 when it started at its beginning.
    double startTime() const { return m_startTime; }
    // The open item is ready and positioned at its start: only then is its time worth saving.
    void itemBecameReady();
    bool isPositionValid() const { return m_positionValid; }
    void forgetItem();

    void startSaving();
    void stopSaving();
    // Stores the open item's position and drops its crash-safe one.
    void saveCurrentPlaybackPosition();
    // Marks the episode played; its crash-safe position goes.
    void markFinished(CDEpisode* episode);
    // The periodic crash-safe save, also reachable for tests that drive the clock.
    void temporarySaveTick();

private:
    void removeTemporarySavePosition(CDEpisode* episode);
    void storedPositionChanged(CDEpisode* episode);

    PlaybackManager* m_engine;
    std::shared_ptr<PlaybackLibrary> m_library;
    std::shared_ptr<PlaybackClock> m_clock;
    double m_startTime = 0;
    bool m_positionValid = false;
    bool m_changingPosition = false;
    quint64 m_saveTimer = 0;
};
