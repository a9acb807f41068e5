/*
 * Swaps the split view for a black area holding the engine's player view while moving video plays,
 * and swaps back once the engine is not ready or has no moving video. The engine's three change
 * signals run update(), which decides, and show() does the exchange. build() has to come first, as
 * it supplies the views that show() works on. m_showing records which side is up and keeps an
 * exchange from running twice.
 */
#include "BRWindowVideo.h"

#include "BRMainSplitView.h"
#include "BRWindowContentView.h"
#include "BRWindowPlaybackSource.h"

#include "MainThread.h"

#include <QToolButton>

BRWindowVideo::BRWindowVideo(QObject* parent) : QObject(parent) {}

BRWindowVideo::~BRWindowVideo() {
    // Outside the window the frame view has no parent to delete it, so it is deleted here.
    if (m_frameView && !m_frameView->parentWidget())
        delete m_frameView;
}

void BRWindowVideo::build(BRWindowContentView* contentView, BRMainSplitView* splitView) {
    m_contentView = contentView;
    m_splitView = splitView;
    m_frameView = new QWidget;
    m_frameView->setObjectName(QStringLiteral("videoFrameView"));
    m_frameView->setStyleSheet(QStringLiteral("#videoFrameView { background: black; }"));
    m_hideButton = new QToolButton(m_frameView);
    m_hideButton->setObjectName(QStringLiteral("videoHideButton"));
    m_hideButton->setText(QStringLiteral("\u2715"));
    m_hideButton->setToolTip(tr("Hide Video"));
    m_hideButton->setGeometry(8, 8, 24, 24);
    connect(m_hideButton, &QToolButton::clicked, this, [this] { hide(); });
    // Without a source set beforehand no engine signal is connected, and setting one later does
    // not connect it.
    if (!m_playback)
        return;
    connect(m_playback, &BRWindowPlaybackSource::pausedChanged, this, [this] {
        // Runs before the visibility test, so with a ready engine the area is already in place
        // when the window is asked for.
        update();
        if (m_playback && !m_playback->isPaused() && m_playback->hasMovingVideo() &&
            !m_contentView->window()->isVisible())
            Q_EMIT windowWanted();
    });
    connect(m_playback, &BRWindowPlaybackSource::movingVideoChanged, this, [this] { update(); });
    connect(m_playback, &BRWindowPlaybackSource::readyChanged, this, [this] { update(); });
}

void BRWindowVideo::layout(const QRect& splitFrame) {
    if (!m_showing)
        return;
    m_frameView->setGeometry(splitFrame);
    // One row less than the area: a height of 600 gives the player view 599, leaving the bottom
    // row black.
    if (m_playback && m_playback->playerView())
        m_playback->playerView()->setGeometry(0, 0, splitFrame.width(), splitFrame.height() - 1);
}

void BRWindowVideo::pauseMovingVideo() {
    if (m_playback && !m_playback->isPaused() && m_playback->hasMovingVideo())
        m_playback->pause();
}

void BRWindowVideo::update() {
    if (!m_playback)
        return;
    // Starting needs unpaused playback, but the ending test below ignores pausing, so a paused
    // video stays on screen.
    if (m_playback->isReady() && !m_playback->isPaused() && m_playback->hasMovingVideo() && !m_showing)
        show(true);
    else if (m_showing && (!m_playback->isReady() || !m_playback->hasMovingVideo()))
        show(false);
}

void BRWindowVideo::show(bool show) {
    if (show == m_showing)
        return;
    if (show) {
        m_splitView->hide();
        // setParent() hides a widget and moves it to the origin, so the geometry and show() must
        // come after it.
        m_frameView->setParent(m_contentView);
        m_frameView->setGeometry(m_splitView->geometry());
        m_frameView->show();
        if (QWidget* playerView = m_playback ? m_playback->playerView() : nullptr) {
            playerView->setGeometry(0, 0, m_splitView->width(), m_splitView->height() - 1);
            if (playerView->parentWidget() != m_frameView) {
                playerView->setParent(m_frameView);
                // A newly adopted child lies on top of its siblings and would cover the hide
                // button.
                playerView->stackUnder(m_hideButton);
            }
            playerView->show();
        }
        m_showing = true;
        m_contentView->setShowsVideo(true);
    } else {
        m_splitView->show();
        if (QWidget* playerView = m_playback ? m_playback->playerView() : nullptr) {
            // Only a player view still inside this area is taken out; one that has been moved to
            // another parent is left alone.
            if (playerView->parentWidget() == m_frameView) {
                playerView->hide();
                // The view belongs to the playback source's side; left as a child, it would be
                // destroyed along with the frame view.
                playerView->setParent(nullptr);
            }
        }
        m_frameView->hide();
        m_frameView->setParent(nullptr);
        m_showing = false;
        m_contentView->setShowsVideo(false);
    }
    Q_EMIT showingChanged(m_showing);
}

void BRWindowVideo::hide() {
    if (m_playback)
        m_playback->pause();
    // Pausing alone does not end the area, so show() is called directly. If the area has gone by
    // then, that call does nothing.
    runAfter(this, 0.1, [this] { show(false); });
}
