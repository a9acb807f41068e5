#pragma once

#include "BRAudioEndpoint.h"
#include "MediaBackend.h"
#include "PlaybackArtwork.h"
#include "PlaybackChapter.h"
#include "PlaybackChapterTracker.h"
#include "PlaybackEnvironment.h"
#include "PlaybackOutputRouting.h"
#include "PlaybackPositionKeeper.h"
#include "PlaybackRemoteControl.h"
#include "PlaybackTransport.h"
#include "Url.h"

#include <QList>
#include <QObject>
#include <QSize>

#include <memory>
#include <optional>

class AudioDeviceService;
class AudioSession;
class CDEpisode;

// The playback engine: opens one episode at a time on the media engine, from its download or
// its enclosure, resumes it where the listener left off, keeps the position in the store and,
// every 30 seconds while playing, in a crash-safe table of the user defaults, and decides what
// happens at the end of an episode. Every request to play comes through the AudioSession.
//
// The transport, the output routing, the remote controls, the chapter and picture tracking and
// the keeping of positions are parts of their own (PlaybackTransport, PlaybackOutputRouting,
// PlaybackRemoteControl, PlaybackChapterTracker, PlaybackPositionKeeper); the engine answers for
// them to its callers.
class PlaybackManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)
    Q_PROPERTY(bool failed READ isFailed NOTIFY failedChanged)
    Q_PROPERTY(bool movingVideo READ isMovingVideo NOTIFY movingVideoChanged)
    Q_PROPERTY(QSize viewImageSize READ viewImageSize NOTIFY viewImageSizeChanged)
    Q_PROPERTY(int currentChapter READ currentChapter NOTIFY currentChapterChanged)
    Q_PROPERTY(int currentArtwork READ currentArtwork NOTIFY currentArtworkChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool seeking READ isSeeking NOTIFY seekingChanged)
    Q_PROPERTY(double time READ time NOTIFY timeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(double playableDuration READ playableDuration NOTIFY playableDurationChanged)
    Q_PROPERTY(int speedControl READ speedControl WRITE setSpeedControl NOTIFY speedControlChanged)
    Q_PROPERTY(bool paused READ isPaused NOTIFY pausedChanged)
    Q_PROPERTY(bool waitingForLoad READ isWaitingForLoad NOTIFY waitingForLoadChanged)
    Q_PROPERTY(double position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(double playablePosition READ playablePosition NOTIFY playablePositionChanged)
    Q_PROPERTY(float volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(
        BRAudioEndpoint audioEndpoint READ audioEndpoint WRITE setAudioEndpoint NOTIFY audioEndpointChanged)
public:
    // Where the engine is with the open item; the values are the "state" property's.
    enum State {
        NotOpened = 0, // also after a close
        Opening = 1,
        WaitingToStart = 2, // ready
        Started = 3,
    };
    Q_ENUM(State)

    // The shared engine, the shared session's (made with it).
    static PlaybackManager* playbackManager();
    // Makes the shared engine for the shared session (AudioSession::makeSharedAudioSession()).
    static PlaybackManager* makeSharedPlaybackManager(const PlaybackEnvironment& environment,
                                                      AudioSession* session);

    // First phase: the engine exists but knows no session yet. init() completes it.
    explicit PlaybackManager(const PlaybackEnvironment& environment, QObject* parent = nullptr);
    ~PlaybackManager() override;
    void init(AudioSession* session);

    // Opening and closing (only the session opens). Time 0 resumes by the rules unless exactTime
    // asks for that very time (a bookmark at the start).
    void openWithEpisode(CDEpisode* episode, double time, bool exactTime = false);
    void close() { closeAndSaveCurrentPosition(true); }
    void closeAndSaveCurrentPosition(bool save);
    void restart();

    // Transport (PlaybackTransport).
    void play() { m_transport->play(); }
    void pause() { m_transport->pause(); }
    void playPause();
    int speedControl() const { return m_transport->speedControl(); }
    void setSpeedControl(int index) { m_transport->setSpeedControl(index); }
    void updateForSpeedControlSettingsChanged() { m_transport->updateForSpeedControlSettingsChanged(); }
    static double rateForSpeedControl(int index) { return PlaybackTransport::rateForSpeedControl(index); }
    void seekToTime(double seconds, bool defaultTolerance = true) {
        m_transport->seekToTime(seconds, defaultTolerance);
    }
    void seekToChapter(const PlaybackChapter& chapter);
    double position() const { return m_transport->position(); }
    void setPosition(double fraction) { m_transport->setPosition(fraction); }
    double playablePosition() const { return m_transport->playablePosition(); }
    void seekForward() { m_transport->seekForward(); }
    void seekBackward() { m_transport->seekBackward(); }
    void beginSeekingBackward() { m_transport->beginSeeking(-1); }
    void beginSeekingForward() { m_transport->beginSeeking(1); }
    void endSeeking() { m_transport->endSeeking(); }
    void nextChapter() { m_transport->nextChapter(); }
    void previousChapter() { m_transport->previousChapter(); }
    bool hasPlaylist() const;
    float volume() const { return m_transport->volume(); }
    void setVolume(float volume) { m_transport->setVolume(volume); }

    // Output devices (PlaybackOutputRouting). The endpoints of the devices this engine plays through.
    QList<BRAudioEndpoint> availableAudioEndpoints() const { return m_routing->availableAudioEndpoints(); }
    AudioDeviceService* audioDevices() const { return m_routing->audioDevices(); }
    // The output chosen for playback. With per-player output only this engine's player is
    // routed there; without, choosing it changes the system's default output, which the engine
    // then follows.
    BRAudioEndpoint audioEndpoint() const { return m_routing->audioEndpoint(); }
    void setAudioEndpoint(const BRAudioEndpoint& endpoint) { m_routing->setAudioEndpoint(endpoint); }
    bool hasPerPlayerOutput() const { return m_routing->hasPerPlayerOutput(); }

    // Remote controls (PlaybackRemoteControl). The play/pause rule of the media keys, the headset
    // and the tray menu: toggle when an episode is open, else ask the session to play its current
    // episode.
    void mediaKeysTogglePlayPauseNotification() { m_remote->togglePlayPause(); }
    // The media-keys service (MPRIS on the session bus) runs while the "EnableAppleMediaKeys"
    // setting is on; set up one main-loop turn after the engine is made.
    bool helperAppEnabled() const { return m_remote->isEnabled(); }
    void setHelperAppEnabled(bool enabled) { m_remote->setEnabled(enabled); }
    QObject* remoteControl() const { return m_remote->service(); }
    // "Backward 10 seconds", "Forward 1 minute": the session episode's feed setting, else the global one.
    QString skipBackwardInfoText() const { return m_remote->skipBackwardInfoText(); }
    QString skipForwardInfoText() const { return m_remote->skipForwardInfoText(); }
    static QString skipInfoText(qint64 period, bool forward) {
        return PlaybackRemoteControl::skipInfoText(period, forward);
    }

    // Read access.
    CDEpisode* playingEpisode() const { return m_playingEpisode; }
    bool isReady() const { return m_ready; }
    bool isFailed() const { return !m_failureDescription.isEmpty(); }
    // Why the last episode could not be played, worded for the listener; empty unless failed.
    QString failureDescription() const { return m_failureDescription; }
    // The sentence for a failure of media at that address with the engine's reason.
    static QString describeFailure(const Url& url, const QString& reason);
    bool isMovingVideo() const { return m_movingVideo; }
    QSize viewImageSize() const { return m_viewImageSize; }
    bool isSeeking() const { return m_transport->isSeeking(); }
    State state() const { return m_state; }
    bool isPaused() const;
    bool isWaitingForLoad() const { return m_state == WaitingToStart; }
    double time() const;
    // Where the episode was left: its crash-safe position, else its stored one.
    double savedPosition(CDEpisode* episode) const;
    double duration() const;
    double playableDuration() const;
    const QList<PlaybackChapter>& chapters() const { return m_tracker->chapters(); }
    // Chapters have been read for the open item (the list may be empty).
    bool hasChapterList() const { return m_tracker->hasChapterList(); }
    int currentChapter() const { return m_tracker->currentChapter(); }
    const QList<PlaybackArtwork>& artworks() const { return m_tracker->artworks(); }
    int currentArtwork() const { return m_tracker->currentArtwork(); }
    MediaBackend* player() const { return m_playerOpen ? m_backend : nullptr; }
    // The media engine itself, open or not (its picture's renderer attaches before items open).
    MediaBackend* mediaBackend() const { return m_backend; }
    Url mediaAsset() const { return m_mediaAsset.value_or(Url()); }

    // The periodic work, also reachable for tests that drive the clock.
    void playbackTick();

Q_SIGNALS:
    void readyChanged();
    void failedChanged();
    void movingVideoChanged();
    void viewImageSizeChanged();
    void currentChapterChanged();
    void currentArtworkChanged();
    void stateChanged();
    void seekingChanged();
    void timeChanged();
    void durationChanged();
    void playableDurationChanged();
    void speedControlChanged();
    void pausedChanged();
    void waitingForLoadChanged();
    void positionChanged();
    void playablePositionChanged();
    void volumeChanged();
    void playingEpisodeChanged();
    void chaptersChanged();
    void artworksChanged();
    void audioEndpointChanged();
    // The list of output devices changed.
    void audioEndpointsChanged();
    // The engine moved the playing position to these seconds.
    void didSeek(double seconds);

private:
    void setState(State state);
    void setReady(bool ready);
    void setFailure(const QString& description);
    void setPlayingEpisode(CDEpisode* episode);
    void postUpdate();
    void post(const QString& name);

    // The download's file when there is one (`downloaded` then set), else the enclosure address.
    Url sourceURLForEpisode(CDEpisode* episode, bool* downloaded = nullptr) const;
    void failOpening(const QString& reason);

    void backendStatusChanged();
    void becameReady();
    void backendRateChanged();
    void loadingProgressed(bool rangesChanged);
    void itemDidPlayToEnd();
    void transportDidSeek(double seconds);
    void stopTicks();

    PlaybackEnvironment m_environment;
    MediaBackend* m_backend = nullptr;
    AudioSession* m_session = nullptr;
    std::unique_ptr<PlaybackOutputRouting> m_routing;
    std::unique_ptr<PlaybackRemoteControl> m_remote;
    std::unique_ptr<PlaybackChapterTracker> m_tracker;
    std::unique_ptr<PlaybackTransport> m_transport;
    std::unique_ptr<PlaybackPositionKeeper> m_positions;

    bool m_ready = false;
    // Set while failed: why the last episode could not be played.
    QString m_failureDescription;
    bool m_movingVideo = false;
    bool m_changingEpisode = false;
    bool m_inTransitionToNextTrack = false;
    CDEpisode* m_playingEpisode = nullptr;
    // The open item's address, from its opening until it closes.
    std::optional<Url> m_mediaAsset;
    bool m_playerOpen = false;
    quint64 m_playbackObserver = 0;
    State m_state = NotOpened;
    QSize m_viewImageSize;
};
