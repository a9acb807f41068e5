/*
 * Runs one episode at a time through the media engine, from opening to its end or close.
 * openWithEpisode() chooses the address and opens it; the backend's signals then lead the state
 * from Opening through WaitingToStart to Started, and a close brings it back to NotOpened.
 * Seeking, saved positions, output devices, remote control and chapters are handed to helper
 * objects, many of whose signals are passed on from here. m_playerOpen guards the backend's
 * handlers, so signals outside an open item have no effect. m_changingEpisode makes a close stop
 * halfway, so that one episode can follow another without passing through NotOpened.
 */
#include "PlaybackManager.h"

#include "AudioDeviceService.h"
#include "AudioSession.h"
#include "MpvMediaBackend.h"
#include "NotificationCenter.h"
#include "PlaybackLibrary.h"
#include "PlaybackLogging.h"
#include "PlaybackNotifications.h"
#include "PlaybackSeconds.h"
#include "PlaybackSettings.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kEndTolerance = 10;
constexpr double kAutomaticStartLoadedSeconds = 60;
constexpr double kRateCorrectionThreshold = 0.02;

PlaybackManager* s_shared = nullptr;

} // namespace

PlaybackManager* PlaybackManager::playbackManager() {
    if (!s_shared) {
        AudioSession* session = AudioSession::sharedAudioSession(); // makes the engine with it
        if (!s_shared)                                              // the session outlived its engine
            makeSharedPlaybackManager(session->environment(), session);
    }
    return s_shared;
}

PlaybackManager* PlaybackManager::makeSharedPlaybackManager(const PlaybackEnvironment& environment,
                                                            AudioSession* session) {
    s_shared = new PlaybackManager(environment);
    // The shared pointer is set first, so code reached from init() finds this engine.
    s_shared->init(session);
    return s_shared;
}

PlaybackManager::PlaybackManager(const PlaybackEnvironment& environment, QObject* parent)
    : QObject(parent), m_environment(environment.completed()) {
    m_backend = m_environment.backends ? m_environment.backends->makeBackend() : nullptr;
    // completed() does not fill in the backend factory, so both a missing factory and one that
    // makes nothing end in libmpv's engine.
    if (!m_backend)
        m_backend = new MpvMediaBackend();
    // The parent owns the backend from here and deletes it with the engine.
    m_backend->setParent(this);
    connect(m_backend, &MediaBackend::statusChanged, this, &PlaybackManager::backendStatusChanged);
    connect(m_backend, &MediaBackend::rateChanged, this, &PlaybackManager::backendRateChanged);
    connect(m_backend, &MediaBackend::endReached, this, &PlaybackManager::itemDidPlayToEnd);
    connect(m_backend, &MediaBackend::playbackLikelyToKeepUpChanged, this,
            [this] { loadingProgressed(false); });
    connect(m_backend, &MediaBackend::playbackBufferFullChanged, this, [this] { loadingProgressed(false); });
    connect(m_backend, &MediaBackend::loadedTimeRangesChanged, this, [this] { loadingProgressed(true); });

    m_routing =
        std::make_unique<PlaybackOutputRouting>(m_backend, m_environment.audioDevices, m_environment.clock);
    connect(m_routing.get(), &PlaybackOutputRouting::audioEndpointChanged, this,
            &PlaybackManager::audioEndpointChanged);
    connect(m_routing.get(), &PlaybackOutputRouting::audioEndpointsChanged, this,
            &PlaybackManager::audioEndpointsChanged);
    m_remote = std::make_unique<PlaybackRemoteControl>(this, m_environment.library.get());
    m_positions = std::make_unique<PlaybackPositionKeeper>(this, m_environment.library, m_environment.clock);
    m_transport = std::make_unique<PlaybackTransport>(this, m_environment.library.get(), m_environment.clock);
    connect(m_transport.get(), &PlaybackTransport::seekingChanged, this, &PlaybackManager::seekingChanged);
    connect(m_transport.get(), &PlaybackTransport::speedControlChanged, this,
            &PlaybackManager::speedControlChanged);
    connect(m_transport.get(), &PlaybackTransport::volumeChanged, this, &PlaybackManager::volumeChanged);
    connect(m_transport.get(), &PlaybackTransport::didSeek, this, &PlaybackManager::transportDidSeek);
    connect(m_transport.get(), &PlaybackTransport::didPause, this, [this] {
        // A pause before the start must leave WaitingToStart, or the next loading report could
        // call play(). isPaused() also answers false in that state.
        setState(Started);
        m_positions->saveCurrentPlaybackPosition();
    });
    connect(m_transport.get(), &PlaybackTransport::positionSettled, m_positions.get(),
            &PlaybackPositionKeeper::saveCurrentPlaybackPosition);
    connect(m_transport.get(), &PlaybackTransport::didUpdate, this, &PlaybackManager::postUpdate);
    m_tracker = std::make_unique<PlaybackChapterTracker>(m_environment.metadata, m_environment.clock,
                                                         [this] { return time(); });
    connect(m_tracker.get(), &PlaybackChapterTracker::chaptersChanged, this,
            &PlaybackManager::chaptersChanged);
    connect(m_tracker.get(), &PlaybackChapterTracker::artworksChanged, this,
            &PlaybackManager::artworksChanged);
    connect(m_tracker.get(), &PlaybackChapterTracker::currentChapterChanged, this,
            &PlaybackManager::currentChapterChanged);
    connect(m_tracker.get(), &PlaybackChapterTracker::currentArtworkChanged, this,
            &PlaybackManager::currentArtworkChanged);

    // Views that show the position follow these.
    connect(this, &PlaybackManager::timeChanged, this, &PlaybackManager::positionChanged);
    connect(this, &PlaybackManager::durationChanged, this, &PlaybackManager::positionChanged);
    connect(this, &PlaybackManager::readyChanged, this, &PlaybackManager::positionChanged);
    connect(this, &PlaybackManager::readyChanged, this, &PlaybackManager::volumeChanged);
    connect(this, &PlaybackManager::playableDurationChanged, this, &PlaybackManager::playablePositionChanged);
    connect(this, &PlaybackManager::durationChanged, this, &PlaybackManager::playablePositionChanged);
}

PlaybackManager::~PlaybackManager() {
    // A newer shared engine may have been made meanwhile; its pointer must stay.
    if (s_shared == this)
        s_shared = nullptr;
    if (m_environment.clock)
        stopTicks();
}

void PlaybackManager::init(AudioSession* session) {
    m_session = session;
    m_remote->setSession(session);
    m_positions->observeStoredPositions();
    // The hardware set-up runs once the session and the engine are both complete.
    QPointer<PlaybackManager> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) {
                self->m_routing->initializeAudioDeviceListener();
                self->m_remote->initialize();
            }
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Announcements

void PlaybackManager::post(const QString& name) {
    NotificationCenter::defaultCenter().post(name, this);
}

void PlaybackManager::postUpdate() {
    post(PlaybackNotifications::kDidUpdate);
}

void PlaybackManager::setState(State state) {
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
    // Paused is derived from the state as well as the rate, so its signal goes out with a change
    // of state too.
    Q_EMIT waitingForLoadChanged();
    Q_EMIT pausedChanged();
}

void PlaybackManager::setReady(bool ready) {
    if (m_ready == ready)
        return;
    m_ready = ready;
    Q_EMIT readyChanged();
}

void PlaybackManager::setFailure(const QString& description) {
    const bool wasFailed = isFailed();
    m_failureDescription = description;
    // Replacing one failure text with another sends no signal; only the change between failed and
    // not failed does.
    if (isFailed() != wasFailed)
        Q_EMIT failedChanged();
}

void PlaybackManager::setPlayingEpisode(CDEpisode* episode) {
    if (m_playingEpisode == episode)
        return;
    m_playingEpisode = episode;
    Q_EMIT playingEpisodeChanged();
}

// ---------------------------------------------------------------------------------------------
// Derived values

bool PlaybackManager::isPaused() const {
    // An item waiting to start is meant to play, so its rate of 0 does not count as paused. With
    // nothing open the answer is true, which makes playPause() call play().
    if (m_state == WaitingToStart)
        return false;
    const double rate = m_playerOpen ? m_backend->rate() : 0;
    if (rate != 0)
        return false;
    return m_state != Opening;
}

double PlaybackManager::savedPosition(CDEpisode* episode) const {
    return m_positions->savedPosition(episode);
}

double PlaybackManager::time() const {
    if (!m_playerOpen)
        return 0;
    const double current = m_backend->currentTime();
    // A position that is negative or not a finite number counts as 0. With a length of 1800, a
    // reading of 1800.4 is given as 1800; an unknown length sets no limit.
    if (!std::isfinite(current) || current < 0)
        return 0;
    const double limit = duration();
    return limit > 0 ? std::min(current, limit) : current;
}

double PlaybackManager::duration() const {
    // The length is 0 until the item is ready, which callers must take as unknown, not as an empty
    // item.
    if (!m_playerOpen || !m_ready)
        return 0;
    return double(PlaybackSeconds::whole(m_backend->duration()));
}

double PlaybackManager::playableDuration() const {
    if (!m_playerOpen)
        return 0;
    const auto ranges = m_backend->loadedTimeRanges();
    if (ranges.isEmpty())
        return 0;
    // This is a position on the item's timeline, not an amount: a last range from 900 to 1000
    // gives 1000.
    return double(PlaybackSeconds::whole(ranges.constLast().end));
}

// ---------------------------------------------------------------------------------------------
// Opening

Url PlaybackManager::sourceURLForEpisode(CDEpisode* episode, bool* downloaded) const {
    Url url;
    if (m_environment.downloads->episodeIsCached(episode))
        url = m_environment.downloads->URLForCachedEpisode(episode);
    // Tells whether the file's address was really found; a cached episode with an empty address
    // falls back to the media URL and does not count as downloaded.
    if (downloaded)
        *downloaded = !url.isEmpty();
    if (url.isEmpty())
        url = m_environment.library->mediaURL(episode);
    const QString text = url.absoluteString();
    // An encoded percent sign is taken as a sign of double encoding, so one layer comes off:
    // a%2520b becomes a%20b.
    if (text.contains(QLatin1String("%25")))
        url = Url(QUrl::fromPercentEncoding(text.toUtf8()));
    return url;
}

void PlaybackManager::openWithEpisode(CDEpisode* episode, double time, bool exactTime) {
    if (!m_environment.library->isUsable(episode))
        return;
    if (m_playerOpen) {
        m_changingEpisode = true;
        // The old item's position is saved, except when it has just finished: markFinished() set
        // it to 0 and a save would put the end position back.
        closeAndSaveCurrentPosition(!m_inTransitionToNextTrack);
        m_inTransitionToNextTrack = false;
    }
    post(m_changingEpisode ? PlaybackNotifications::kDidChangeEpisode : PlaybackNotifications::kDidStart);
    // Cleared before anything below can fail, as a close while it is set would keep the episode
    // and not reach NotOpened.
    m_changingEpisode = false;

    setReady(false);
    setFailure(QString());
    if (m_movingVideo) {
        m_movingVideo = false;
        Q_EMIT movingVideoChanged();
    }
    m_tracker->resetCurrent();
    m_positions->forgetItem();

    bool downloaded = false;
    const Url url = sourceURLForEpisode(episode, &downloaded);
    setPlayingEpisode(episode);
    setState(Opening);
    m_mediaAsset = url;

    // A download plays from its file; everything else must be a web address, so that a feed cannot
    // point the player at a local path or device. Anything else fails like an unreadable file.
    const QString scheme = url.scheme();
    const bool usable = url.isValid() && (downloaded ? scheme == QLatin1String("file") : url.isHttp());
    if (!usable) {
        failOpening(QStringLiteral("no playable URL: %1").arg(url.redactedString()));
        return;
    }

    const double startTime = m_positions->openingTime(episode, time, exactTime);

    // Set before open(), since the status handler ignores reports while no player is open.
    m_playerOpen = true;
    m_backend->setVolume(volume());
    m_routing->routePlayerToAudioEndpoint();
    m_backend->open(url, startTime);
    m_playbackObserver = m_environment.clock->start(this, 1.0, true, [this] { playbackTick(); });
    m_positions->startSaving();
    setState(Opening);
    postUpdate();
}

QString PlaybackManager::describeFailure(const Url& url, const QString& reason) {
    if (url.scheme() == QLatin1String("file"))
        return tr("The episode's file could not be played.");
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return tr("The episode has no address it can be played from.");
    // The reason is free text, so only words in it can tell an unreachable server from other
    // failures: "Connection refused" matches, "Not Found" does not.
    static const QRegularExpression unreachable(
        QStringLiteral("connect|resolve|host|timed? ?out|network|refused|unreachable"),
        QRegularExpression::CaseInsensitiveOption);
    if (unreachable.match(reason).hasMatch())
        return tr("The server could not be reached.");
    return tr("The episode could not be loaded from its server.");
}

void PlaybackManager::failOpening(const QString& reason) {
    qCWarning(lcPlayback).noquote()
        << QStringLiteral("playback failed/interrupted due to error :%1").arg(reason);
    setFailure(describeFailure(mediaAsset(), reason));
    close();
    postUpdate();
}

void PlaybackManager::restart() {
    CDEpisode* episode = m_playingEpisode;
    if (!episode)
        return;
    m_changingEpisode = true;
    openWithEpisode(episode, 0);
}

void PlaybackManager::backendStatusChanged() {
    if (!m_playerOpen)
        return;
    switch (m_backend->status()) {
    case MediaBackend::Status::Ready:
        // Only the first Ready counts; becameReady() leaves Opening, so a repeated one is ignored.
        if (m_state == Opening)
            becameReady();
        break;
    case MediaBackend::Status::Failed:
        // A failure is handled in whatever state the open item is, also in the middle of playing.
        failOpening(m_backend->error().toString());
        break;
    default:
        break;
    }
}

void PlaybackManager::becameReady() {
    CDEpisode* episode = m_playingEpisode;
    m_environment.library->setLastPlayed(episode, m_environment.clock->now());
    m_environment.library->save(false);

    const bool moving = m_backend->hasMovingVideo();
    if (moving != m_movingVideo) {
        m_movingVideo = moving;
        Q_EMIT movingVideoChanged();
    }
    if (moving && m_backend->videoSize() != m_viewImageSize) {
        m_viewImageSize = m_backend->videoSize();
        Q_EMIT viewImageSizeChanged();
    }

    // The media engine opened the item at its start position already.
    if (const double startTime = m_positions->startTime(); startTime > 0) {
        postUpdate();
        m_tracker->findAndSetCurrentChapter(startTime);
    } else {
        // Sharing hears of a start only for an item begun at 0; one resumed at 300 sends an update
        // instead.
        m_environment.sharing->triggerEvent(PlaybackSharing::StartedPlaying, episode);
    }
    m_positions->itemBecameReady();

    // Ready comes before durationChanged, because duration() answers 0 until then and listeners
    // would read that.
    setReady(true);
    setState(WaitingToStart);

    m_transport->takeSpeedControlOfEpisode();
    Q_EMIT durationChanged();
    postUpdate();

    m_tracker->load(mediaAsset());
    // Listeners called above may have closed or paused the item, so both are tested again. If the
    // buffer is not yet good enough, loadingProgressed() starts it later.
    if (m_playerOpen && m_state == WaitingToStart && m_backend->isPlaybackLikelyToKeepUp())
        play();
}

void PlaybackManager::loadingProgressed(bool rangesChanged) {
    if (!m_playerOpen)
        return;
    if (rangesChanged) {
        Q_EMIT playableDurationChanged();
        // While the last loaded range ends at 60 seconds or earlier, wait; at 61 go on. The other
        // two reports, likely to keep up and buffer full, skip this test.
        if (playableDuration() <= kAutomaticStartLoadedSeconds)
            return;
    }
    if (m_state == WaitingToStart)
        play();
}

void PlaybackManager::backendRateChanged() {
    if (!m_playerOpen)
        return;
    const double rate = m_backend->rate();
    // A running rate proves the start, so later loading reports no longer call play().
    if (rate > 0 && m_state == WaitingToStart)
        setState(Started);
    // The stop that comes with the end of the item is the end's to handle: an early end
    // leaves the stored position alone.
    if (m_mediaAsset && rate == 0 && m_state == Started && !m_backend->isEndReached())
        m_positions->saveCurrentPlaybackPosition();
    if (m_ready)
        Q_EMIT pausedChanged();
}

// ---------------------------------------------------------------------------------------------
// Ticks and saving

void PlaybackManager::playbackTick() {
    if (!m_playerOpen)
        return;
    CDEpisode* episode = m_playingEpisode;
    // A stored length of 4 seconds or less counts as missing and is replaced by the media's, once
    // the media knows it. This is done only for an item opened at 0.
    if (m_positions->isPositionValid() && m_positions->startTime() == 0 && episode &&
        m_environment.library->storedDuration(episode) <= 4) {
        const qint64 mediaDuration = PlaybackSeconds::whole(m_backend->duration());
        if (mediaDuration > 0) {
            m_environment.library->setStoredDuration(episode, mediaDuration);
            m_environment.library->save(false);
        }
    }
    const double rate = m_backend->rate();
    if (rate > 0) {
        const double wanted = m_transport->wantedRate();
        // Small differences are left alone: with 1.5 wanted, 1.51 stays and 1.0 is set again. A
        // wanted rate of 0 corrects nothing.
        if (wanted > 0 && std::fabs(rate - wanted) > kRateCorrectionThreshold)
            m_backend->setRate(wanted);
        m_tracker->findAndSetCurrentChapter(-1);
        m_tracker->findAndSetCurrentArtwork();
    }
    Q_EMIT timeChanged();
    postUpdate();
}

// ---------------------------------------------------------------------------------------------
// End and close

void PlaybackManager::itemDidPlayToEnd() {
    if (!m_playerOpen)
        return;
    // Held from here on: continuing into Up Next replaces the playing episode.
    CDEpisode* episode = m_playingEpisode;
    const double length = duration();
    // A media that was read to its end is the end of the episode, whatever length was announced.
    // Otherwise an unknown length (0) is no proof of an end: a broken stream stops early too.
    const bool playedToEnd = m_backend->isEndOfMedia() || (length > 0 && time() > length - kEndTolerance);
    // With a length of 1800, a stop at 1795 counts as the end and one at 1790 does not, unless the
    // media itself was read out. After an early stop the item closes and the last stored position
    // stays.
    if (!episode || !playedToEnd) {
        closeAndSaveCurrentPosition(false);
        return;
    }

    m_positions->markFinished(episode);
    // Played is a change the other devices must learn.
    m_environment.library->save(true);

    if (m_environment.library->feedBool(episode, PlaybackSettings::kAutoDeleteAfterFinishedPlaying) &&
        !m_environment.library->isStarred(episode)) {
        // The player is still open on this episode while its download is removed, so the session's
        // automatic stop is off for just that call.
        if (m_session)
            m_session->setAutoStopDisabled(true);
        m_environment.downloads->removeCacheForEpisode(episode, true);
        if (m_session)
            m_session->setAutoStopDisabled(false);
    }
    m_environment.cloud->addEpisodeEvent(QStringLiteral("finished"), episode);

    CDEpisode* next = m_session ? m_session->nextPlayableEpisode() : nullptr;
    if (next && PlaybackSettings::continuousPlaybackOfUpNext()) {
        m_inTransitionToNextTrack = true;
        m_session->playEpisode(next, false, 0);
        // openWithEpisode() clears the flag only when it closes an open item, so it is reset here
        // as well.
        m_inTransitionToNextTrack = false;
    } else {
        // Not saved, because the stored position is 0 already and the player stands at the end.
        closeAndSaveCurrentPosition(false);
    }
    m_environment.sharing->triggerEvent(PlaybackSharing::PlayedToEnd, episode);
}

void PlaybackManager::stopTicks() {
    m_environment.clock->stop(m_playbackObserver);
    // The clock ignores 0, so a second call, as from the destructor after a close, stops no other
    // timer.
    m_playbackObserver = 0;
    m_positions->stopSaving();
}

void PlaybackManager::closeAndSaveCurrentPosition(bool save) {
    setReady(false);
    m_transport->stopSeeking();
    // Emptied before the rate is set to 0 below: backendRateChanged() could otherwise save the
    // position even when the caller asked for no save.
    m_mediaAsset.reset();
    m_tracker->forgetPendingLoad(); // a late metadata answer belongs to nothing now

    if (m_playerOpen) {
        if (save)
            m_positions->saveCurrentPlaybackPosition();
        if (m_backend->rate() > 0)
            m_backend->setRate(0);
        stopTicks();
        m_backend->close();
        m_playerOpen = false;
        m_positions->forgetItem();
        setReady(false);
        m_tracker->clear();
    }
    // When changing episodes, the playing episode and the state stay for openWithEpisode() to
    // replace, and no end is posted.
    if (m_changingEpisode)
        return;
    setState(NotOpened);
    // Closing twice posts the end once, as the first close has removed the episode.
    if (m_playingEpisode) {
        setPlayingEpisode(nullptr);
        if (m_session)
            m_session->clear();
        post(PlaybackNotifications::kDidEnd);
    }
}

// ---------------------------------------------------------------------------------------------
// Transport

void PlaybackManager::playPause() {
    if (isPaused())
        play();
    else
        pause();
}

void PlaybackManager::transportDidSeek(double seconds) {
    Q_EMIT didSeek(seconds);
    postUpdate();
    // The target is passed on, as the backend's own time may still be the old one.
    m_tracker->findAndSetCurrentChapter(seconds);
    // While paused, no later stop of the rate would save the new position.
    if (isPaused())
        m_positions->saveCurrentPlaybackPosition();
}

void PlaybackManager::seekToChapter(const PlaybackChapter& chapter) {
    // The hold must be in place before the seek, as the search that follows didSeek looks at it
    // first.
    m_tracker->holdChapter(chapter);
    seekToTime(chapter.start, false);
}

bool PlaybackManager::hasPlaylist() const {
    // A list with a single entry does not count, nor does an engine without a session.
    return m_session && m_session->playlist().size() > 1;
}
