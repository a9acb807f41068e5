#pragma once

#include <QDateTime>
#include <QObject>

#include <memory>

class PlaybackClock;
class PlaybackLibrary;
class PlaybackManager;

// The engine's transport: play and pause (with the replay after a long pause), the speeds,
// seeking, skipping and scrubbing, the chapter steps and the volume. It reads the open item
// through the engine's public face and tells the engine what it did by its signals.
class PlaybackTransport : public QObject {
    Q_OBJECT
public:
    PlaybackTransport(PlaybackManager* engine, PlaybackLibrary* library,
                      std::shared_ptr<PlaybackClock> clock);
    ~PlaybackTransport() override;

    void play();
    void pause();

    int speedControl() const { return m_speedControl; }
    void setSpeedControl(int index);
    // The open episode's feed setting, read again (the preferences changed it).
    void updateForSpeedControlSettingsChanged();
    // Takes the episode's speed setting as the item becomes ready.
    void takeSpeedControlOfEpisode();
    static double rateForSpeedControl(int index); // 0 for an index outside the table
    // The rate the speed control asks for, 0 when it asks for none.
    double wantedRate() const { return rateForSpeedControl(m_speedControl); }

    void seekToTime(double seconds, bool defaultTolerance);
    double position() const;
    void setPosition(double fraction);
    double playablePosition() const;
    void seekForward();
    void seekBackward();
    void rewind30Seconds();
    void nextChapter();
    void previousChapter();

    bool isSeeking() const { return m_seeking; }
    void beginSeeking(int direction);
    void endSeeking();
    // Ends a scrub without saving (the item closes).
    void stopSeeking();

    float volume() const;
    void setVolume(float volume);

Q_SIGNALS:
    void seekingChanged();
    void speedControlChanged();
    void volumeChanged();
    // The playing position was moved to these seconds.
    void didSeek(double seconds);
    // The listener paused playback.
    void didPause();
    // A scrub ended with playback paused: the position is the listener's.
    void positionSettled();
    // Playing, pausing or the speed changed; the engine announces it.
    void didUpdate();

private:
    void setSeeking(bool seeking);
    void scrubStep(int direction);
    void stopScrubTimer();
    double wholeTime() const;
    double wholeDuration() const;
    qint64 episodeSpeedSetting() const;

    PlaybackManager* m_engine;
    PlaybackLibrary* m_library;
    std::shared_ptr<PlaybackClock> m_clock;
    int m_speedControl = 0;
    bool m_seeking = false;
    QDateTime m_lastPauseDate;
    quint64 m_controlTimer = 0;
    QDateTime m_controlStartDate;
    double m_seekingPosition = 0;
    QDateTime m_seekingPositionChangeDate;
};
