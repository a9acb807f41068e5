#pragma once

#include <QList>

class QAbstractItemView;
class QPoint;

// Table and list extensions.
namespace HVTableView {

// The disappearing-item effect of the lists: a small cloud that puffs out and fades over the
// first of the given rows that is at least partly visible, one row height square, centred on
// that row. It changes no data and takes no input.
// The row the effect is shown over: the first row of the set, in ascending order, whose
// rectangle meets the visible area; -1 when none does.
int rowToPoof(const QAbstractItemView* table, const QList<int>& rows);
// Shows the effect; answers the row it was shown over (-1: nothing shown).
int poofRowIndexes(QAbstractItemView* table, const QList<int>& rows);

// The rows a command of the list applies to, for a click at a location in the list's viewport:
// the row there alone when it is not selected and the location lies inside the list; otherwise
// the selected rows, in ascending order.
QList<int> clickedRows(const QAbstractItemView* table, const QPoint& location);

} // namespace HVTableView
