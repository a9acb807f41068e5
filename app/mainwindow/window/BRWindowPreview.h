#pragma once

#include "BRQuickLookPanel.h"

#include <QObject>
#include <QPointer>

class BRWindowController;
class PlaybackManager;
class Url;

// What the preview panel shows for the main window, while the window drives it: the playing
// episode's artwork, else the selected episodes' (or the selected feeds') pictures.
class BRWindowPreview : public QObject {
    Q_OBJECT
public:
    explicit BRWindowPreview(BRWindowController* window);

    BRQuickLookPanel* panel() const { return m_panel; }
    // The panel takes its items from the data source while it is controlled.
    void beginControl(BRQuickLookPanel* panel, BRQuickLookPanelDataSource* dataSource);
    void endControl(BRQuickLookPanel* panel, BRQuickLookPanelDataSource* dataSource);
    int numberOfItems() const;
    BRPreviewItemPtr itemAtIndex(int index);
    // Reloads the controlled panel, if any.
    void reload();

private:
    bool previewsArtwork() const;
    void loadPicture(const BRPreviewItemPtr& item, const Url& imageURL);

    BRWindowController* m_window;
    QPointer<BRQuickLookPanel> m_panel;
};
