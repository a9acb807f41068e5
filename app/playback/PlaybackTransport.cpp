/*
 * Carries out the listener's commands on the open item: starting, stopping, speed, jumps, held
 * scrubbing and volume. Positions and durations are read from the engine, and most jumps go back
 * through the engine's seekToTime, while the seekToTime here drives the media backend and emits
 * didSeek. Times come from the injected clock, which also runs the scrub timer. The backend may be
 * absent, so it is fetched and checked at each use. Rate 0 means stopped to the backend, and no
 * usable speed when it comes from the speed table.
 */
#include "PlaybackTransport.h"

#include "MediaBackend.h"
#include "PlaybackClock.h"
#include "PlaybackLibrary.h"
#include "PlaybackManager.h"
#include "PlaybackSeconds.h"
#include "PlaybackSettings.h"
#include "UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr double kTransportReplayAfterPauseSeconds = 600;
constexpr double kTransportReplaySeconds = 30;

// The scrub step for the time a scrub control has been held.
double transportScrubStepForHeldSeconds(double held) {
    static const double steps[] = {1, 2, 5, 10, 15, 30, 60, 120};
    // Written as a negation so that NaN is caught along with negative times, which a clock set
    // back can produce; neither may reach the array index.
    if (!(held >= 0))
        return steps[0];
    // Each full second held moves one entry on: 3.5 seconds gives index 3, a step of 10, and from
    // 8 seconds on the step is 240.
    const int index = int(std::floor(held));
    return index < int(std::size(steps)) ? steps[index] : 240;
}

} // namespace

PlaybackTransport::PlaybackTransport(PlaybackManager* engine, PlaybackLibrary* library,
                                     std::shared_ptr<PlaybackClock> clock)
    : m_engine(engine), m_library(library), m_clock(std::move(clock)) {}

PlaybackTransport::~PlaybackTransport() {
    // The timer's callback captures this object and the clock is shared, so it can outlive the
    // transport; the timer must stop here.
    stopScrubTimer();
}

// ---------------------------------------------------------------------------------------------
// Play and pause

void PlaybackTransport::play() {
    if (m_lastPauseDate.isValid()) {
        // The pause must exceed 600 seconds. After 601 seconds at position 100.8, the whole time
        // 100 less 30 makes playback resume at 70; near the start it resumes at 0.
        if (PlaybackSettings::replayAfterPause() &&
            PlaybackSeconds::between(m_lastPauseDate, m_clock->now()) > kTransportReplayAfterPauseSeconds)
            m_engine->seekToTime(std::max(0.0, wholeTime() - kTransportReplaySeconds));
        // Each pause counts once: without this, another play call with no new pause would go back
        // again.
        m_lastPauseDate = QDateTime();
    }
    const double rate = wantedRate();
    if (MediaBackend* player = m_engine->player(); player && rate > 0)
        player->setRate(rate);
    Q_EMIT didUpdate();
}

void PlaybackTransport::pause() {
    // Leaving early keeps the date of the first pause, so repeated calls do not shorten the
    // measured pause.
    if (m_engine->isPaused())
        return;
    if (MediaBackend* player = m_engine->player())
        player->setRate(0);
    m_lastPauseDate = m_clock->now();
    Q_EMIT didPause();
    Q_EMIT didUpdate();
}

// ---------------------------------------------------------------------------------------------
// Speeds

double PlaybackTransport::rateForSpeedControl(int index) {
    switch (index) {
    case 0:
        return 1.0;
    case 1:
        return 1.5;
    case 2:
        // The float is widened, so the result differs slightly from the double 0.71; an exact
        // comparison with that literal fails. The same holds for 1.2 below.
        return double(0.71f);
    case 3:
        return double(1.2f);
    case 4:
        return 2.0;
    default:
        return 0;
    }
}

void PlaybackTransport::setSpeedControl(int index) {
    if (index == m_speedControl)
        return;
    m_speedControl = index;
    // The choice goes to the user defaults, not to the episode's feed.
    UserDefaults::standardUserDefaults().setInteger(PlaybackSettings::kDefaultPlaybackSpeed, index);
    const double rate = rateForSpeedControl(index);
    // Only a running player takes the new rate, because setting a positive rate on a paused one
    // would start it; play applies the speed later.
    if (MediaBackend* player = m_engine->player(); player && player->rate() > 0 && rate > 0)
        player->setRate(rate);
    Q_EMIT speedControlChanged();
    Q_EMIT didUpdate();
}

qint64 PlaybackTransport::episodeSpeedSetting() const {
    // Both limits lie outside the speed table, so a stored 9 becomes 5 and gives rate 0, which
    // callers take as no rate to set.
    return qBound<qint64>(
        qint64(-1),
        m_library->feedInteger(m_engine->playingEpisode(), PlaybackSettings::kDefaultPlaybackSpeed),
        qint64(5));
}

void PlaybackTransport::takeSpeedControlOfEpisode() {
    m_speedControl = int(episodeSpeedSetting());
    Q_EMIT speedControlChanged();
}

void PlaybackTransport::updateForSpeedControlSettingsChanged() {
    if (!m_engine->playingEpisode())
        return;
    m_speedControl = int(episodeSpeedSetting());
    const double rate = wantedRate();
    if (MediaBackend* player = m_engine->player(); player && player->rate() > 0 && rate > 0)
        player->setRate(rate);
}

// ---------------------------------------------------------------------------------------------
// Seeking and skipping

double PlaybackTransport::wholeTime() const {
    return double(PlaybackSeconds::whole(m_engine->time()));
}

double PlaybackTransport::wholeDuration() const {
    return double(PlaybackSeconds::whole(m_engine->duration()));
}

void PlaybackTransport::seekToTime(double seconds, bool defaultTolerance) {
    MediaBackend* player = m_engine->player();
    if (!player || !std::isfinite(seconds))
        return;
    // Cuts to whole milliseconds, so 12.3456 becomes 12.345, and didSeek reports this adjusted
    // value rather than the requested one.
    const double target = std::max(0.0, std::trunc(seconds * 1000.0) / 1000.0);
    player->seek(target, defaultTolerance ? MediaBackend::SeekTolerance::Default
                                          : MediaBackend::SeekTolerance::Precise);
    Q_EMIT didSeek(target);
}

double PlaybackTransport::position() const {
    // For one second after setPosition the requested fraction is returned, so a slider does not
    // jump back while the engine's time still catches up with the seek.
    if (m_seekingPositionChangeDate.isValid() &&
        PlaybackSeconds::between(m_seekingPositionChangeDate, m_clock->now()) < 1.0)
        return m_seekingPosition;
    const double length = m_engine->duration();
    return length > 0 ? m_engine->time() / length : 0;
}

void PlaybackTransport::setPosition(double fraction) {
    if (!std::isfinite(fraction))
        return;
    fraction = qBound(0.0, fraction, 1.0);
    m_engine->seekToTime(m_engine->duration() * fraction);
    m_seekingPosition = fraction;
    m_seekingPositionChangeDate = m_clock->now();
}

double PlaybackTransport::playablePosition() const {
    const double length = m_engine->duration();
    return length > 0 ? m_engine->playableDuration() / length : 0;
}

void PlaybackTransport::seekForward() {
    if (!m_engine->player())
        return;
    const double period = double(
        m_library->feedInteger(m_engine->playingEpisode(), PlaybackSettings::kPlayerSkipForwardPeriod));
    const double length = wholeDuration();
    double target = wholeTime() + period;
    if (length > 0) {
        // Stops one second short of the end, so a skip does not finish the episode: at 95 of 100
        // with a period of 30, the target is 99 rather than 125. With an unknown duration (0)
        // there is no upper limit.
        target = std::min(target, length - 1);
        if (!(target < length))
            return;
    }
    m_engine->seekToTime(std::max(0.0, target));
}

void PlaybackTransport::seekBackward() {
    if (!m_engine->player())
        return;
    const double current = m_engine->time();
    // Within the first two seconds a skip back does nothing; later on, a period longer than the
    // time played leads to 0.
    if (!(current > 2))
        return;
    const double period =
        double(m_library->feedInteger(m_engine->playingEpisode(), PlaybackSettings::kPlayerSkipBackPeriod));
    m_engine->seekToTime(std::max(0.0, std::trunc(current - period)));
}

void PlaybackTransport::rewind30Seconds() {
    if (!m_engine->player())
        return;
    m_engine->seekToTime(std::max(0.0, std::trunc(m_engine->time() - 30)));
}

void PlaybackTransport::nextChapter() {
    const int next = m_engine->currentChapter() + 1;
    // On the last chapter nothing happens, since next then equals the size of the list.
    if (next >= 0 && next < m_engine->chapters().size())
        m_engine->seekToTime(m_engine->chapters().at(next).start, false);
}

void PlaybackTransport::previousChapter() {
    const int current = m_engine->currentChapter();
    // Goes to the start of the chapter before, not of the current one, and does nothing in the
    // first.
    if (current >= 1 && current - 1 < m_engine->chapters().size())
        m_engine->seekToTime(m_engine->chapters().at(current - 1).start, false);
}

// ---------------------------------------------------------------------------------------------
// Scrubbing

void PlaybackTransport::setSeeking(bool seeking) {
    if (m_seeking == seeking)
        return;
    m_seeking = seeking;
    Q_EMIT seekingChanged();
}

void PlaybackTransport::beginSeeking(int direction) {
    setSeeking(true);
    // A second begin without an end would otherwise overwrite the handle of a timer still running,
    // which could then no longer be stopped.
    stopScrubTimer();
    m_controlStartDate = m_clock->now();
    m_controlTimer = m_clock->start(this, 0.5, true, [this, direction] { scrubStep(direction); });
}

void PlaybackTransport::scrubStep(int direction) {
    const double held = PlaybackSeconds::between(m_controlStartDate, m_clock->now());
    const double step = transportScrubStepForHeldSeconds(held);
    // The sign of direction sets the way: held for 2.5 seconds at 40, direction 1 leads to 45 and
    // -1 to 35. The step is taken from the current time on each tick, then kept between 0 and the
    // known duration.
    double target = wholeTime() + direction * step;
    target = std::max(0.0, target);
    const double length = wholeDuration();
    if (length > 0)
        target = std::min(target, length);
    m_engine->seekToTime(target);
}

void PlaybackTransport::stopScrubTimer() {
    // Also reached with 0, the value for no timer, so the clock has to accept that handle.
    m_clock->stop(m_controlTimer);
    m_controlTimer = 0;
}

void PlaybackTransport::stopSeeking() {
    stopScrubTimer();
    m_controlStartDate = QDateTime();
    setSeeking(false);
}

void PlaybackTransport::endSeeking() {
    // Seeking is already off when positionSettled goes out, so its receivers see the scrub as
    // finished.
    stopSeeking();
    if (m_engine->isPaused())
        Q_EMIT positionSettled();
}

// ---------------------------------------------------------------------------------------------
// Volume

float PlaybackTransport::volume() const {
    return PlaybackSettings::volume();
}

void PlaybackTransport::setVolume(float volume) {
    if (!std::isfinite(volume))
        return;
    volume = qBound(0.0f, volume, 1.0f);
    // Compared after clamping, so 1.7 counts as unchanged at full volume: nothing is stored and no
    // signal is sent.
    if (volume == this->volume())
        return;
    if (MediaBackend* player = m_engine->player())
        player->setVolume(volume);
    PlaybackSettings::setVolume(volume);
    Q_EMIT volumeChanged();
}
