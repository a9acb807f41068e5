#pragma once

#include "BRQuickLookPanel.h"

#include <QObject>
#include <QPointer>

class BRWindowController;
class PlaybackManager;
class Url;

// What the preview panel shows for the main window, while the window drives it: the playing
// episode's artwork, else the selected episodes' (or the selected feeds') pictures; reloaded when
// the selection or the engine's artwork changes.
class BRWindowPreview : public QObject, public BRQuickLookPanelController {
    Q_OBJECT
public:
    explicit BRWindowPreview(BRWindowController* window);
    ~BRWindowPreview() override;

    // The panel while this drives it; it takes its items from here.
    BRQuickLookPanel* previewPanel() const { return m_panel; }
    void beginPreviewPanelControl(BRQuickLookPanel* panel) override;
    void endPreviewPanelControl(BRQuickLookPanel* panel) override;
    int numberOfPreviewItems(BRQuickLookPanel* panel) override;
    BRPreviewItemPtr previewItemAtIndex(BRQuickLookPanel* panel, int index) override;
    // Reloads the controlled panel, if any.
    void reload();

private:
    bool previewsArtwork() const;
    void loadPicture(const BRPreviewItemPtr& item, const Url& imageURL);

    BRWindowController* m_window;
    QPointer<BRQuickLookPanel> m_panel;
};
