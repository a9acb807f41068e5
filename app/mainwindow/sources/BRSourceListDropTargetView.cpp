/*
 * Runs the entered handler when an episode drag comes over the pane and refuses other drags; a
 * drop runs the exited handler and is ignored, so nothing is taken.
 */
#include "BRSourceListDropTargetView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

BRSourceListDropTargetView::BRSourceListDropTargetView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
}

void BRSourceListDropTargetView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasFormat(episodePasteboardType())) {
        event->ignore();
        return;
    }
    draggingEntered();
    event->acceptProposedAction();
}

void BRSourceListDropTargetView::dropEvent(QDropEvent* event) {
    draggingExited();
    event->ignore();
}
