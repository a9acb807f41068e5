/*
 * Paints the row backgrounds through a delegate and lays a cell widget over column 0 of each model
 * row. Signals from the model lead to rebuildCells, which makes missing cells and hands existing
 * ones their row's object, while the refresh methods just have cells read their values again.
 * Deletions and double clicks go to m_delegate, drags and drops to m_dataSource, and either may be
 * unset. During a drag m_dropRow and m_dropOperation carry the data source's answer from
 * validateDropAt to paintEvent and dropEvent. Renaming uses one line edit at a time, held in
 * m_fieldEditor and closed through endEditing.
 */
#include "BRSubscriptionTableView.h"

#include "CommandRouter.h"
#include "HVWindow.h"

#include "ArrayController.h"
#include "BRSourceTableCellView.h"
#include "BRSourcesPrimaryTextFieldCell.h"
#include "BRSubscriptionTableCellView.h"
#include "BRSubscriptionTableRowView.h"
#include "BRTableViewDelegate.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "MainThread.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

// Draws the rows in the source-list look.
class SubscriptionItemDelegate : public QStyledItemDelegate {
public:
    explicit SubscriptionItemDelegate(BRSubscriptionTableView* table)
        : QStyledItemDelegate(table), m_table(table) {}

    // Draws no text or icon: the cell widget set on the index lies over this background and shows
    // the content.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const bool selected = option.state & QStyle::State_Selected;
        BRSubscriptionTableRowView::drawRow(*painter, option.rect, selected, HVWindowIsInBackground(m_table));
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), BRSubscriptionTableCellView::kRowHeight};
    }

private:
    BRSubscriptionTableView* m_table;
};

} // namespace

BRSubscriptionTableView::BRSubscriptionTableView(QWidget* parent) : QTableView(parent) {
    CommandRouter::setWidgetCommand(this, QStringLiteral("delete:"), [this] { deleteSelection(); });
    setObjectName(QStringLiteral("BRSubscriptionTableView"));
    setItemDelegate(new SubscriptionItemDelegate(this));
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(BRSubscriptionTableCellView::kRowHeight);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setDragEnabled(true);
    setAcceptDrops(true);
    // Qt's own drop indicator stays off because paintEvent draws the mark from m_dropRow.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    viewport()->setAutoFillBackground(false);
}

void BRSubscriptionTableView::setModel(QAbstractItemModel* model) {
    // The old model is disconnected first, so that a model no longer shown cannot set off a
    // rebuild here.
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    QTableView::setModel(model);
    if (!model)
        return;
    // These connections come after the base class has made its own in setModel. On a reset the
    // base view has therefore dropped the old index widgets by the time rebuildCells looks for
    // them and makes new ones.
    connect(model, &QAbstractItemModel::modelReset, this, &BRSubscriptionTableView::rebuildCells);
    connect(model, &QAbstractItemModel::rowsInserted, this, &BRSubscriptionTableView::rebuildCells);
    connect(model, &QAbstractItemModel::layoutChanged, this, &BRSubscriptionTableView::rebuildCells);
    rebuildCells();
}

void BRSubscriptionTableView::rebuildCells() {
    if (!model())
        return;
    // A rearranged list moves the rows from under an open editor: it ends, keeping the name.
    endEditing(true);
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        auto* object = index.data(ArrayController::ObjectRole).value<ManagedObject*>();
        // A cell already set on the index is kept and only given the row's object, so a
        // rearrangement does not recreate the widgets.
        BRSourceTableCellView* cell = sourceCellForRow(row);
        if (!cell) {
            cell = newCellView();
            setIndexWidget(index, cell);
        }
        updateCellView(cell, object);
    }
}

// The cell copies or keeps nothing of the table's later settings: it gets the ports once, here, so
// setCellPorts has to be called before setModel fills the rows. The cell has no parent yet;
// setIndexWidget makes the view its owner.
BRSourceTableCellView* BRSubscriptionTableView::newCellView() const {
    return new BRSubscriptionTableCellView(m_cellPorts);
}

// The casts are unchecked and rely on newCellView having made the cell. A subclass that returns
// another kind of cell there has to override this method and refreshCellView as well.
void BRSubscriptionTableView::updateCellView(BRSourceTableCellView* cell, ManagedObject* object) {
    static_cast<BRSubscriptionTableCellView*>(cell)->setObjectValue(static_cast<CDFeed*>(object));
}

void BRSubscriptionTableView::refreshCellView(BRSourceTableCellView* cell) {
    static_cast<BRSubscriptionTableCellView*>(cell)->refresh();
}

// Gives null for a row outside the model and for a row that has no cell yet, so callers can pass
// an unchecked row number.
BRSourceTableCellView* BRSubscriptionTableView::sourceCellForRow(int row) const {
    if (!model() || row < 0 || row >= model()->rowCount())
        return nullptr;
    return qobject_cast<BRSourceTableCellView*>(indexWidget(model()->index(row, 0)));
}

BRSubscriptionTableCellView* BRSubscriptionTableView::cellViewForRow(int row) const {
    // A subclass's rows hold cells of another kind.
    return qobject_cast<BRSubscriptionTableCellView*>(sourceCellForRow(row));
}

void BRSubscriptionTableView::refreshCells() {
    if (!model())
        return;
    for (int row = 0; row < model()->rowCount(); ++row)
        if (BRSourceTableCellView* cell = sourceCellForRow(row))
            refreshCellView(cell);
}

void BRSubscriptionTableView::refreshCellsOf(const QSet<const ManagedObject*>& objects) {
    if (!model() || objects.isEmpty())
        return;
    // The pointers in the set are compared, not followed. The cost is one pass over the rows
    // however many objects are given.
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        if (!objects.contains(index.data(ArrayController::ObjectRole).value<ManagedObject*>()))
            continue;
        if (BRSourceTableCellView* cell = sourceCellForRow(row))
            refreshCellView(cell);
    }
}

bool BRSubscriptionTableView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const BRSubscriptionTableCellView* cell = index.isValid() ? cellViewForRow(index.row()) : nullptr;
    const QString tip = cell ? cell->toolTipText() : QString();
    // An empty tip also takes down the one still showing from another row. The row's rectangle
    // goes along with a new tip, so that it disappears when the pointer leaves that row.
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
    // The event counts as handled in either case; otherwise the base view would look for a tooltip
    // in the model.
    return true;
}

QList<int> BRSubscriptionTableView::selectedRowIndexes() const {
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model returns rows in the order of its selection ranges, not from top to
    // bottom, and startDrag depends on getting the topmost selected row first.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Replaces the selection. Rows outside the model are skipped, and an empty list clears the
// selection. The current index follows the first entry only if that entry is in range: in a list
// of 5 rows, {9, 2} selects row 2 and leaves the current index where it was.
void BRSubscriptionTableView::selectRowIndexes(const QList<int>& rows) {
    if (!selectionModel() || !model())
        return;
    QItemSelection selection;
    for (int row : rows)
        if (row >= 0 && row < model()->rowCount())
            selection.select(model()->index(row, 0), model()->index(row, 0));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current index without touching the selection just made.
    if (!rows.isEmpty() && rows.first() >= 0 && rows.first() < model()->rowCount())
        selectionModel()->setCurrentIndex(model()->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
}

void BRSubscriptionTableView::deleteSelection() {
    const QList<int> rows = selectedRowIndexes();
    if (!rows.isEmpty() && m_delegate && m_delegate->respondsToShouldDelete())
        m_delegate->tableViewShouldDeleteItemAtRowIndexes(this, rows);
    else
        QApplication::beep();
}

void BRSubscriptionTableView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        const bool backwards = key == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        // The call names QWidget because the item view's override turns Tab into a key press for
        // moving between cells. That key press would come back to this method and go round without
        // end.
        QWidget::focusNextPrevChild(!backwards);
        event->accept();
        return;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        // Accepted before the modifiers are looked at, so that a key press ignored here does not
        // travel on to the parent widget. Unlike deleteSelection, an empty selection makes no
        // beep.
        event->accept();
        // With a modifier held the key means something else: nothing happens here.
        if (event->modifiers() &
            (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return;
        const QList<int> rows = selectedRowIndexes();
        if (!rows.isEmpty() && m_delegate && m_delegate->respondsToShouldDelete())
            m_delegate->tableViewShouldDeleteItemAtRowIndexes(this, rows);
        return;
    }
    if (event->text().isEmpty() && key == 0)
        return;
    QTableView::keyPressEvent(event);
}

void BRSubscriptionTableView::paintEvent(QPaintEvent* event) {
    {
        // This painter lives in its own block because the base paintEvent opens another one on the
        // viewport, and a device takes one active painter at a time.
        QPainter painter(viewport());
        const bool inBackground = HVWindowIsInBackground(this);
        const QRect bounds = viewport()->rect();
        BRSubscriptionTableRowView::fillPattern(painter, event->rect(), inBackground);
        // Lays the divider down the whole right edge, also where there are no rows. For a viewport
        // 300 pixels high the strips start at -200 and go on in steps of 100 up to 600, and what
        // falls outside is clipped.
        for (int y = -200; y < bounds.height() + 400; y += 100)
            BRSubscriptionTableRowView::drawDivider(painter, QRect(bounds.width() - 3, y, 3, 100));
    }
    QTableView::paintEvent(event);
    // The mark is drawn after the rows so that it lies on top of them. In m_dropRow, -2 means no
    // mark, -1 the whole list, 0 to count - 1 a row, and count the place below the last row.
    if (m_dropRow >= -1) {
        QPainter painter(viewport());
        painter.setPen(QPen(QColor(60, 110, 200), 2));
        const int count = model() ? model()->rowCount() : 0;
        if (m_dropRow == -1) {
            painter.setBrush(Qt::NoBrush);
            // The rectangle is pulled in so that the 2-pixel pen stays visible: in a viewport 200
            // wide the outline runs from x 1 to x 198.
            painter.drawRect(viewport()->rect().adjusted(1, 1, -2, -2));
        } else if (m_dropOperation == BRSubscriptionTableViewDataSource::DropOperation::On &&
                   m_dropRow < count) {
            // A drop onto a row (episodes onto a list) outlines that row.
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(Qt::NoBrush);
            const QRect row(0, rowViewportPosition(m_dropRow), viewport()->width(), rowHeight(m_dropRow));
            painter.drawRoundedRect(QRectF(row).adjusted(2, 1.5, -4, -1.5), 4, 4);
        } else {
            // The line lies on the upper edge of the target row, or under the last row when the
            // target is count. With three unscrolled rows of 40 pixels, target 1 gives y 40 and
            // target 3 gives 80 + 40 = 120; an empty list gives 0. An On drop whose row is not
            // below count ends up here too.
            const int y = m_dropRow < count
                              ? rowViewportPosition(m_dropRow)
                              : (count ? rowViewportPosition(count - 1) + rowHeight(count - 1) : 0);
            painter.drawLine(4, y, viewport()->width() - 8, y);
        }
    }
}

int BRSubscriptionTableView::proposedDropRow(const QPoint& viewportPoint) const {
    const int count = model() ? model()->rowCount() : 0;
    const int row = rowAt(viewportPoint.y());
    // No row lies under the point: above the viewport that means the start of the list, and
    // anywhere else its end.
    if (row < 0)
        return viewportPoint.y() < 0 ? 0 : count;
    // Past the middle of a row the drop goes below it. For row 2 at y 80 with a height of 40, y
    // 100 still gives 2 and y 101 gives 3.
    return viewportPoint.y() - rowViewportPosition(row) > rowHeight(row) / 2 ? row + 1 : row;
}

void BRSubscriptionTableView::startDrag(Qt::DropActions) {
    if (!m_dataSource)
        return;
    const QList<int> rows = selectedRowIndexes();
    QMimeData* data = nullptr;
    int draggedRow = -1;
    // The data source decides which row can be dragged. The selected rows are asked from the top,
    // and the first one that yields data is the whole drag.
    for (int row : rows) {
        if ((data = m_dataSource->pasteboardWriterForRow(row))) {
            draggedRow = row;
            break;
        }
    }
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (BRSourceTableCellView* cell = sourceCellForRow(draggedRow)) {
        drag->setPixmap(cell->draggingImage());
        // Places the picture so that the pointer stays over the spot of the cell where it was
        // grabbed.
        drag->setHotSpot(cell->mapFromGlobal(QCursor::pos()));
    }
    // The result is not looked at. The base view's startDrag would remove the rows from the model
    // after a move; here the list changes through the data source's acceptDrop.
    drag->exec(Qt::MoveAction | Qt::CopyAction | Qt::LinkAction, Qt::MoveAction);
}

// Asks the data source about a drop at the event's position and records the answer for painting.
// The mark is cleared first, so a refusal also removes the one from the previous position. The row
// and the operation go in as a proposal and may come back changed, which is why they are stored
// after the call.
bool BRSubscriptionTableView::validateDropAt(QDropEvent* event) {
    m_dropRow = -2;
    if (!m_dataSource)
        return false;
    int row = proposedDropRow(event->position().toPoint());
    auto operation = BRSubscriptionTableViewDataSource::DropOperation::Above;
    const Qt::DropAction action = m_dataSource->validateDrop(event->mimeData(), row, operation);
    viewport()->update();
    if (action == Qt::IgnoreAction)
        return false;
    m_dropRow = row;
    m_dropOperation = operation;
    event->setDropAction(action);
    event->accept();
    return true;
}

// The base handler is not called, so the model's own MIME types and drop flags have no say; the
// data source alone decides.
void BRSubscriptionTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (!validateDropAt(event))
        event->ignore();
}

void BRSubscriptionTableView::dragMoveEvent(QDragMoveEvent* event) {
    if (!validateDropAt(event))
        event->ignore();
}

void BRSubscriptionTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    m_dropRow = -2;
    viewport()->update();
    event->accept();
}

void BRSubscriptionTableView::dropEvent(QDropEvent* event) {
    // Checked once more at the point of release, which also fills m_dropRow with the row the data
    // source chose. Success implies that m_dataSource is set, so it is used below without a test.
    if (!validateDropAt(event)) {
        event->ignore();
        return;
    }
    // Copied out before the mark is cleared, since acceptDrop needs the target and may rearrange
    // the rows while it runs.
    const int row = m_dropRow;
    const auto operation = m_dropOperation;
    m_dropRow = -2;
    viewport()->update();
    m_dataSource->acceptDrop(event->mimeData(), row, operation);
    event->acceptProposedAction();
}

void BRSubscriptionTableView::editRow(int row) {
    // An edit still open on another row is dropped without taking its text.
    endEditing(false);
    BRSourceTableCellView* cell = sourceCellForRow(row);
    if (!cell || !cell->representedObject() || !cell->isRenameable())
        return;
    // The scrolling has to come before the geometry is worked out, because the cell's position in
    // the viewport depends on it.
    scrollTo(model()->index(row, 0));
    auto* editor = new QLineEdit(viewport());
    editor->setObjectName(QStringLiteral("fieldEditor"));
    editor->setFrame(false);
    BRSourcesPrimaryTextFieldCell::setUpFieldEditorAttributes(editor);
    editor->setFont(cell->textField()->font());
    editor->setText(cell->editableName());
    const QRect field = cell->textField()->geometry();
    editor->setGeometry(QRect(cell->mapTo(viewport(), field.topLeft()), field.size()).adjusted(0, -1, 0, 1));
    // Return arrives through the signal below, while Escape and the loss of focus arrive through
    // eventFilter.
    editor->installEventFilter(this);
    connect(editor, &QLineEdit::returnPressed, this, [this] { endEditing(true); });
    m_fieldEditor = editor;
    // The object is remembered rather than the row, so that endEditing finds the right cell even
    // if the rows have moved.
    m_editedObject = cell->representedObject();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    editor->selectAll();
}

void BRSubscriptionTableView::endEditing(bool commit) {
    QLineEdit* editor = m_fieldEditor;
    if (!editor)
        return;
    // Cleared before anything else, so that a nested call, for instance from rebuildCells, finds
    // no editor and returns at once.
    m_fieldEditor = nullptr;
    ManagedObject* object = std::exchange(m_editedObject, nullptr);
    // Ended from the keyboard the list takes the focus back; ended by a click elsewhere it
    // leaves the focus where it went.
    const bool hadFocus = editor->hasFocus();
    // Order matters: the filter goes before hide(), which takes the focus away and would otherwise
    // send a FocusOut back into this method. deleteLater keeps the editor alive until control
    // returns to the event loop, so its text can still be read below.
    editor->removeEventFilter(this);
    editor->hide();
    editor->deleteLater();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    if (!commit || !object || !model())
        return;
    // A refused (empty) name keeps the old one, without an alert.
    bool taken = false;
    for (int row = 0; row < model()->rowCount(); ++row)
        if (BRSourceTableCellView* cell = sourceCellForRow(row); cell && cell->representedObject() == object)
            taken = cell->takeEditedName(editor->text());
    // Called for a committed edit even when the name was refused or no row shows the object any
    // longer; taken is false in both cases.
    nameEditingEnded(object, taken);
}

void BRSubscriptionTableView::nameEditingEnded(ManagedObject*, bool) {
    // Editing has ended: the name is saved half a second later.
    runAfter(DatabaseManager::sharedDatabaseManager(), 0.5,
             [] { DatabaseManager::sharedDatabaseManager()->save(); });
}

bool BRSubscriptionTableView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_fieldEditor) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Returning true keeps Escape from the line edit and from anything else that would
            // react to it.
            endEditing(false);
            return true;
        }
        // Whatever takes the focus away commits the name, including a switch to another window.
        if (event->type() == QEvent::FocusOut)
            endEditing(true);
    }
    return QTableView::eventFilter(watched, event);
}

// With a delegate set, a double click on a row goes to it alone and the base view does not see the
// event; clicks below the last row keep the base behaviour.
void BRSubscriptionTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint().y());
    if (row >= 0 && m_delegate)
        m_delegate->tableViewDoubleClickedRowAtIndex(this, row);
    else
        QTableView::mouseDoubleClickEvent(event);
}
