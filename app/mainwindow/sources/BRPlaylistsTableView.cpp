#include "BRPlaylistsTableView.h"

#include "ArrayController.h"
#include "BREpisodeDragItem.h"
#include "BRPlaylistDragItem.h"
#include "BRPlaylistTableCellView.h"
#include "BRSourceListDropTargetView.h"
#include "CDList.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>

BRPlaylistsTableView::BRPlaylistsTableView(QWidget* parent) : BRSubscriptionTableView(parent) {
    setObjectName(QStringLiteral("BRPlaylistsTableView"));
    verticalHeader()->setDefaultSectionSize(BRPlaylistTableCellView::kRowHeight);
}

BRSourceTableCellView* BRPlaylistsTableView::newCellView() const {
    return new BRPlaylistTableCellView;
}

void BRPlaylistsTableView::updateCellView(BRSourceTableCellView* cell, ManagedObject* object) {
    auto* list = static_cast<CDList*>(object);
    auto* playlistCell = static_cast<BRPlaylistTableCellView*>(cell);
    playlistCell->setObjectValue(list);
    playlistCell->refresh(m_counts.value(list, -1));
}

void BRPlaylistsTableView::refreshCellView(BRSourceTableCellView* cell) {
    auto* playlistCell = static_cast<BRPlaylistTableCellView*>(cell);
    playlistCell->refresh(m_counts.value(playlistCell->objectValue(), -1));
}

BRPlaylistTableCellView* BRPlaylistsTableView::playlistCellForRow(int row) const {
    return qobject_cast<BRPlaylistTableCellView*>(sourceCellForRow(row));
}

CDList* BRPlaylistsTableView::editedList() const {
    return static_cast<CDList*>(editedObject());
}

void BRPlaylistsTableView::nameEditingEnded(ManagedObject* object, bool taken) {
    if (taken && m_nameChanged)
        m_nameChanged(static_cast<CDList*>(object));
}

void BRPlaylistsTableView::setEpisodeCounts(const QHash<const CDList*, qint64>& counts) {
    m_counts = counts;
    refreshCells();
}

void BRPlaylistsTableView::signalDraggingExited() {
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
    signalDraggingExited();
}

void BRPlaylistsTableView::dropEvent(QDropEvent* event) {
    BRSubscriptionTableView::dropEvent(event);
    // The drag has ended over the table, dropped or not.
    signalDraggingExited();
}

bool BRPlaylistsTableView::viewportEvent(QEvent* event) {
    // Rows show whole names or elide them; no tooltip of the subscriptions' kind.
    if (event->type() == QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    return BRSubscriptionTableView::viewportEvent(event);
}
