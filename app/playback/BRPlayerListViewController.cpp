/*
 * Builds a list's table when it is first asked for and dresses it in one of two colour sets.
 * Asking for the view or for the table makes both, runs the subclass hook and then applies the
 * style. A style chosen before that is just remembered, and one chosen later recolours the table
 * at once.
 */
#include "BRPlayerListViewController.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QColor grey(double white, double alpha = 1.0) {
    QColor colour;
    colour.setRgbF(float(white), float(white), float(white), float(alpha));
    return colour;
}

} // namespace

BRPlayerListViewController::BRPlayerListViewController(QObject* parent) : QObject(parent) {}

BRPlayerListViewController::~BRPlayerListViewController() {
    // A view placed in a parent widget is deleted by that parent; one without a parent is still
    // owned here.
    if (m_view && !m_view->parentWidget())
        delete m_view;
}

QWidget* BRPlayerListViewController::view() {
    if (!m_view) {
        m_view = new QWidget;
        auto* layout = new QVBoxLayout(m_view);
        layout->setContentsMargins(0, 0, 0, 0);
        m_tableView = makeTableView(m_view);
        m_tableView->horizontalHeader()->hide();
        m_tableView->verticalHeader()->hide();
        m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_tableView->setShowGrid(false);
        m_tableView->setFrameShape(QFrame::NoFrame);
        m_tableView->horizontalHeader()->setStretchLastSection(true);
        m_tableView->verticalHeader()->setDefaultSectionSize(28);
        layout->addWidget(m_tableView);
        // Both pointers are set by now, so the hook may call view() or tableView() without
        // starting another build. The style comes last and therefore overrides these colours if
        // the hook set them.
        viewDidLoad();
        applyListStyle();
    }
    return m_view;
}

QTableView* BRPlayerListViewController::tableView() {
    view();
    return m_tableView;
}

QTableView* BRPlayerListViewController::makeTableView(QWidget* parent) {
    return new QTableView(parent);
}

void BRPlayerListViewController::setHudStyle(bool hud) {
    if (hud == m_hudStyle)
        return;
    m_hudStyle = hud;
    if (m_view)
        applyListStyle();
}

void BRPlayerListViewController::applyListStyle() {
    if (!m_tableView)
        return;
    // Starting from the current palette keeps the roles that are not set here.
    QPalette palette = m_tableView->palette();
    const QColor background = m_hudStyle ? grey(0.2, 0.95) : grey(1.0);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Window,
                     m_hudStyle ? grey(0.2, 0.95) : m_view->palette().color(QPalette::Window));
    palette.setColor(QPalette::Text, m_hudStyle ? grey(0.9) : grey(0.0));
    m_tableView->setPalette(palette);
    const QColor gridColour = m_hudStyle ? grey(0.1, 0.95) : grey(0.9);
    // The HexArgb form carries the dark grid's 0.95 alpha, which the default name format would
    // drop.
    m_tableView->setStyleSheet(
        QStringLiteral("QTableView { gridline-color: %1; }").arg(gridColour.name(QColor::HexArgb)));
    // Light scroller knobs on the dark panel, dark ones on the light panel.
    QPalette scrollers = m_tableView->verticalScrollBar()->palette();
    scrollers.setColor(QPalette::Button, m_hudStyle ? grey(0.8) : grey(0.3));
    m_tableView->verticalScrollBar()->setPalette(scrollers);
    m_tableView->viewport()->update();
}
