#include "BRWindowPlayerViewController.h"

#include "AudioSession.h"
#include "BRArtworkSource.h"
#include "BRPlayerContentViewController.h"
#include "BRWindowPlayerView.h"
#include "PlaybackManager.h"

BRWindowPlayerViewController::BRWindowPlayerViewController(PlaybackManager* engine, AudioSession* session,
                                                           BRArtworkSource* artwork, QObject* parent)
    : QObject(parent), m_engine(engine), m_session(session), m_artwork(artwork) {}

BRWindowPlayerViewController::~BRWindowPlayerViewController() {
    if (m_view && !m_view->parentWidget())
        delete m_view;
}

BRWindowPlayerView* BRWindowPlayerViewController::view() {
    if (!m_view) {
        auto* view = new BRWindowPlayerView(m_engine, m_session);
        view->setShowsMinimal(m_showsMinimal);
        connect(view, &BRWindowPlayerView::showCurrentEpisodeRequested, this, [this] {
            if (m_showCurrentEpisode)
                m_showCurrentEpisode();
        });
        // The player's picture from the artwork cache: at once when it is on hand, else fetched.
        view->setArtworkRequester([artwork = m_artwork](const Url& url, int size, const void* sender,
                                                        std::function<void(const QImage&)> done) {
            if (!artwork)
                return;
            const QImage local = artwork->localImageForImageURL(url, size, false);
            if (!local.isNull()) {
                done(local);
                return;
            }
            artwork->cancelImageCacheOperationsWithSender(sender);
            artwork->addImageRequest(url, size, false, sender, std::move(done));
        });
        m_view = view;
    }
    return static_cast<BRWindowPlayerView*>(m_view.data());
}

void BRWindowPlayerViewController::setShowsMinimal(bool minimal) {
    if (minimal == m_showsMinimal)
        return;
    m_showsMinimal = minimal;
    if (m_view)
        view()->setShowsMinimal(minimal);
    Q_EMIT showsMinimalChanged(minimal);
}

void BRWindowPlayerViewController::setShowCurrentEpisodeHandler(std::function<void()> handler) {
    m_showCurrentEpisode = std::move(handler);
}
