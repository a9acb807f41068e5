/*
 * Runs the table of playlists, with one cell widget per row, dragging and renaming in place.
 * rebuildCells matches cells to the model's rows, while setEpisodeCounts only updates the badges
 * of cells already there. Renaming puts a single line editor over a cell: editColumn opens it, and
 * Return, Escape or loss of focus closes it through endNameEditing. An enclosing drop target view
 * is told when a drag leaves or ends.
 */
#include "BRPlaylistsTableView.h"

#include "ArrayController.h"
#include "BREpisodeDragItem.h"
#include "BRPlaylistDragItem.h"
#include "BRPlaylistTableCellView.h"
#include "BRSourceListDropTargetView.h"
#include "BRSourcesPrimaryTextFieldCell.h"
#include "CDList.h"

#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>

BRPlaylistsTableView::BRPlaylistsTableView(QWidget* parent) : BRSubscriptionTableView(parent) {
    setObjectName(QStringLiteral("BRPlaylistsTableView"));
    verticalHeader()->setDefaultSectionSize(BRPlaylistTableCellView::kRowHeight);
}

void BRPlaylistsTableView::rebuildCells() {
    if (!model())
        return;
    // An open edit is saved first: it finds its cell by list, and the loop below may give that
    // cell another list.
    endNameEditing(true);
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        auto* list = static_cast<CDList*>(index.data(ArrayController::ObjectRole).value<ManagedObject*>());
        auto* cell = qobject_cast<BRPlaylistTableCellView*>(indexWidget(index));
        // Existing cells are reused; the view takes ownership of a new one through setIndexWidget.
        if (!cell) {
            cell = new BRPlaylistTableCellView;
            setIndexWidget(index, cell);
        }
        cell->setObjectValue(list);
        // A list without a known count gets -1, which leaves its badge empty.
        cell->refresh(m_counts.value(list, -1));
    }
}

// Answers null for no model, a row out of range or a row without a cell, so callers have to test
// the result.
BRPlaylistTableCellView* BRPlaylistsTableView::playlistCellForRow(int row) const {
    if (!model() || row < 0 || row >= model()->rowCount())
        return nullptr;
    return qobject_cast<BRPlaylistTableCellView*>(indexWidget(model()->index(row, 0)));
}

void BRPlaylistsTableView::refreshCells() {
    if (!model())
        return;
    for (int row = 0; row < model()->rowCount(); ++row)
        if (BRPlaylistTableCellView* cell = playlistCellForRow(row))
            cell->refresh(m_counts.value(cell->objectValue(), -1));
}

void BRPlaylistsTableView::setEpisodeCounts(const QHash<const CDList*, qint64>& counts) {
    // Replaces the whole map, so a list missing from the new counts loses its number.
    m_counts = counts;
    refreshCells();
}

// Walks up the parents and tells only the nearest drop target view; without one nothing happens.
void BRPlaylistsTableView::_signalDraggingExitingBlock() {
    for (QWidget* view = parentWidget(); view; view = view->parentWidget()) {
        if (auto* target = qobject_cast<BRSourceListDropTargetView*>(view)) {
            target->draggingExited();
            return;
        }
    }
}

void BRPlaylistsTableView::dragEnterEvent(QDragEnterEvent* event) {
    BRSubscriptionTableView::dragEnterEvent(event);
    // A drag of lists or episodes that enters where it cannot drop (below a smart list) may still
    // drop on a row it moves to: the table stays the drag's target and judges every move.
    if (!event->isAccepted() && (BRPlaylistDragItem::offersList(event->mimeData()) ||
                                 BREpisodeDragItem::offersEpisodes(event->mimeData()))) {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }
}

void BRPlaylistsTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    BRSubscriptionTableView::dragLeaveEvent(event);
    _signalDraggingExitingBlock();
}

void BRPlaylistsTableView::dropEvent(QDropEvent* event) {
    BRSubscriptionTableView::dropEvent(event);
    // The drag has ended over the table, dropped or not.
    _signalDraggingExitingBlock();
}

void BRPlaylistsTableView::startDrag(Qt::DropActions) {
    if (!dataSource())
        return;
    QMimeData* data = nullptr;
    int draggedRow = -1;
    // The first selected row that yields data is the one dragged. If rows 0 and 1 give null and
    // row 3 gives data, row 3 also supplies the picture.
    for (int row : selectedRowIndexes()) {
        if ((data = dataSource()->pasteboardWriterForRow(row))) {
            draggedRow = row;
            break;
        }
    }
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (BRPlaylistTableCellView* cell = playlistCellForRow(draggedRow)) {
        drag->setPixmap(cell->draggingImage());
        // The cursor's place within the cell becomes the hot spot, so the picture stays under the
        // pointer where the row was grabbed.
        drag->setHotSpot(cell->mapFromGlobal(QCursor::pos()));
    }
    drag->exec(Qt::MoveAction | Qt::CopyAction | Qt::LinkAction, Qt::MoveAction);
}

bool BRPlaylistsTableView::viewportEvent(QEvent* event) {
    // Rows show whole names or elide them; no tooltip of the subscriptions' kind.
    if (event->type() == QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    return BRSubscriptionTableView::viewportEvent(event);
}

void BRPlaylistsTableView::editColumn(int row) {
    // An edit still open elsewhere is dropped without saving, so there is one editor at most.
    endNameEditing(false);
    BRPlaylistTableCellView* cell = playlistCellForRow(row);
    if (!cell || !cell->objectValue() || !cell->renameable())
        return;
    // Scrolling comes before the geometry is measured, as it moves the cell within the viewport.
    scrollTo(model()->index(row, 0));
    auto* editor = new QLineEdit(viewport());
    editor->setObjectName(QStringLiteral("fieldEditor"));
    editor->setFrame(false);
    BRSourcesPrimaryTextFieldCell::setUpFieldEditorAttributes(editor);
    editor->setFont(cell->textField()->font());
    editor->setText(cell->playlistName());
    const QRect field = cell->textField()->geometry();
    // The name field's rectangle is converted to viewport coordinates, the editor's parent, and
    // made one pixel taller at top and bottom.
    editor->setGeometry(QRect(cell->mapTo(viewport(), field.topLeft()), field.size()).adjusted(0, -1, 0, 1));
    editor->installEventFilter(this);
    connect(editor, &QLineEdit::returnPressed, this, [this] { endNameEditing(true); });
    m_editor = editor;
    // The list is kept rather than the row, so the edit still reaches the right list after rows
    // have moved.
    m_editedList = cell->objectValue();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    editor->selectAll();
}

void BRPlaylistsTableView::endNameEditing(bool commit) {
    QLineEdit* editor = m_editor;
    if (!editor)
        return;
    // Cleared before the editor is hidden. Hiding it can send FocusOut, and eventFilter would then
    // call this method again with commit set, saving an edit that Escape had cancelled.
    m_editor = nullptr;
    CDList* list = std::exchange(m_editedList, nullptr);
    // Read before hide(), which takes the focus away.
    const bool hadFocus = editor->hasFocus();
    editor->removeEventFilter(this);
    editor->hide();
    // This may run inside the editor's own signal or event, so it cannot be deleted at once; its
    // text also stays readable for the commit below.
    editor->deleteLater();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    if (!commit || !list || !model())
        return;
    bool taken = false;
    // If no cell shows the list any more, the typed name is discarded.
    for (int row = 0; row < model()->rowCount(); ++row)
        if (BRPlaylistTableCellView* cell = playlistCellForRow(row); cell && cell->objectValue() == list)
            taken = cell->setPlaylistName(editor->text());
    // An empty name is refused by the cell, so no change is announced for it.
    if (taken && m_nameChanged)
        m_nameChanged(list);
}

bool BRPlaylistsTableView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editor) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            endNameEditing(false);
            // Escape is consumed here; FocusOut, by contrast, commits and is still passed on.
            return true;
        }
        if (event->type() == QEvent::FocusOut)
            endNameEditing(true);
    }
    return BRSubscriptionTableView::eventFilter(watched, event);
}
