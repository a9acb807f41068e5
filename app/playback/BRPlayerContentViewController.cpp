/*
 * Builds the player's side panel on first use and keeps one list at a time under the tab strip. A
 * tab click goes from the strip's signal to selectItem, which detaches the old list, shows the new
 * one and stores the tab's identifier in the user defaults; restoreSelection reads it back when a
 * panel is built, with Up Next shown if nothing is stored. The accessors for the widgets build the
 * view, while those for lists, items and selection return null or empty until then.
 */
#include "BRPlayerContentViewController.h"

#include "BRPlayerBookmarksViewController.h"
#include "BRPlayerChaptersViewController.h"
#include "BRPlayerContentTabControl.h"
#include "BRPlayerContentTabItem.h"
#include "BRPlayerContentTableCornerView.h"
#include "BRPlayerUpNextViewController.h"
#include "Localization.h"
#include "UserDefaults.h"

#include <QEvent>
#include <QWidget>

const QString BRPlayerContentViewController::kSelectedTabKey =
    QStringLiteral("PlayerSelectedContentTabIdentifier");

namespace {

// Lays the panel out again whenever its view changes size.
class LayoutOnResize : public QObject {
public:
    LayoutOnResize(BRPlayerContentViewController* controller, QObject* parent)
        : QObject(parent), m_controller(controller) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            m_controller->layoutSubviews();
        // False lets the view handle the resize itself as well.
        return false;
    }

private:
    BRPlayerContentViewController* m_controller;
};

} // namespace

BRPlayerContentViewController::BRPlayerContentViewController(PlaybackManager* engine, AudioSession* session,
                                                             QObject* parent)
    : QObject(parent), m_engine(engine), m_session(session) {}

BRPlayerContentViewController::~BRPlayerContentViewController() {
    // A view placed in a parent widget belongs to that parent; only a loose one is deleted here.
    if (m_view && !m_view->parentWidget())
        delete m_view;
}

QWidget* BRPlayerContentViewController::view() {
    if (!m_view)
        buildView();
    return m_view;
}

BRPlayerContentTabControl* BRPlayerContentViewController::tabControl() {
    view();
    return m_tabControl;
}

QWidget* BRPlayerContentViewController::contentView() {
    view();
    return m_contentView;
}

BRPlayerContentTableCornerView* BRPlayerContentViewController::bezelView() {
    view();
    return m_bezelView;
}

void BRPlayerContentViewController::buildView() {
    m_view = new QWidget;
    m_view->resize(400, 300);
    m_contentView = new QWidget(m_view);
    m_tabControl = new BRPlayerContentTabControl(m_view);
    m_bezelView = new BRPlayerContentTableCornerView(m_view);
    // Read only here, so hiding the bezel has to be asked for before the view is built.
    if (m_hidesBezel)
        m_bezelView->hide();

    m_chapters = new BRPlayerChaptersViewController(m_engine, m_session, this);
    m_upNext = new BRPlayerUpNextViewController(m_session, nullptr, this);
    m_bookmarks = new BRPlayerBookmarksViewController(m_session, this);
    for (BRPlayerListViewController* list : {static_cast<BRPlayerListViewController*>(m_chapters),
                                             static_cast<BRPlayerListViewController*>(m_upNext),
                                             static_cast<BRPlayerListViewController*>(m_bookmarks)})
        list->setHudStyle(m_hudStyle);

    m_items = {
        new BRPlayerContentTabItem(QStringLiteral("chapters"), ls(QStringLiteral("Chapters")), m_chapters,
                                   this),
        new BRPlayerContentTabItem(QStringLiteral("bookmarks"), ls(QStringLiteral("Bookmarks")), m_bookmarks,
                                   this),
        new BRPlayerContentTabItem(QStringLiteral("upnext"), ls(QStringLiteral("Up Next")), m_upNext, this)};
    m_tabControl->setItems(m_items);
    restoreSelection();
    connect(m_tabControl, &BRPlayerContentTabControl::didSelectItem, this,
            [this](BRPlayerContentTabItem* item) { selectItem(item); });
    // The strip needs its style before it is first shown, since it picks the glow's image then and
    // keeps it.
    m_tabControl->setHudStyle(m_hudStyle);
    m_bezelView->setHudStyle(m_hudStyle);
    m_view->installEventFilter(new LayoutOnResize(this, m_view));
    layoutSubviews();
}

void BRPlayerContentViewController::show(BRPlayerListViewController* controller) {
    QWidget* list = controller->view();
    list->setParent(m_contentView);
    list->setGeometry(m_contentView->rect());
    // setParent hides a widget, so the list has to be shown again.
    list->show();
    m_selected = controller;
}

void BRPlayerContentViewController::restoreSelection() {
    const QVariant stored = UserDefaults::standardUserDefaults().objectForKey(kSelectedTabKey);
    if (!stored.isValid() || stored.toString().isEmpty()) {
        show(m_upNext);
        return;
    }
    const QString identifier = stored.toString();
    for (BRPlayerContentTabItem* item : m_items) {
        if (item->identifier() == identifier) {
            // The strip has not been shown yet, so states are set on the items directly: no cell
            // or glow exists to move.
            item->setState(BRPlayerContentTabItem::On);
            show(item->viewController());
        } else {
            item->setState(BRPlayerContentTabItem::Off);
            if (item->viewController()->view()->parentWidget())
                item->viewController()->view()->setParent(nullptr);
        }
    }
}

void BRPlayerContentViewController::selectItem(BRPlayerContentTabItem* item) {
    // Only the chosen list may stay a child of the content view; the old one is detached, not
    // deleted, and comes back when its tab is chosen.
    if (m_selected && m_selected->view()->parentWidget()) {
        m_selected->view()->hide();
        m_selected->view()->setParent(nullptr);
    }
    m_selected = nullptr;
    if (item && item->viewController())
        show(item->viewController());
    // Relies on the strip having set the states already: a click on Bookmarks turns that item on
    // first, so "bookmarks" is stored here.
    for (BRPlayerContentTabItem* each : m_items) {
        if (each->state() == BRPlayerContentTabItem::On)
            UserDefaults::standardUserDefaults().setObject(kSelectedTabKey, each->identifier());
    }
}

void BRPlayerContentViewController::selectTabItemWithViewController(BRPlayerListViewController* controller) {
    // Builds the items, without which there would be nothing to search.
    view();
    for (BRPlayerContentTabItem* item : m_items) {
        if (item->viewController() == controller) {
            // The strip moves its mark without a signal, so the list is swapped by the next call,
            // which needs the new states. A controller that matches no tab changes nothing.
            m_tabControl->selectItem(item);
            selectItem(item);
            return;
        }
    }
}

void BRPlayerContentViewController::setHudStyle(bool hud) {
    if (hud == m_hudStyle)
        return;
    m_hudStyle = hud;
    // Before the view exists the style is only remembered; buildView hands it on.
    if (!m_view)
        return;
    m_chapters->setHudStyle(hud);
    m_upNext->setHudStyle(hud);
    m_bookmarks->setHudStyle(hud);
    m_tabControl->setHudStyle(hud);
    m_bezelView->setHudStyle(hud);
}

void BRPlayerContentViewController::layoutSubviews() {
    if (!m_view || m_view->height() <= 0)
        return;
    const int W = m_view->width();
    const int H = m_view->height();
    // At 400 by 300 the strip takes 25 rows, the list 275, and the bezel covers the last 12, from
    // 288.
    m_tabControl->setGeometry(0, 0, W, 25);
    m_contentView->setGeometry(0, 25, W, H - 25);
    for (QObject* child : m_contentView->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child))
            widget->setGeometry(m_contentView->rect());
    }
    m_bezelView->setGeometry(0, H - 12, W, 12);
    m_bezelView->raise();
}
