#pragma once

#include "BRPreviewItem.h"

#include <QDialog>
#include <QPointer>

class BRQuickLookPanel;
class QLabel;

// Where the panel gets its items: the controller that drives it (the main window controller).
class BRQuickLookPanelDataSource {
public:
    virtual ~BRQuickLookPanelDataSource() = default;
    virtual int numberOfPreviewItems(BRQuickLookPanel* panel) = 0;
    virtual BRPreviewItemPtr previewItemAtIndex(BRQuickLookPanel* panel, int index) = 0;
};

// What drives the panel while it shows: the main window controller takes control when the
// panel opens (it becomes the data source) and gives it back when the panel closes.
class BRQuickLookPanelController : public BRQuickLookPanelDataSource {
public:
    virtual bool acceptsPreviewPanelControl(BRQuickLookPanel* panel) {
        Q_UNUSED(panel);
        return true;
    }
    virtual void beginPreviewPanelControl(BRQuickLookPanel* panel) = 0;
    virtual void endPreviewPanelControl(BRQuickLookPanel* panel) = 0;
};

// The preview panel: one floating window that shows the picture and title of one item of its
// data source at a time; the arrow keys step through the items and Escape or Space closes it.
class BRQuickLookPanel : public QDialog {
    Q_OBJECT
public:
    // The one panel, made on first use.
    static BRQuickLookPanel* sharedPreviewPanel();
    static bool sharedPreviewPanelExists();
    // The Quick Look command and the show notes' artwork button: orders the shared panel out when
    // it shows, else brings it to the front as the key window.
    static void toggleSharedPreviewPanel();

    // The controller that takes control of a panel when it opens (none: nobody).
    static void setPanelController(BRQuickLookPanelController* controller);
    static BRQuickLookPanelController* panelController();

    explicit BRQuickLookPanel(QWidget* parent = nullptr);
    ~BRQuickLookPanel() override;

    BRQuickLookPanelDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(BRQuickLookPanelDataSource* dataSource);

    // Asks the data source again, keeping the current index where it still exists.
    void reloadData();
    // Shows the current item again (its picture may have arrived since).
    void refreshCurrentPreviewItem();

    int currentPreviewItemIndex() const { return m_currentIndex; }
    void setCurrentPreviewItemIndex(int index);
    BRPreviewItemPtr currentPreviewItem() const { return m_currentItem; }

    QLabel* imageLabel() const { return m_imageLabel; }
    QLabel* titleLabel() const { return m_titleLabel; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showCurrentItem();

    BRQuickLookPanelDataSource* m_dataSource = nullptr;
    BRQuickLookPanelController* m_controller = nullptr;
    int m_itemCount = 0;
    int m_currentIndex = 0;
    BRPreviewItemPtr m_currentItem;
    QPixmap m_picture;
    QLabel* m_imageLabel;
    QLabel* m_titleLabel;
};
