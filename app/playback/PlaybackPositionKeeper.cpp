/*
 * Works out where an episode opens and writes its position to two places: the library's store and
 * a crash-safe table keyed by the episode's object hash. A table entry outranks the store when
 * reading, so each store write here also removes the entry. The engine supplies the current
 * episode, time and paused state, and positions count as valid only between itemBecameReady() and
 * forgetItem().
 */
#include "PlaybackPositionKeeper.h"

#include "MediaBackend.h"
#include "PlaybackClock.h"
#include "PlaybackLibrary.h"
#include "PlaybackManager.h"
#include "PlaybackSeconds.h"
#include "TemporaryPlaybackPositions.h"

#include <algorithm>
#include <cmath>

PlaybackPositionKeeper::PlaybackPositionKeeper(PlaybackManager* engine,
                                               std::shared_ptr<PlaybackLibrary> library,
                                               std::shared_ptr<PlaybackClock> clock)
    : m_engine(engine), m_library(std::move(library)), m_clock(std::move(clock)) {}

PlaybackPositionKeeper::~PlaybackPositionKeeper() {
    stopSaving();
}

void PlaybackPositionKeeper::observeStoredPositions() {
    m_library->observePositionChanges(this, [this](CDEpisode* episode) { storedPositionChanged(episode); });
}

double PlaybackPositionKeeper::resumePosition(CDEpisode* episode) const {
    const qint64 position = m_library->storedPosition(episode);
    const qint64 duration = m_library->storedDuration(episode);
    double start = 0;
    // With a duration of 600, a stored 594 resumes there, while 595 starts again at 0. An unknown
    // duration of 0 fails both tests, so a stored 40 is kept.
    if (position < duration - 5)
        start = double(position);
    else if (duration > 0)
        start = 0;
    else
        start = double(position);
    const QString hash = m_library->objectHash(episode);
    if (!hash.isEmpty()) {
        // A crash-safe position replaces the result above even within the last five seconds.
        if (const std::optional<double> temporary = TemporaryPlaybackPositions::positionFor(hash))
            start = double(PlaybackSeconds::whole(*temporary));
    }
    return std::max(0.0, start);
}

double PlaybackPositionKeeper::savedPosition(CDEpisode* episode) const {
    const QString hash = m_library->objectHash(episode);
    if (!hash.isEmpty()) {
        if (const std::optional<double> temporary = TemporaryPlaybackPositions::positionFor(hash))
            return std::max(0.0, double(PlaybackSeconds::whole(*temporary)));
    }
    return std::max(0.0, double(m_library->storedPosition(episode)));
}

double PlaybackPositionKeeper::openingTime(CDEpisode* episode, double time, bool exactTime) {
    // Negative, infinite and NaN times become 0 and so count as a request to resume, unless
    // exactTime is set.
    m_startTime = std::isfinite(time) && time > 0 ? time : 0;
    if (m_startTime == 0 && !exactTime)
        m_startTime = resumePosition(episode);
    return m_startTime;
}

void PlaybackPositionKeeper::itemBecameReady() {
    m_startTime = 0;
    m_positionValid = true;
}

void PlaybackPositionKeeper::forgetItem() {
    m_positionValid = false;
}

void PlaybackPositionKeeper::startSaving() {
    m_saveTimer = m_clock->start(this, 30.0, true, [this] { temporarySaveTick(); });
}

void PlaybackPositionKeeper::stopSaving() {
    m_clock->stop(m_saveTimer);
    m_saveTimer = 0;
}

void PlaybackPositionKeeper::temporarySaveTick() {
    MediaBackend* player = m_engine->player();
    CDEpisode* episode = m_engine->playingEpisode();
    // A paused tick must not write: its entry would outrank a position that reaches the store
    // later.
    if (!m_engine->isReady() || m_engine->isPaused() || !player || !episode)
        return;
    const QString hash = m_library->objectHash(episode);
    if (hash.isEmpty())
        return;
    TemporaryPlaybackPositions::save(hash, PlaybackSeconds::whole(player->currentTime()));
}

void PlaybackPositionKeeper::saveCurrentPlaybackPosition() {
    // Before the item was ready and at its start position, its time says nothing about where
    // the listener is; saving it would overwrite a good position with 0.
    CDEpisode* episode = m_engine->playingEpisode();
    if (!m_engine->player() || !episode || !m_positionValid)
        return;
    const qint64 seconds = PlaybackSeconds::whole(m_engine->time());
    // Keeps storedPositionChanged() from treating this write as an outside change and seeking the
    // paused player to the whole second just stored.
    m_changingPosition = true;
    m_library->setPosition(episode, seconds);
    m_changingPosition = false;
    m_library->save(true);
    // Comes after the store's save, so the crash-safe entry is still there if the run ends before
    // that.
    removeTemporarySavePosition(episode);
}

void PlaybackPositionKeeper::markFinished(CDEpisode* episode) {
    m_changingPosition = true;
    m_library->markFinished(episode);
    m_changingPosition = false;
    removeTemporarySavePosition(episode);
}

void PlaybackPositionKeeper::removeTemporarySavePosition(CDEpisode* episode) {
    const QString hash = m_library->objectHash(episode);
    if (hash.isEmpty())
        return;
    TemporaryPlaybackPositions::remove(hash);
}

// Seeks only for the open episode, once its position is valid and while paused; during playback
// the listener's own progress wins.
void PlaybackPositionKeeper::storedPositionChanged(CDEpisode* episode) {
    if (m_changingPosition || episode != m_engine->playingEpisode() || !m_positionValid ||
        !m_engine->isPaused())
        return;
    m_engine->seekToTime(double(m_library->storedPosition(episode)));
}
