#pragma once

#include "PlaybackEnvironment.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

class CDChapter;
class CDEpisode;
class PlaybackManager;

// The playback session: the current episode and Up Next (kept in the user defaults across
// restarts), the only road by which anything asks the engine to play, the sleep timer, the
// power assertions, the chapters found in playing files, the pause before the computer sleeps
// and the stop when the playing episode's download is removed.
class AudioSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(int timerValue READ timerValue WRITE setTimerValue NOTIFY timerValueChanged)
public:
    // The shared session, made on first use with the standard environment alone unless the
    // application made it first.
    static AudioSession* sharedAudioSession();
    // Makes the shared session and its engine with the neighbours the application's wiring built
    // (the parts left empty are the standard ones); called once, before anything asks for them.
    static AudioSession* makeSharedAudioSession(const PlaybackEnvironment& neighbours);

    // First phase: the session exists without restoring or observing anything.
    explicit AudioSession(const PlaybackEnvironment& environment, QObject* parent = nullptr);
    ~AudioSession() override;
    // Second phase: restores the saved state and starts observing the engine and the system.
    void init(PlaybackManager* engine);

    const PlaybackEnvironment& environment() const { return m_environment; }
    CDEpisode* episode() const { return m_episode; }
    QList<CDEpisode*> playlist() const { return m_episodeList; }

    void playEpisode(CDEpisode* episode) { playEpisode(episode, true, 0); }
    // Time 0 resumes where the listener left off, unless exactTime asks for that very time.
    void playEpisode(CDEpisode* episode, bool queueUpCurrent, double time, bool exactTime = false);
    void playChapter(CDChapter* chapter);
    void stop();
    void clear();
    CDEpisode* nextPlayableEpisode() const;

    void prependToUpNext(const QList<CDEpisode*>& episodes);
    void appendToUpNext(const QList<CDEpisode*>& episodes);
    void eraseEpisodesFromUpNext(const QList<CDEpisode*>& episodes);
    void eraseAllEpisodesFromUpNext();
    void insertUpNextEpisode(CDEpisode* episode, int index);
    void reorderUpNextEpisodeFromIndex(int from, int to);

    void disableContinuousPlaybackForCurrentEpisode() { m_continuousPlaybackTemporarilyDisabled = true; }
    bool isContinuousPlaybackTemporarilyDisabled() const { return m_continuousPlaybackTemporarilyDisabled; }

    // Sleep timer, in minutes; 0 is off.
    int timerValue() const { return m_timerValue; }
    void setTimerValue(int minutes);
    // Seconds until the timer stops playback; 0 when none runs.
    double timerRemainingTime() const;
    QDateTime stopDate() const { return m_stopDate; }
    void stopPlaybackTimer();

    void restorePlaybackState(const QString& episodeHash, const QStringList& playlistHashes, double time);
    bool canRestorePlaybackState() const;

    bool autoStopDisabled() const { return m_autoStopDisabled; }
    void setAutoStopDisabled(bool disabled) { m_autoStopDisabled = disabled; }

    bool isPreventingDisplaySleep() const { return m_preventingDisplaySleep; }
    bool isPreventingSystemSleep() const { return m_preventingSystemSleep; }

Q_SIGNALS:
    void episodeChanged();
    void playlistChanged();
    void timerValueChanged();

private:
    void setEpisode(CDEpisode* episode);
    void savePlaybackStateInUserDefaults();
    void updateDisplaySleepAssertion();
    void updateSystemSleepAssertion();
    void storeChaptersOfPlayingEpisode();
    void downloadRemoved(CDEpisode* episode);
    void removeFromList(const QList<CDEpisode*>& episodes);

    PlaybackEnvironment m_environment;
    PlaybackManager* m_engine = nullptr;

    quint32 m_noDisplaySleepAssertionID = 0;
    quint32 m_noSystemSleepAssertionID = 0;
    bool m_preventingDisplaySleep = false;
    bool m_preventingSystemSleep = false;
    bool m_continuousPlaybackTemporarilyDisabled = false;
    bool m_autoStopDisabled = false;
    CDEpisode* m_episode = nullptr;
    int m_timerValue = 0;
    quint64 m_playbackTimer = 0;
    quint64 m_delayedPause = 0;
    QDateTime m_stopDate;
    QList<CDEpisode*> m_episodeList;
};
