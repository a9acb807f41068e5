#pragma once

#include <QList>

class QAbstractItemView;

// What the application's tables ask of their controller: the Delete keys and the Delete command
// on the selected rows, and a double click on a row.
class BRTableViewDelegate {
public:
    virtual ~BRTableViewDelegate() = default;
    virtual bool respondsToShouldDelete() const { return true; }
    virtual bool tableViewShouldDeleteItemAtRowIndexes(QAbstractItemView* tableView,
                                                       const QList<int>& rows) = 0;
    virtual void tableViewDoubleClickedRowAtIndex(QAbstractItemView* tableView, int row) {
        (void)tableView;
        (void)row;
    }
};
