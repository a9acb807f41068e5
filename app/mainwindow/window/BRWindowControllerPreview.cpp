/*
 * Forwards the quick-look panel's requests for control, item count and items to m_preview, which
 * also receives this controller when control begins or ends.
 */
#include "BRWindowController.h"

#include "BRWindowPreview.h"
#include "PlaybackManager.h"

// An engine set on this controller wins; with m_engine null, the shared manager is looked up
// afresh at each call.
PlaybackManager* BRWindowController::playbackEngine() const {
    return m_engine ? m_engine.data() : PlaybackManager::playbackManager();
}

BRQuickLookPanel* BRWindowController::previewPanel() const {
    return m_preview->panel();
}

void BRWindowController::beginPreviewPanelControl(BRQuickLookPanel* panel) {
    m_preview->beginControl(panel, this);
}

void BRWindowController::endPreviewPanelControl(BRQuickLookPanel* panel) {
    m_preview->endControl(panel, this);
}

int BRWindowController::numberOfPreviewItems(BRQuickLookPanel*) {
    return m_preview->numberOfItems();
}

BRPreviewItemPtr BRWindowController::previewItemAtIndex(BRQuickLookPanel*, int index) {
    return m_preview->itemAtIndex(index);
}
