#pragma once

#include <QList>

class QAbstractItemView;

// The disappearing-item effect of the lists: a small cloud that puffs out and fades over the
// first of the given rows that is at least partly visible, one row height square, centred on
// that row. It changes no data and takes no input.
namespace BRTableViewPoof {
// The row the effect is shown over: the first row of the set, in ascending order, whose
// rectangle meets the visible area; -1 when none does.
int rowToPoof(const QAbstractItemView* table, const QList<int>& rows);
// Shows the effect; answers the row it was shown over (-1: nothing shown).
int poofRowIndexes(QAbstractItemView* table, const QList<int>& rows);
} // namespace BRTableViewPoof
