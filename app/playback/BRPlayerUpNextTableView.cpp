/*
 * Turns key presses, the delete command and double clicks into signals that carry row numbers, and
 * runs the drag with a picture it paints itself. The rows come from the selection model, and the
 * table changes neither model nor playlist; whoever is connected to the signals does that. A
 * signal's connection is checked before it is sent, so deleteSelection() can fall back to a beep.
 */
#include "BRPlayerUpNextTableView.h"

#include <QMetaMethod>

#include <QApplication>
#include <QDrag>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

BRPlayerUpNextTableView::BRPlayerUpNextTableView(QWidget* parent) : QTableView(parent) {}

QList<int> BRPlayerUpNextTableView::selectedRowIndexes() const {
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows << index.row();
    // The selection model promises no order, so the rows are sorted to put the topmost first.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void BRPlayerUpNextTableView::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is masked out so that the Delete key of the numeric keypad counts as
    // unmodified.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    if (modifiers != Qt::NoModifier || !deleteKey) {
        QTableView::keyPressEvent(event);
        return;
    }
    // Accepted even with nothing selected, so the key does not travel on to a parent widget;
    // unlike deleteSelection(), this path stays silent then.
    event->accept();
    const QList<int> rows = selectedRowIndexes();
    if (!rows.isEmpty() &&
        isSignalConnected(QMetaMethod::fromSignal(&BRPlayerUpNextTableView::shouldDeleteItemAtRowIndexes)))
        Q_EMIT shouldDeleteItemAtRowIndexes(rows);
}

void BRPlayerUpNextTableView::deleteSelection() {
    const QList<int> rows = selectedRowIndexes();
    if (!rows.isEmpty() &&
        isSignalConnected(QMetaMethod::fromSignal(&BRPlayerUpNextTableView::shouldDeleteItemAtRowIndexes)))
        Q_EMIT shouldDeleteItemAtRowIndexes(rows);
    else if (isSignalConnected(QMetaMethod::fromSignal(&BRPlayerUpNextTableView::beep)))
        Q_EMIT beep();
    else
        QApplication::beep();
}

void BRPlayerUpNextTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    const QList<int> rows = selectedRowIndexes();
    // A double click on the empty area below the rows must not act on a selection that is still
    // there.
    if (isSignalConnected(QMetaMethod::fromSignal(&BRPlayerUpNextTableView::doubleClickedRowAtIndex)) &&
        !rows.isEmpty() && indexAt(event->position().toPoint()).isValid())
        Q_EMIT doubleClickedRowAtIndex(rows.first());
}

void BRPlayerUpNextTableView::startDrag(Qt::DropActions supportedActions) {
    const QModelIndexList indexes = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (indexes.isEmpty() || !model())
        return;
    QMimeData* data = model()->mimeData(indexes);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(data);
    // A picture of the dragged rows, one under the other, a point apart.
    const int height = rowHeight(indexes.first().row());
    const int count = int(indexes.size());
    // The first row's height serves for all: three rows of 38 make 38 * 3 + 2 = 116.
    QPixmap picture(viewport()->width(), height * count + count - 1);
    picture.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the picture is handed to the drag.
        QPainter painter(&picture);
        int y = 0;
        for (const QModelIndex& index : indexes) {
            QStyleOptionViewItem option;
            // Sets no selected state, so the delegate paints the rows without their selection
            // fill.
            initViewItemOption(&option);
            option.rect = QRect(0, y, picture.width(), height);
            painter.fillRect(option.rect, QColor(255, 255, 255, 204));
            itemDelegateForIndex(index)->paint(&painter, option, index);
            painter.setPen(QColor(25, 25, 25, 102));
            // An outline reaches one pixel beyond its rectangle at the right and bottom, hence the
            // smaller one.
            painter.drawRect(option.rect.adjusted(0, 0, -1, -1));
            y += height + 1;
        }
    }
    drag->setPixmap(picture);
    // The result is ignored on purpose: the base class would remove the rows itself after a move.
    drag->exec(supportedActions, Qt::MoveAction);
}
