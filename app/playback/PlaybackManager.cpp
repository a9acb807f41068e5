#include "PlaybackManager.h"

#include "AudioDeviceService.h"
#include "AudioSession.h"
#include "MpvMediaBackend.h"
#include "NotificationCenter.h"
#include "PlaybackLibrary.h"
#include "PlaybackLogging.h"
#include "PlaybackNotifications.h"
#include "PlaybackSettings.h"
#include "TemporaryPlaybackPositions.h"
#include "UserDefaults.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kReplayAfterPauseSeconds = 600;
constexpr double kReplaySeconds = 30;
constexpr double kEndTolerance = 10;
constexpr double kAutomaticStartLoadedSeconds = 60;
constexpr double kRateCorrectionThreshold = 0.02;

PlaybackManager* s_shared = nullptr;

bool isFinite(double value) {
    return std::isfinite(value);
}

// Seconds as a whole number that fits the store's 32-bit fields; anything unusable is 0.
qint64 wholeSeconds(double seconds) {
    if (!isFinite(seconds) || seconds <= 0)
        return 0;
    return qint64(std::min(std::floor(seconds), double(std::numeric_limits<qint32>::max())));
}

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000.0;
}

// The scrub step for the time a scrub control has been held.
double scrubStepForHeldSeconds(double held) {
    static const double steps[] = {1, 2, 5, 10, 15, 30, 60, 120};
    if (!(held >= 0))
        return steps[0];
    const int index = int(std::floor(held));
    return index < int(std::size(steps)) ? steps[index] : 240;
}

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
    s_shared->init(session);
    return s_shared;
}

PlaybackManager::PlaybackManager(const PlaybackEnvironment& environment, QObject* parent)
    : QObject(parent), m_environment(environment.completed()) {
    m_backend = m_environment.makeBackend ? m_environment.makeBackend() : nullptr;
    if (!m_backend)
        m_backend = new MpvMediaBackend();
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
    if (s_shared == this)
        s_shared = nullptr;
    if (m_environment.clock) {
        m_environment.clock->stop(m_controlTimer);
        stopTicks();
    }
}

void PlaybackManager::init(AudioSession* session) {
    m_session = session;
    m_remote->setSession(session);
    m_environment.library->observePositionChanges(
        this, [this](CDEpisode* episode) { storedPositionChanged(episode); });
    // The hardware set-up runs once the session and the engine are both complete.
    QPointer<PlaybackManager> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) {
                self->initializeAudioDeviceListener();
                self->initializeRemoteControl();
            }
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Output devices

namespace {
AudioDeviceService& standardDevices(const AudioDeviceService* given) {
    if (given)
        return const_cast<AudioDeviceService&>(*given);
    if (PlaybackManager* engine = s_shared)
        return *engine->audioDevices();
    static std::shared_ptr<AudioDeviceService> devices = PlaybackEnvironment::standardAudioDevices();
    return *devices;
}
} // namespace

std::optional<QVariantList> PlaybackManager::outputDevices(const AudioDeviceService* devices) {
    return BRAudioEndpoints::outputDevices(standardDevices(devices));
}

QVariantList PlaybackManager::audioOutputSources(const AudioDeviceService* devices) {
    return BRAudioEndpoints::audioOutputSources(standardDevices(devices));
}

QList<BRAudioEndpoint> PlaybackManager::audioOutputEndpoints(const AudioDeviceService* devices) {
    return BRAudioEndpoints::audioOutputEndpoints(standardDevices(devices));
}

bool PlaybackManager::audioEndpointIsCurrentSystemOutput(const BRAudioEndpoint& endpoint,
                                                         const AudioDeviceService* devices) {
    return BRAudioEndpoints::audioEndpointIsCurrentSystemOutput(standardDevices(devices), endpoint);
}

bool PlaybackManager::setAudioEndpointToCurrentSystemOutput(const BRAudioEndpoint& endpoint,
                                                            AudioDeviceService* devices) {
    return BRAudioEndpoints::setAudioEndpointToCurrentSystemOutput(standardDevices(devices), endpoint);
}

bool PlaybackManager::setDataSourceOfAudioDeviceForEndpoint(const BRAudioEndpoint& endpoint,
                                                            AudioDeviceService* devices) {
    return BRAudioEndpoints::setDataSourceOfAudioDeviceForEndpoint(standardDevices(devices), endpoint);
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
    Q_EMIT waitingForLoadChanged();
    Q_EMIT pausedChanged();
}

void PlaybackManager::setReady(bool ready) {
    if (m_ready == ready)
        return;
    m_ready = ready;
    Q_EMIT readyChanged();
}

void PlaybackManager::setFailed(bool failed) {
    if (m_failed == failed)
        return;
    m_failed = failed;
    Q_EMIT failedChanged();
}

void PlaybackManager::setPlayingEpisode(CDEpisode* episode) {
    if (m_playingEpisode == episode)
        return;
    m_playingEpisode = episode;
    Q_EMIT playingEpisodeChanged();
}

void PlaybackManager::setSeeking(bool seeking) {
    if (m_seeking == seeking)
        return;
    m_seeking = seeking;
    Q_EMIT seekingChanged();
}

void PlaybackManager::announcePaused() {
    Q_EMIT pausedChanged();
}

// ---------------------------------------------------------------------------------------------
// Derived values

bool PlaybackManager::isPaused() const {
    if (m_state == WaitingToStart)
        return false;
    const double rate = m_playerOpen ? m_backend->rate() : 0;
    if (rate != 0)
        return false;
    return m_state != Opening;
}

double PlaybackManager::time() const {
    if (!m_playerOpen)
        return 0;
    const double current = m_backend->currentTime();
    if (!isFinite(current) || current < 0)
        return 0;
    const double limit = duration();
    return limit > 0 ? std::min(current, limit) : current;
}

double PlaybackManager::duration() const {
    if (!m_playerOpen || !m_ready)
        return 0;
    return double(wholeSeconds(m_backend->duration()));
}

double PlaybackManager::playableDuration() const {
    if (!m_playerOpen)
        return 0;
    const auto ranges = m_backend->loadedTimeRanges();
    if (ranges.isEmpty())
        return 0;
    return double(wholeSeconds(ranges.constLast().end));
}

double PlaybackManager::wholeTime() const {
    return double(wholeSeconds(time()));
}

double PlaybackManager::wholeDuration() const {
    return double(wholeSeconds(duration()));
}

// ---------------------------------------------------------------------------------------------
// Opening

Url PlaybackManager::sourceURLForEpisode(CDEpisode* episode, bool* downloaded) const {
    Url url;
    if (m_environment.downloads->episodeIsCached(episode))
        url = m_environment.downloads->URLForCachedEpisode(episode);
    if (downloaded)
        *downloaded = !url.isEmpty();
    if (url.isEmpty())
        url = m_environment.library->mediaURL(episode);
    const QString text = url.absoluteString();
    if (text.contains(QLatin1String("%25")))
        url = Url(QUrl::fromPercentEncoding(text.toUtf8()));
    return url;
}

double PlaybackManager::resumePosition(CDEpisode* episode) const {
    const qint64 position = m_environment.library->storedPosition(episode);
    const qint64 duration = m_environment.library->storedDuration(episode);
    double start = 0;
    if (position < duration - 5)
        start = double(position);
    else if (duration > 0)
        start = 0;
    else
        start = double(position);
    const QString hash = m_environment.library->objectHash(episode);
    if (!hash.isEmpty()) {
        if (const std::optional<double> temporary = TemporaryPlaybackPositions::positionFor(hash))
            start = double(wholeSeconds(*temporary));
    }
    return std::max(0.0, start);
}

void PlaybackManager::openWithEpisode(CDEpisode* episode, double time, bool exactTime) {
    if (!m_environment.library->isUsable(episode))
        return;
    if (m_playerOpen) {
        m_changingEpisode = true;
        closeAndSaveCurrentPosition(!m_inTransitionToNextTrack);
        m_inTransitionToNextTrack = false;
    }
    post(m_changingEpisode ? PlaybackNotifications::kDidChangeEpisode : PlaybackNotifications::kDidStart);
    m_changingEpisode = false;

    setReady(false);
    setFailed(false);
    if (m_movingVideo) {
        m_movingVideo = false;
        Q_EMIT movingVideoChanged();
    }
    m_tracker->resetCurrent();
    m_initialPlaybackTime = isFinite(time) && time > 0 ? time : 0;
    m_positionValid = false;

    bool downloaded = false;
    const Url url = sourceURLForEpisode(episode, &downloaded);
    setPlayingEpisode(episode);
    setState(Opening);
    m_mediaAsset = url;
    m_mediaAssetOpen = true;

    // A download plays from its file; everything else must be a web address, so that a feed cannot
    // point the player at a local path or device. Anything else fails like an unreadable file.
    const QString scheme = url.scheme();
    const bool usable = url.isValid() && (downloaded ? scheme == QLatin1String("file") : url.isHttp());
    if (!usable) {
        failOpening(QStringLiteral("no playable URL: %1").arg(url.redactedString()));
        return;
    }

    if (m_initialPlaybackTime == 0 && !exactTime)
        m_initialPlaybackTime = resumePosition(episode);

    m_playerOpen = true;
    m_backend->setVolume(volume());
    m_routing->routePlayerToAudioEndpoint();
    m_backend->open(url, m_initialPlaybackTime);
    m_playbackObserver = m_environment.clock->start(this, 1.0, true, [this] { playbackTick(); });
    m_positionObserver = m_environment.clock->start(this, 30.0, true, [this] { temporarySaveTick(); });
    setState(Opening);
    postUpdate();
}

QString PlaybackManager::describeFailure(const Url& url, const QString& reason) {
    if (url.scheme() == QLatin1String("file"))
        return tr("The episode's file could not be played.");
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return tr("The episode has no address it can be played from.");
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
    m_failureDescription = describeFailure(m_mediaAsset, reason);
    setFailed(true);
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
        if (m_state == Opening)
            becameReady();
        break;
    case MediaBackend::Status::Failed:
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
    if (m_initialPlaybackTime > 0) {
        postUpdate();
        m_tracker->findAndSetCurrentChapter(m_initialPlaybackTime);
        m_initialPlaybackTime = 0;
    } else {
        m_environment.sharing->triggerEvent(PlaybackSharing::StartedPlaying, episode);
    }
    m_positionValid = true;

    setReady(true);
    setState(WaitingToStart);

    const qint64 speed = m_environment.library->feedInteger(episode, PlaybackSettings::kDefaultPlaybackSpeed);
    m_speedControl = int(qBound<qint64>(qint64(-1), speed, qint64(5)));
    Q_EMIT speedControlChanged();
    Q_EMIT durationChanged();
    postUpdate();

    m_tracker->load(m_mediaAsset);
    if (m_playerOpen && m_state == WaitingToStart && m_backend->isPlaybackLikelyToKeepUp())
        play();
}

void PlaybackManager::loadingProgressed(bool rangesChanged) {
    if (!m_playerOpen)
        return;
    if (rangesChanged) {
        Q_EMIT playableDurationChanged();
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
    if (rate > 0 && m_state == WaitingToStart)
        setState(Started);
    // The stop that comes with the end of the item is the end's to handle: an early end
    // leaves the stored position alone.
    if (m_mediaAssetOpen && rate == 0 && m_state == Started && !m_backend->isEndReached())
        saveCurrentPlaybackPosition();
    if (m_ready)
        announcePaused();
}

// ---------------------------------------------------------------------------------------------
// Ticks and saving

void PlaybackManager::playbackTick() {
    if (!m_playerOpen)
        return;
    CDEpisode* episode = m_playingEpisode;
    if (m_positionValid && m_initialPlaybackTime == 0 && episode &&
        m_environment.library->storedDuration(episode) <= 4) {
        const qint64 mediaDuration = wholeSeconds(m_backend->duration());
        if (mediaDuration > 0) {
            m_environment.library->setStoredDuration(episode, mediaDuration);
            m_environment.library->save(false);
        }
    }
    const double rate = m_backend->rate();
    if (rate > 0) {
        const double wanted = rateForSpeedControl(m_speedControl);
        if (wanted > 0 && std::fabs(rate - wanted) > kRateCorrectionThreshold)
            m_backend->setRate(wanted);
        m_tracker->findAndSetCurrentChapter(-1);
        m_tracker->findAndSetCurrentArtwork();
    }
    Q_EMIT timeChanged();
    postUpdate();
}

void PlaybackManager::temporarySaveTick() {
    if (!m_ready || isPaused() || !m_playerOpen || !m_playingEpisode)
        return;
    const QString hash = m_environment.library->objectHash(m_playingEpisode);
    if (hash.isEmpty())
        return;
    TemporaryPlaybackPositions::save(hash, wholeSeconds(m_backend->currentTime()));
}

void PlaybackManager::saveCurrentPlaybackPosition() {
    // Before the item was ready and at its start position, its time says nothing about where
    // the listener is; saving it would overwrite a good position with 0.
    if (!m_playerOpen || !m_playingEpisode || !m_positionValid)
        return;
    const qint64 seconds = wholeSeconds(time());
    m_changingPosition = true;
    m_environment.library->setPosition(m_playingEpisode, seconds);
    m_changingPosition = false;
    m_environment.library->save(true);
    removeTemporarySavePosition(m_playingEpisode);
}

void PlaybackManager::removeTemporarySavePosition(CDEpisode* episode) {
    const QString hash = m_environment.library->objectHash(episode);
    if (hash.isEmpty())
        return;
    TemporaryPlaybackPositions::remove(hash);
}

void PlaybackManager::storedPositionChanged(CDEpisode* episode) {
    if (m_changingPosition || episode != m_playingEpisode || !m_positionValid || !isPaused())
        return;
    seekToTime(double(m_environment.library->storedPosition(episode)));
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
    if (!episode || !playedToEnd) {
        closeAndSaveCurrentPosition(false);
        return;
    }

    m_changingPosition = true;
    m_environment.library->markFinished(episode);
    m_changingPosition = false;
    removeTemporarySavePosition(episode);
    // Played is a change the other devices must learn.
    m_environment.library->save(true);

    if (m_environment.library->feedBool(episode, PlaybackSettings::kAutoDeleteAfterFinishedPlaying) &&
        !m_environment.library->isStarred(episode)) {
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
        m_inTransitionToNextTrack = false;
    } else {
        closeAndSaveCurrentPosition(false);
    }
    m_environment.sharing->triggerEvent(PlaybackSharing::PlayedToEnd, episode);
}

void PlaybackManager::stopTicks() {
    m_environment.clock->stop(m_playbackObserver);
    m_environment.clock->stop(m_positionObserver);
    m_playbackObserver = 0;
    m_positionObserver = 0;
}

void PlaybackManager::closeAndSaveCurrentPosition(bool save) {
    setReady(false);
    stopScrubTimer();
    m_controlStartDate = QDateTime();
    setSeeking(false);
    m_mediaAssetOpen = false;
    m_tracker->forgetPendingLoad(); // a late metadata answer belongs to nothing now

    if (m_playerOpen) {
        if (save)
            saveCurrentPlaybackPosition();
        if (m_backend->rate() > 0)
            m_backend->setRate(0);
        stopTicks();
        m_backend->close();
        m_playerOpen = false;
        m_positionValid = false;
        setReady(false);
        m_tracker->clear();
    }
    if (m_changingEpisode)
        return;
    setState(NotOpened);
    if (m_playingEpisode) {
        setPlayingEpisode(nullptr);
        if (m_session)
            m_session->clear();
        post(PlaybackNotifications::kDidEnd);
    }
}

// ---------------------------------------------------------------------------------------------
// Transport

double PlaybackManager::rateForSpeedControl(int index) {
    switch (index) {
    case 0:
        return 1.0;
    case 1:
        return 1.5;
    case 2:
        return double(0.71f);
    case 3:
        return double(1.2f);
    case 4:
        return 2.0;
    default:
        return 0;
    }
}

void PlaybackManager::play() {
    if (m_lastPauseDate.isValid()) {
        if (PlaybackSettings::replayAfterPause() &&
            secondsBetween(m_lastPauseDate, m_environment.clock->now()) > kReplayAfterPauseSeconds)
            seekToTime(std::max(0.0, wholeTime() - kReplaySeconds));
        m_lastPauseDate = QDateTime();
    }
    const double rate = rateForSpeedControl(m_speedControl);
    if (m_playerOpen && rate > 0)
        m_backend->setRate(rate);
    postUpdate();
}

void PlaybackManager::pause() {
    if (isPaused())
        return;
    if (m_playerOpen)
        m_backend->setRate(0);
    m_lastPauseDate = m_environment.clock->now();
    setState(Started);
    saveCurrentPlaybackPosition();
    postUpdate();
}

void PlaybackManager::playPause() {
    if (isPaused())
        play();
    else
        pause();
}

void PlaybackManager::setSpeedControl(int index) {
    if (index == m_speedControl)
        return;
    m_speedControl = index;
    UserDefaults::standardUserDefaults().setInteger(PlaybackSettings::kDefaultPlaybackSpeed, index);
    const double rate = rateForSpeedControl(index);
    if (m_playerOpen && m_backend->rate() > 0 && rate > 0)
        m_backend->setRate(rate);
    Q_EMIT speedControlChanged();
    postUpdate();
}

void PlaybackManager::updateForSpeedControlSettingsChanged() {
    if (!m_playingEpisode)
        return;
    m_speedControl = int(qBound<qint64>(
        qint64(-1),
        m_environment.library->feedInteger(m_playingEpisode, PlaybackSettings::kDefaultPlaybackSpeed),
        qint64(5)));
    const double rate = rateForSpeedControl(m_speedControl);
    if (m_playerOpen && m_backend->rate() > 0 && rate > 0)
        m_backend->setRate(rate);
}

void PlaybackManager::seekToTime(double seconds, bool defaultTolerance) {
    if (!m_playerOpen || !isFinite(seconds))
        return;
    const double target = std::max(0.0, std::trunc(seconds * 1000.0) / 1000.0);
    m_backend->seek(target, defaultTolerance ? MediaBackend::SeekTolerance::Default
                                             : MediaBackend::SeekTolerance::Precise);
    Q_EMIT didSeek(target);
    postUpdate();
    m_tracker->findAndSetCurrentChapter(target);
    if (isPaused())
        saveCurrentPlaybackPosition();
}

void PlaybackManager::seekToChapter(const PlaybackChapter& chapter) {
    m_tracker->holdChapter(chapter);
    seekToTime(chapter.start, false);
}

double PlaybackManager::position() const {
    if (m_seekingPositionChangeDate.isValid() &&
        secondsBetween(m_seekingPositionChangeDate, m_environment.clock->now()) < 1.0)
        return m_seekingPosition;
    const double length = duration();
    return length > 0 ? time() / length : 0;
}

void PlaybackManager::setPosition(double fraction) {
    if (!isFinite(fraction))
        return;
    fraction = qBound(0.0, fraction, 1.0);
    seekToTime(duration() * fraction);
    m_seekingPosition = fraction;
    m_seekingPositionChangeDate = m_environment.clock->now();
}

double PlaybackManager::playablePosition() const {
    const double length = duration();
    return length > 0 ? playableDuration() / length : 0;
}

void PlaybackManager::seekForward() {
    if (!m_playerOpen)
        return;
    const double period = double(
        m_environment.library->feedInteger(m_playingEpisode, PlaybackSettings::kPlayerSkipForwardPeriod));
    const double length = wholeDuration();
    double target = wholeTime() + period;
    if (length > 0) {
        target = std::min(target, length - 1);
        if (!(target < length))
            return;
    }
    seekToTime(std::max(0.0, target));
}

void PlaybackManager::seekBackward() {
    if (!m_playerOpen)
        return;
    const double current = time();
    if (!(current > 2))
        return;
    const double period =
        double(m_environment.library->feedInteger(m_playingEpisode, PlaybackSettings::kPlayerSkipBackPeriod));
    seekToTime(std::max(0.0, std::trunc(current - period)));
}

void PlaybackManager::rewind30Seconds() {
    if (!m_playerOpen)
        return;
    seekToTime(std::max(0.0, std::trunc(time() - 30)));
}

void PlaybackManager::beginSeeking(int direction) {
    setSeeking(true);
    stopScrubTimer();
    m_controlStartDate = m_environment.clock->now();
    m_controlTimer = m_environment.clock->start(this, 0.5, true, [this, direction] { scrubStep(direction); });
}

void PlaybackManager::scrubStep(int direction) {
    const double held = secondsBetween(m_controlStartDate, m_environment.clock->now());
    const double step = scrubStepForHeldSeconds(held);
    double target = wholeTime() + direction * step;
    target = std::max(0.0, target);
    const double length = wholeDuration();
    if (length > 0)
        target = std::min(target, length);
    seekToTime(target);
}

void PlaybackManager::stopScrubTimer() {
    m_environment.clock->stop(m_controlTimer);
    m_controlTimer = 0;
}

void PlaybackManager::endSeeking() {
    stopScrubTimer();
    m_controlStartDate = QDateTime();
    setSeeking(false);
    if (isPaused())
        saveCurrentPlaybackPosition();
}

// ---------------------------------------------------------------------------------------------
// Chapters and artworks

void PlaybackManager::nextChapter() {
    const int next = currentChapter() + 1;
    if (next >= 0 && next < chapters().size())
        seekToTime(chapters().at(next).start, false);
}

void PlaybackManager::previousChapter() {
    const int current = currentChapter();
    if (current >= 1 && current - 1 < chapters().size())
        seekToTime(chapters().at(current - 1).start, false);
}

bool PlaybackManager::hasPlaylist() const {
    return m_session && m_session->playlist().size() > 1;
}

// ---------------------------------------------------------------------------------------------
// Volume

float PlaybackManager::volume() const {
    return PlaybackSettings::volume();
}

void PlaybackManager::setVolume(float volume) {
    if (!std::isfinite(volume))
        return;
    volume = qBound(0.0f, volume, 1.0f);
    if (volume == this->volume())
        return;
    if (m_playerOpen)
        m_backend->setVolume(volume);
    PlaybackSettings::setVolume(volume);
    Q_EMIT volumeChanged();
}
