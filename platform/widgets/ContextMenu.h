#pragma once

#include <QPoint>

class QMenu;
class QWidget;

// Context menus popped up at a point of a view, without a nested event loop.
namespace ContextMenu {

// Pops the menu up at the point, given in the view's coordinates. The menu deletes itself when
// it closes unless keep is set.
void popUp(QMenu* menu, const QPoint& point, QWidget* view, bool keep = false);
// The point just below a control's lower left corner, 4 points down, in its parent's coordinates
// (where a bottom-bar button's or a sort bar's menu opens).
QPoint pointBelow(const QWidget* control);

} // namespace ContextMenu
