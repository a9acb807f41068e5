/*
 * Turns keys, double clicks and drags on the episode rows into handler calls and into drags with a
 * picture. Each of these paths reads the selection through selectedRows(), so handlers and drags
 * get the rows in table order and not in the order of clicking. The view changes no episode
 * itself. dragPixmap() needs a BREpisodeTableCellView as the item delegate, which draws the rows
 * for startDrag().
 */
#include "BREpisodeTableView.h"

#include "CommandRouter.h"

#include "BREpisodeTableCellView.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

BREpisodeTableView::BREpisodeTableView(QWidget* parent) : QTableView(parent) {
    CommandRouter::setWidgetCommand(this, QStringLiteral("delete:"), [this] { deleteCommand(); });
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(BREpisodeTableCellView::kRowHeight);
    setShowGrid(false);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

QList<int> BREpisodeTableView::selectedRows() const {
    QList<int> rows;
    if (selectionModel())
        for (const QModelIndex& index : selectionModel()->selectedRows())
            rows << index.row();
    // The selection model lists rows by selection range: row 5 picked before row 2 can come first,
    // and callers count on 2, 5.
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
    // Keys without text, such as the arrows, go to the base class at once; the two delete keys are
    // held back for the test below, whatever text they carry.
    if (event->text().isEmpty() && event->key() != Qt::Key_Backspace && event->key() != Qt::Key_Delete) {
        QTableView::keyPressEvent(event);
        return;
    }
    const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    // The keypad's Delete carries KeypadModifier, which must not count as a modifier here; Shift,
    // Ctrl and Alt still do.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (deleteKey && modifiers == Qt::NoModifier) {
        const QList<int> rows = selectedRows();
        if (!rows.isEmpty() && m_delete)
            m_delete(rows);
        // A bare delete key ends here even with nothing selected or no handler set.
        return;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex BREpisodeTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    // QTableView moves Home and End along the row unless Control is held; with it they change
    // rows.
    if (cursorAction == MoveHome || cursorAction == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(cursorAction, modifiers);
}

void BREpisodeTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    // Only a double click that leaves a row selected (not on the empty space below the rows).
    if (!m_doubleClick || !indexAt(event->position().toPoint()).isValid())
        return;
    const QList<int> rows = selectedRows();
    // With rows 3 and 7 selected and 7 current, 7 is handed over; were 5 current, the topmost
    // selected row, 3, would be.
    if (!rows.isEmpty())
        m_doubleClick(currentIndex().isValid() && rows.contains(currentIndex().row()) ? currentIndex().row()
                                                                                      : rows.first());
}

void BREpisodeTableView::paintEvent(QPaintEvent* event) {
    // The rows are painted first, or they would cover the line.
    QTableView::paintEvent(event);
    // A light line down the right edge, continuing below the last row.
    QPainter p(viewport());
    p.setPen(QColor::fromRgbF(0.9, 0.9, 0.9));
    const int x = viewport()->width() - 1;
    p.drawLine(x, 0, x, viewport()->height());
}

QPixmap BREpisodeTableView::dragPixmap(const QList<int>& rows, QPoint* origin) const {
    auto* cell = qobject_cast<BREpisodeTableCellView*>(itemDelegate());
    QList<QPair<QRect, QModelIndex>> visible;
    QRect bounds;
    for (int row : rows) {
        const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
        QRect rect = visualRect(index);
        rect.setLeft(0);
        rect.setRight(viewport()->width() - 1);
        if (!index.isValid() || !rect.intersects(viewport()->rect()))
            continue;
        visible.append({rect, index});
        bounds |= rect;
    }
    if (origin)
        *origin = bounds.topLeft();
    if (visible.isEmpty() || !cell)
        return {};
    // The bounds are in logical pixels: at a ratio of 2, bounds of 300 by 100 need a pixmap of 600
    // by 200, while the painting below stays in logical coordinates.
    const qreal scale = devicePixelRatioF();
    QPixmap pixmap(bounds.size() * scale);
    pixmap.setDevicePixelRatio(scale);
    // Rows 2 and 4 leave a gap where row 3 lies; it stays transparent.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    for (const auto& [rect, index] : visible) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = QRect(QPoint(0, 0), rect.size());
        option.widget = this;
        p.drawPixmap(rect.topLeft() - bounds.topLeft(), cell->draggingImage(option, index));
    }
    return pixmap;
}

void BREpisodeTableView::startDrag(Qt::DropActions supportedActions) {
    const QList<int> rows = selectedRows();
    if (rows.isEmpty() || !model())
        return;
    QModelIndexList indexes;
    for (int row : rows)
        indexes << model()->index(row, 0);
    QMimeData* data = model()->mimeData(indexes);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    QPoint origin;
    const QPixmap pixmap = dragPixmap(rows, &origin);
    if (!pixmap.isNull()) {
        drag->setPixmap(pixmap);
        // The cursor at (50, 130) with the origin at (0, 100) gives (50, 30), so the picture
        // starts exactly over the rows it shows.
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - origin);
    }
    drag->exec(supportedActions, Qt::CopyAction);
}
