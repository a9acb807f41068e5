/*
 * Presents the shared playback engine to the window as a playback source. State is read from the
 * engine on each call and its change signals are passed on as this object's own, so nothing is
 * cached here. The one thing it owns is the player view, created and attached to the engine's
 * media backend in the constructor.
 */
#include "BREnginePlaybackSource.h"

#include "PlaybackManager.h"
#include "PlayerView.h"

namespace {
PlaybackManager* engine() {
    return PlaybackManager::playbackManager();
}
} // namespace

BREnginePlaybackSource::BREnginePlaybackSource(QObject* parent) : BRWindowPlaybackSource(parent) {
    // The picture's renderer attaches to the media engine before any video item opens.
    m_view = new PlayerView();
    updatePlayer();
    connect(engine(), &PlaybackManager::pausedChanged, this, &BRWindowPlaybackSource::pausedChanged);
    connect(engine(), &PlaybackManager::readyChanged, this, &BRWindowPlaybackSource::readyChanged);
    connect(engine(), &PlaybackManager::movingVideoChanged, this,
            &BRWindowPlaybackSource::movingVideoChanged);
}

BREnginePlaybackSource::~BREnginePlaybackSource() {
    // The view may have been deleted already, for instance by a parent widget; the QPointer is
    // then null and the delete does nothing.
    delete m_view;
}

bool BREnginePlaybackSource::isReady() const {
    return engine()->isReady();
}

bool BREnginePlaybackSource::isPaused() const {
    return engine()->isPaused();
}

bool BREnginePlaybackSource::hasMovingVideo() const {
    return engine()->isMovingVideo();
}

QWidget* BREnginePlaybackSource::playerView() {
    return m_view;
}

void BREnginePlaybackSource::pause() {
    engine()->pause();
}

void BREnginePlaybackSource::updatePlayer() {
    if (m_view)
        m_view->setPlayer(engine()->mediaBackend());
}
