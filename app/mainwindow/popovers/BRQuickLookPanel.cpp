/*
 * Runs one shared preview window, made on demand, and hands control of it to the registered
 * controller. Showing the window begins that control; hiding it, destroying it or registering
 * another controller ends it. Items are pulled from the data source by count and index, and each
 * change of index or data ends in the same drawing step, which loads the picture from disk again.
 */
#include "BRQuickLookPanel.h"

#include "Localization.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// Turns null by itself when the panel is destroyed, so the next request makes a new one.
QPointer<BRQuickLookPanel> sharedPanel;
// Not owned. A controller has to be unregistered, by setting null or another one, before it is
// destroyed, because the panel calls it on show, hide and destruction.
BRQuickLookPanelController* gPanelController = nullptr;
} // namespace

void BRQuickLookPanel::setPanelController(BRQuickLookPanelController* controller) {
    if (gPanelController == controller)
        return;
    // A controller that goes gives up the panel it drives.
    if (sharedPanel && sharedPanel->m_controller && sharedPanel->m_controller == gPanelController) {
        sharedPanel->m_controller->endPreviewPanelControl(sharedPanel);
        sharedPanel->m_controller = nullptr;
    }
    gPanelController = controller;
    // A panel that is already open gets no show event, so the new controller takes over here.
    if (sharedPanel && sharedPanel->isVisible() && controller &&
        controller->acceptsPreviewPanelControl(sharedPanel)) {
        sharedPanel->m_controller = controller;
        controller->beginPreviewPanelControl(sharedPanel);
    }
}

BRQuickLookPanelController* BRQuickLookPanel::panelController() {
    return gPanelController;
}

BRQuickLookPanel* BRQuickLookPanel::sharedPreviewPanel() {
    if (!sharedPanel)
        sharedPanel = new BRQuickLookPanel;
    return sharedPanel;
}

bool BRQuickLookPanel::sharedPreviewPanelExists() {
    return !sharedPanel.isNull();
}

void BRQuickLookPanel::toggleSharedPreviewPanel() {
    if (sharedPanel && sharedPanel->isVisible()) {
        sharedPanel->hide();
        return;
    }
    BRQuickLookPanel* panel = sharedPreviewPanel();
    panel->show();
    panel->raise();
    panel->activateWindow();
}

BRQuickLookPanel::BRQuickLookPanel(QWidget* parent)
    : QDialog(parent, Qt::Tool), m_imageLabel(new QLabel(this)), m_titleLabel(new QLabel(this)) {
    setWindowTitle(ls(QStringLiteral("Quick Look")));
    setModal(false);
    m_imageLabel->setAlignment(Qt::AlignCenter);
    m_imageLabel->setMinimumSize(64, 64);
    // Ignored keeps the picture's own size out of the layout. Otherwise the scaled picture would
    // become the label's minimum size and the window could grow but not shrink again.
    m_imageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    // Markup characters in a title are shown as they are.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_imageLabel, 1);
    layout->addWidget(m_titleLabel);
    resize(420, 460);
}

BRQuickLookPanel::~BRQuickLookPanel() {
    // Once this destructor has run, a hide no longer reaches the hideEvent override, so control of
    // a panel destroyed while open ends here.
    if (m_controller)
        m_controller->endPreviewPanelControl(this);
}

void BRQuickLookPanel::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A panel that already has a controller skips this, so a repeated show event does not begin
    // control twice.
    if (!m_controller && gPanelController && gPanelController->acceptsPreviewPanelControl(this)) {
        m_controller = gPanelController;
        m_controller->beginPreviewPanelControl(this);
    }
}

void BRQuickLookPanel::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (BRQuickLookPanelController* controller = m_controller) {
        // Cleared before the call, so that a nested hide or the destructor finds no controller and
        // does not end control a second time.
        m_controller = nullptr;
        controller->endPreviewPanelControl(this);
    }
}

// The source is not owned; null empties the panel.
void BRQuickLookPanel::setDataSource(BRQuickLookPanelDataSource* dataSource) {
    m_dataSource = dataSource;
    reloadData();
}

void BRQuickLookPanel::reloadData() {
    m_itemCount = m_dataSource ? std::max(0, m_dataSource->numberOfPreviewItems(this)) : 0;
    // With index 4 and a list that shrank to 3 items, the index becomes 2. Zero items need their
    // own case because the upper bound would be -1, below the lower one, which std::clamp does not
    // allow.
    m_currentIndex = m_itemCount == 0 ? 0 : std::clamp(m_currentIndex, 0, m_itemCount - 1);
    showCurrentItem();
}

void BRQuickLookPanel::refreshCurrentPreviewItem() {
    showCurrentItem();
}

void BRQuickLookPanel::setCurrentPreviewItemIndex(int index) {
    if (m_itemCount == 0)
        return;
    // Stepping stops at both ends and does not wrap: Left on the first item asks for -1 and stays
    // at 0.
    m_currentIndex = std::clamp(index, 0, m_itemCount - 1);
    showCurrentItem();
}

void BRQuickLookPanel::showCurrentItem() {
    m_currentItem = m_itemCount > 0 && m_dataSource ? m_dataSource->previewItemAtIndex(this, m_currentIndex)
                                                    : BRPreviewItemPtr();
    // Emptied first, so that an item without a usable file shows a blank label and not the
    // previous picture.
    m_picture = QPixmap();
    QString title;
    if (m_currentItem) {
        title = m_currentItem->previewItemTitle();
        // Only local picture files are shown; an item whose picture is not cached has none.
        const QUrl url = m_currentItem->previewItemURL();
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
            m_picture.load(url.toLocalFile());
    }
    m_titleLabel->setText(title);
    m_imageLabel->setPixmap(m_picture.isNull() ? QPixmap()
                                               : m_picture.scaled(m_imageLabel->size(), Qt::KeepAspectRatio,
                                                                  Qt::SmoothTransformation));
}

void BRQuickLookPanel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        setCurrentPreviewItemIndex(m_currentIndex - 1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        setCurrentPreviewItemIndex(m_currentIndex + 1);
        return;
    case Qt::Key_Space:
        hide();
        return;
    default:
        // Escape arrives here and closes the panel through QDialog.
        QDialog::keyPressEvent(event);
    }
}

void BRQuickLookPanel::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Scales from the full picture kept in the field; scaling the label's pixmap again and again
    // would lose detail.
    if (!m_picture.isNull())
        m_imageLabel->setPixmap(
            m_picture.scaled(m_imageLabel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
