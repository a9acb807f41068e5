/*
 * Feeds the preview panel with the current artwork, the selected episodes or the selected feeds,
 * in that order of preference. Taking control makes this object the panel's data source, and the
 * panel then asks for a count and for items by index. Both answers test the same conditions in the
 * same order, and a change to one must be made in the other, or the count and the items disagree.
 * Pictures without a file yet are requested through loadPicture(), which refreshes the panel
 * later.
 */
#include "BRWindowPreview.h"

#include "BRWindowController.h"
#include "BRWindowSelection.h"

#include "ArrayController.h"
#include "BRArtworkSource.h"
#include "BRFeedEpisodesViewController.h"
#include "BRListedEpisodesViewController.h"
#include "BRStoredPreviewItems.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "PlaybackManager.h"

namespace {

// The engine's current artwork in the preview panel, under the playing episode's title.
class PlaybackArtworkPreviewItem : public BRPreviewItem {
public:
    // The address and title are taken over at once, so the item keeps no pointer to the episode or
    // the engine.
    PlaybackArtworkPreviewItem(const PlaybackArtwork& artwork, CDEpisode* episode)
        : m_url(artwork.previewItemURL.toQUrl()),
          m_title(episode ? BREpisodePreviewItem(episode).previewItemTitle() : QString()) {}
    // An address that is not a local file is given as an empty one.
    QUrl previewItemURL() const override { return m_url.isLocalFile() ? m_url : QUrl(); }
    QString previewItemTitle() const override { return m_title; }

private:
    QUrl m_url;
    QString m_title;
};

} // namespace

BRWindowPreview::BRWindowPreview(BRWindowController* window) : QObject(window), m_window(window) {}

BRWindowPreview::~BRWindowPreview() {
    // The panel must not keep a controller that is being destroyed; one that has since taken over
    // is left in place.
    if (BRQuickLookPanel::panelController() == this)
        BRQuickLookPanel::setPanelController(nullptr);
}

void BRWindowPreview::beginPreviewPanelControl(BRQuickLookPanel* panel) {
    m_panel = panel;
    panel->setDataSource(this);
}

void BRWindowPreview::endPreviewPanelControl(BRQuickLookPanel* panel) {
    // If the panel already has another data source, that one stays.
    if (panel && panel->dataSource() == this)
        panel->setDataSource(nullptr);
    if (m_panel == panel)
        m_panel = nullptr;
}

void BRWindowPreview::reload() {
    if (m_panel)
        m_panel->reloadData();
}

bool BRWindowPreview::previewsArtwork() const {
    PlaybackManager* engine = m_window->playbackEngine();
    // The index is checked against the list from both sides: with three artworks, 0 to 2 pass,
    // while -1 and 3 mean no artwork to preview.
    if (!engine || engine->artworks().isEmpty() || engine->currentArtwork() < 0 ||
        engine->currentArtwork() >= engine->artworks().size())
        return false;
    const QList<CDEpisode*> selected = m_window->selection()->selectedEpisodes();
    // The first selected episode decides: with the playing episode second in the selection, the
    // selected episodes' own pictures are shown instead of the artwork.
    return selected.isEmpty() || selected.first() == engine->playingEpisode();
}

int BRWindowPreview::numberOfPreviewItems(BRQuickLookPanel*) {
    if (previewsArtwork())
        return 1;
    const QList<CDEpisode*> selected = m_window->selection()->selectedEpisodes();
    // Selected feeds count only when the subscriptions are shown and no episode is selected. With
    // the lists shown, an empty selection gives 0.
    if (!selected.isEmpty() || !m_window->showsSubscriptions())
        return int(selected.size());
    ArrayController* feeds = m_window->feedArrayController();
    return feeds ? int(feeds->selectedObjects().size()) : 0;
}

BRPreviewItemPtr BRWindowPreview::previewItemAtIndex(BRQuickLookPanel*, int index) {
    if (previewsArtwork()) {
        PlaybackManager* engine = m_window->playbackEngine();
        return std::make_shared<PlaybackArtworkPreviewItem>(engine->artworks().at(engine->currentArtwork()),
                                                            engine->playingEpisode());
    }
    const QList<CDEpisode*> selected = m_window->selection()->selectedEpisodes();
    if (!selected.isEmpty() || !m_window->showsSubscriptions()) {
        if (index < 0 || index >= selected.size())
            return {};
        auto item = std::make_shared<BREpisodePreviewItem>(selected.at(index), m_window->ports().artwork);
        loadPicture(item, item->processImageURL());
        return item;
    }
    ArrayController* feeds = m_window->feedArrayController();
    const QList<ManagedObject*> objects = feeds ? feeds->selectedObjects() : QList<ManagedObject*>();
    // An index outside the selection, or an object that is not a feed, ends in an empty item.
    auto* feed = index >= 0 && index < objects.size() ? dynamic_cast<CDFeed*>(objects.at(index)) : nullptr;
    if (!feed)
        return {};
    auto item = std::make_shared<BRFeedPreviewItem>(feed, m_window->ports().artwork);
    loadPicture(item, feed->imageURL());
    return item;
}

// The item is shown at once; its picture, when it is not cached yet, is fetched unscaled and
// shown when it arrives, if the panel still shows that item.
void BRWindowPreview::loadPicture(const BRPreviewItemPtr& item, const Url& imageURL) {
    BRArtworkSource* artwork = m_window->ports().artwork;
    // An item that already has an address needs no request.
    if (!artwork || imageURL.isEmpty() || !item->previewItemURL().isEmpty())
        return;
    QPointer<BRWindowPreview> self(this);
    // The pending request does not keep the item alive: once the panel has let go of it, lock()
    // gives null and the late picture is ignored.
    std::weak_ptr<BRPreviewItem> weakItem = item;
    artwork->addImageRequest(imageURL, 0, false, this, [self, weakItem](const QImage& image) {
        const BRPreviewItemPtr shown = weakItem.lock();
        if (!self || !self->m_panel || image.isNull() || !shown)
            return;
        // The panel shows the cache's file. A picture that came without one (it could not be
        // written, or went while the picture stayed in memory) gives nothing new to show, and a
        // refresh would only ask for it again, and again.
        if (self->m_panel->currentPreviewItem() == shown && !shown->previewItemURL().isEmpty())
            self->m_panel->refreshCurrentPreviewItem();
    });
}
