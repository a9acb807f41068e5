/*
 * Sets up a row-selecting episode table and passes delete and double-click requests to the
 * callbacks given to it. Both deletion routes and the double click read the same sorted list of
 * selected rows. The table removes nothing itself, and without a callback a request does nothing
 * beyond the delete command's beep.
 */
#include "BREpisodeTableView.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

BREpisodeTableView::BREpisodeTableView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(44);
    setShowGrid(false);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

// Ascending, whatever order the rows were selected in; empty without a selection model.
QList<int> BREpisodeTableView::selectedRows() const {
    QList<int> rows;
    if (selectionModel())
        for (const QModelIndex& index : selectionModel()->selectedRows())
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void BREpisodeTableView::deleteCommand() {
    const QList<int> rows = selectedRows();
    if (rows.isEmpty() || !m_delete) {
        QApplication::beep();
        return;
    }
    m_delete(rows);
}

void BREpisodeTableView::keyPressEvent(QKeyEvent* event) {
    if (event->text().isEmpty() && event->key() != Qt::Key_Backspace && event->key() != Qt::Key_Delete) {
        QTableView::keyPressEvent(event);
        return;
    }
    const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    // Keypad Delete carries KeypadModifier, which must not count as a modifier here. A plain
    // delete key ends in this method even with nothing selected, without the beep of
    // deleteCommand.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (deleteKey && modifiers == Qt::NoModifier) {
        const QList<int> rows = selectedRows();
        if (!rows.isEmpty() && m_delete)
            m_delete(rows);
        return;
    }
    QTableView::keyPressEvent(event);
}

void BREpisodeTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    // Only a double click that leaves a row selected (not on the empty space below the rows).
    if (!m_doubleClick || !indexAt(event->position().toPoint()).isValid())
        return;
    const QList<int> rows = selectedRows();
    // With rows 2 and 5 selected, a current row of 5 is reported as 5, but a current row 7 outside
    // the selection gives 2.
    if (!rows.isEmpty())
        m_doubleClick(currentIndex().isValid() && rows.contains(currentIndex().row()) ? currentIndex().row() : rows.first());
}
