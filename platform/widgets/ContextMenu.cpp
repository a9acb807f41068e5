/*
 * Shows a context menu at a point and works out points beside a control.
 */
#include "ContextMenu.h"

#include <QMenu>
#include <QWidget>

namespace ContextMenu {

void popUp(QMenu* menu, const QPoint& point, QWidget* view, bool keep) {
    if (!keep)
        menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(view ? view->mapToGlobal(point) : point);
}

QPoint pointBelow(const QWidget* control) {
    // QRect's bottom is top + height - 1, hence the 1: a control at y 10 with height 20 has bottom
    // 29 and gives 34, 4 below its edge at 30.
    return control->geometry().bottomLeft() + QPoint(0, 1 + 4);
}

QPoint pointAbove(const QWidget* control, const QMenu* menu) {
    return control->geometry().topLeft() - QPoint(0, menu->sizeHint().height() + 4);
}

} // namespace ContextMenu
