/*
 * Makes the player view on the first call of view() and passes on its episode request. The layout
 * choice is kept here, so it can be set before the view exists.
 */
#include "BRWindowPlayerViewController.h"

#include "AudioSession.h"
#include "BRPlayerArtwork.h"
#include "BRPlayerContentViewController.h"
#include "BRWindowPlayerView.h"
#include "PlaybackManager.h"

BRWindowPlayerViewController::BRWindowPlayerViewController(PlaybackManager* engine, AudioSession* session,
                                                           BRArtworkSource* artwork, QObject* parent)
    : QObject(parent), m_engine(engine), m_session(session), m_artwork(artwork) {}

BRWindowPlayerViewController::~BRWindowPlayerViewController() {
    // A parent widget deletes the view itself, so only an unplaced one is deleted here; the
    // QPointer is null if the view has already gone.
    if (m_view && !m_view->parentWidget())
        delete m_view;
}

BRWindowPlayerView* BRWindowPlayerViewController::view() {
    if (!m_view) {
        auto* view = new BRWindowPlayerView(m_engine, m_session);
        view->setShowsMinimal(m_showsMinimal);
        connect(view, &BRWindowPlayerView::showCurrentEpisodeRequested, this,
                &BRWindowPlayerViewController::showCurrentEpisodeRequested);
        view->setArtworkRequester(BRPlayerArtwork::cacheRequester(m_artwork));
        m_view = view;
    }
    return static_cast<BRWindowPlayerView*>(m_view.data());
}

void BRWindowPlayerViewController::setShowsMinimal(bool minimal) {
    if (minimal == m_showsMinimal)
        return;
    m_showsMinimal = minimal;
    // Tested first because view() would make the view; one made later picks up m_showsMinimal
    // there.
    if (m_view)
        view()->setShowsMinimal(minimal);
    Q_EMIT showsMinimalChanged(minimal);
}
