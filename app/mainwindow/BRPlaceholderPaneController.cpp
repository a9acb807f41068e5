/*
 * Builds a bare pane: a table without headers over an array controller, with a toolbar below. The
 * controller exists from construction on, the table only once loadView has run, so content and
 * selection can be set early and are picked up later. Selection is copied both ways under
 * m_syncingSelection.
 */
#include "BRPlaceholderPaneController.h"

#include "ArrayController.h"
#include "BRToolbar.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

BRPlaceholderPaneController::BRPlaceholderPaneController(const QString& name, bool leftDivider,
                                                         bool rightDivider, QObject* parent)
    : BRMainViewController(parent), m_name(name), m_leftDivider(leftDivider), m_rightDivider(rightDivider) {
    setObjectName(name);
    m_arrayController = new ArrayController(this);
    // Connected before there is a table; selectTableRows returns early until loadView has made
    // one.
    connect(m_arrayController, &ArrayController::selectionChanged, this, [this] { selectTableRows(); });
    connect(m_arrayController, &ArrayController::arrangedObjectsChanged, this, [this] { selectTableRows(); });
}

void BRPlaceholderPaneController::setRepresentedObject(ManagedObject* object) {
    if (object == m_representedObject)
        return;
    // Stored before the signal goes out, so a receiver that asks for representedObject() gets the
    // new one. Null is accepted as a value, and setting the same object again stays silent.
    m_representedObject = object;
    Q_EMIT representedObjectChanged();
}

QTableView* BRPlaceholderPaneController::tableView() {
    // Asked for first because m_tableView is null until loadView has run.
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
    // The selection model connected below comes with this call, so the order matters.
    m_tableView->setModel(m_arrayController);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_syncingSelection)
            return;
        QList<int> rows;
        for (const QModelIndex& index : m_tableView->selectionModel()->selectedRows())
            rows << index.row();
        // selectedRows() follows the order of selection, not of rows: 5 clicked before 2 may
        // arrive as 5, 2 and is passed on as 2, 5.
        std::sort(rows.begin(), rows.end());
        m_syncingSelection = true;
        m_arrayController->setSelectionIndexes(rows);
        m_syncingSelection = false;
    });
    layout->addWidget(m_tableView, 1);
    auto* bar = new BRToolbar(view);
    bar->setFixedHeight(23);
    bar->setLeftDividerVisible(m_leftDivider);
    bar->setRightDividerVisible(m_rightDivider);
    layout->addWidget(bar);
    setToolbar(bar);
    // Shows a selection the controller was given before the table existed.
    selectTableRows();
    return view;
}

void BRPlaceholderPaneController::selectTableRows() {
    if (!m_tableView || m_syncingSelection)
        return;
    // Keeps the table's own selectionChanged from sending these rows straight back to the
    // controller.
    m_syncingSelection = true;
    QItemSelection selection;
    for (int row : m_arrayController->selectionIndexes())
        selection.select(m_arrayController->index(row), m_arrayController->index(row));
    m_tableView->selectionModel()->select(selection,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncingSelection = false;
}
