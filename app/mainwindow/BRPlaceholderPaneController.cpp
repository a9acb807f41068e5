#include "BRPlaceholderPaneController.h"

#include "BRToolbar.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

BRPlaceholderPaneController::BRPlaceholderPaneController(const QString& name, bool leftDivider, bool rightDivider, QObject* parent)
    : BRMainViewController(parent), m_name(name), m_leftDivider(leftDivider), m_rightDivider(rightDivider) {
    setObjectName(name);
}

QTableView* BRPlaceholderPaneController::tableView() {
    view();
    return m_tableView;
}

QWidget* BRPlaceholderPaneController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(m_name);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tableView = new QTableView(view);
    m_tableView->setModel(new QStandardItemModel(0, 1, m_tableView));
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(m_tableView, 1);
    auto* bar = new BRToolbar(view);
    bar->setFixedHeight(23);
    bar->setLeftDividerVisible(m_leftDivider);
    bar->setRightDividerVisible(m_rightDivider);
    layout->addWidget(bar);
    setToolbar(bar);
    return view;
}
