#pragma once

#include <QList>
#include <QTableView>

#include <functional>

// The deletable list table of the player panel: Backspace or Delete without modifiers (the
// desktop's Delete and Forward Delete) and the Edit menu's delete remove the selected rows
// through the owner's handler, and a double click on a selected row reaches the owner.
class BRPlayerUpNextTableView : public QTableView {
    Q_OBJECT
public:
    explicit BRPlayerUpNextTableView(QWidget* parent = nullptr);

    // The owner's answers; unset, the table does not offer the action.
    std::function<void(const QList<int>& rows)> shouldDeleteItemAtRowIndexes;
    std::function<void(int row)> doubleClickedRowAtIndex;
    // What sounds when there is nothing to delete.
    std::function<void()> beep;

    QList<int> selectedRowIndexes() const;
    // The Edit menu's delete.
    void deleteSelection();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Starts the drag and leaves the rows alone whatever the drop did: the list changes only
    // through its owner.
    void startDrag(Qt::DropActions supportedActions) override;
};
