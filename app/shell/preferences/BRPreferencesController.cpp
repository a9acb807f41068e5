/*
 * Runs the preferences window and the base of its panes. Each pane brings a checkable action,
 * which the window puts in its toolbar and in an exclusive group. A triggered action goes to
 * selectToolbarItem, which finds the pane and passes its view to setPreferencesView; that hides
 * the others, measures the new height and either sets it at once or animates to it. The
 * animation's handler relies on m_topLeft, which is recorded just before each start.
 */
#include "BRPreferencesController.h"

#include "BRGeneralPreferencesController.h"
#include "BRPlaybackPreferencesController.h"
#include "BRSharingManager.h"
#include "BRSharingPreferencesController.h"
#include "BRStoragePreferencesController.h"
#include "BRSyncPreferencesController.h"

#include "Localization.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

// The image name becomes a resource path, so "SWGeneral" loads ":/images/SWGeneral.png". The
// action is a child of the pane and lives as long as it does. It must be checkable for the toolbar
// to show which pane is selected.
BRPreferencesPane::BRPreferencesPane(const QString& identifier, const QString& label, const QString& image,
                                     QWidget* parent)
    : QWidget(parent), m_identifier(identifier) {
    m_item = new QAction(QIcon(QStringLiteral(":/images/%1.png").arg(image)), ls(label), this);
    m_item->setObjectName(identifier);
    m_item->setCheckable(true);
}

// Turns a plain widget into a pane. The layout makes the content a child of the pane, and the zero
// margins leave spacing to the content. The pane has no parent until a window takes it.
BRPreferencesPane* BRPreferencesPane::wrapping(const QString& identifier, const QString& label,
                                               const QString& image, QWidget* content) {
    auto* pane = new BRPreferencesPane(identifier, label, image);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return pane;
}

BRPreferencesController::BRPreferencesController(QList<BRPreferencesPane*> panes, QWidget* parent)
    : QMainWindow(parent), m_panes(std::move(panes)) {
    setObjectName(QStringLiteral("PreferencesWindow"));
    setWindowTitle(ls(QStringLiteral("Preferences")));
    m_toolbar = new QToolBar(this);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));
    // Disabling this action, together with the context menu policy below, keeps the user from
    // hiding the toolbar, which is the way to switch panes.
    m_toolbar->toggleViewAction()->setEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_group = new QActionGroup(this);
    m_group->setExclusive(true);
    m_content = new QWidget(this);
    setCentralWidget(m_content);
    // Wide enough for the widest pane; every pane takes this width.
    int width = 0;
    for (BRPreferencesPane* pane : m_panes) {
        // Reparenting hands ownership of the pane to the window, so a pane can't be shared between
        // two windows.
        pane->setParent(m_content);
        pane->hide();
        width = std::max(width, pane->sizeHint().width());
        QAction* item = pane->toolbarItem();
        m_group->addAction(item);
        m_toolbar->addAction(item);
        // QAction::triggered comes from a click or trigger(), not from setChecked, so
        // selectToolbarItem can check the item without calling itself again.
        connect(item, &QAction::triggered, this, [this, item] { selectToolbarItem(item); });
    }
    // The toolbar and a floor of 480 count as well: panes of 420 and 510 with a toolbar of 390
    // give 510, while panes of 300 would give 480.
    width = std::max({width, m_toolbar->sizeHint().width(), 480});
    m_resize = new QVariantAnimation(this);
    m_resize->setDuration(200);
    m_resize->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_resize, &QVariantAnimation::valueChanged, this, [this](const QVariant& height) {
        // Fixing the size at each step keeps the user from resizing the window. The move
        // afterwards restores the top edge in case the resize shifted the window.
        setFixedSize(this->width(), height.toInt());
        if (pos() != m_topLeft)
            move(m_topLeft);
    });
    // A provisional height, so that the first setPreferencesView has a real window size to measure
    // from; it then sets the pane's own height.
    resize(width, m_toolbar->sizeHint().height() + 100);
    // The first display shows the first pane (General) with its item selected.
    if (!m_panes.isEmpty()) {
        // Checking the item alone shows nothing, since it doesn't emit triggered, hence the direct
        // call that follows.
        m_panes.first()->toolbarItem()->setChecked(true);
        selectToolbarItem(m_panes.first()->toolbarItem());
    }
}

QList<BRPreferencesPane*> BRPreferencesController::standardPanes(CloudAccountService* cloud) {
    // The sharing host's own pane shows its services, between Storage and Sync.
    auto* sharing = BRPreferencesPane::wrapping(
        BRSharingPreferencesController::toolbarItemIdentifier(), QStringLiteral("Sharing"),
        BRSharingPreferencesController::toolbarItemImage(),
        new BRSharingPreferencesController(BRSharingManager::sharedManager()));
    return {new BRGeneralPreferencesController, new BRPlaybackPreferencesController,
            new BRStoragePreferencesController, sharing, new BRSyncPreferencesController(cloud)};
}

// Makes a new window with new panes at each call, and the Sync pane gets no cloud service. The
// window has no parent, so the caller has to manage its lifetime.
BRPreferencesController* BRPreferencesController::preferencesController() {
    return new BRPreferencesController(standardPanes());
}

// Answers null when no pane has the identifier.
BRPreferencesPane* BRPreferencesController::paneWithIdentifier(const QString& identifier) const {
    for (BRPreferencesPane* pane : m_panes)
        if (pane->identifier() == identifier)
            return pane;
    return nullptr;
}

QStringList BRPreferencesController::toolbarItemIdentifiers() const {
    QStringList identifiers;
    for (BRPreferencesPane* pane : m_panes)
        identifiers << pane->identifier();
    return identifiers;
}

// An action that belongs to none of the panes changes nothing. Checking the item here keeps the
// toolbar right when the call comes from code, and the exclusive group unchecks the previous one.
void BRPreferencesController::selectToolbarItem(QAction* item) {
    for (BRPreferencesPane* pane : m_panes) {
        if (pane->toolbarItem() != item)
            continue;
        item->setChecked(true);
        m_selected = pane;
        setPreferencesView(pane->view());
        // A pane's texts are translated each time it is shown.
        localize(pane->view());
        return;
    }
}

void BRPreferencesController::setPreferencesView(QWidget* view) {
    for (BRPreferencesPane* pane : m_panes)
        if (pane->view() != view)
            pane->hide();
    // Pending layout work must be done first, or the content's height would be out of date and the
    // chrome below would come out wrong.
    if (layout())
        layout()->activate();
    // The window's height is its chrome plus the pane's; its top edge and width stay.
    const int chrome = height() - m_content->height();
    const int paneHeight = view->sizeHint().height();
    const int width = geometry().width();
    view->setGeometry(QRect(0, 0, width, paneHeight));
    view->show();
    // A switch during a running animation must end it, or it would go on towards the previous
    // pane's height.
    m_resize->stop();
    // A hidden window has nothing to animate. For example, height 500 with content 420 makes the
    // chrome 80, and a pane of 300 sets the window to 380.
    if (!isVisible()) {
        setFixedSize(width, chrome + paneHeight);
        return;
    }
    // The window grows or shrinks at the bottom, the new pane already in place at the top.
    m_topLeft = pos();
    // Starting from the present height lets a switch made in mid-animation carry on from where the
    // window is, without a jump.
    m_resize->setStartValue(height());
    m_resize->setEndValue(chrome + paneHeight);
    m_resize->start();
}

bool BRPreferencesController::isResizing() const {
    return m_resize->state() == QAbstractAnimation::Running;
}

// QWidget::show isn't virtual, so the placing happens only when this is called through this type.
// A missing provider, window or screen falls back to the primary screen.
void BRPreferencesController::show() {
    QWidget* main = m_mainWindow ? m_mainWindow() : nullptr;
    QScreen* screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    const QSize size = frameGeometry().size();
    // Centred across; a quarter of the free height above the window, three quarters below.
    const int x = free.x() + int((free.width() - size.width()) * 0.5);
    // With a free height of 1040 and a window of 400, 640 remain: 160 go above and 480 below.
    const int y = free.y() + int((free.height() - size.height()) * 0.25);
    move(x, y);
    QMainWindow::show();
    raise();
    activateWindow();
}
