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
// The point at which the menu's bottom edge sits 4 points above a control's upper left corner, in
// its parent's coordinates: a menu of a bar at the window's bottom edge opens upwards, inside it.
QPoint pointAbove(const QWidget* control, const QMenu* menu);

} // namespace ContextMenu
