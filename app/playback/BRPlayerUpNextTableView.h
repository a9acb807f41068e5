#pragma once

#include <QList>
#include <QTableView>

// The deletable list table of the player panel: Backspace or Delete without modifiers (the
// desktop's Delete and Forward Delete) and the Edit menu's delete remove the selected rows
// through the owner's handler, and a double click on a selected row reaches the owner.
class BRPlayerUpNextTableView : public QTableView {
    Q_OBJECT
public:
    explicit BRPlayerUpNextTableView(QWidget* parent = nullptr);

    QList<int> selectedRowIndexes() const;
    // The Edit menu's delete.
    void deleteSelection();

Q_SIGNALS:
    // The owner's answers; unconnected, the table does not offer the action.
    void shouldDeleteItemAtRowIndexes(const QList<int>& rows);
    void doubleClickedRowAtIndex(int row);
    // There is nothing to delete; unconnected, the desktop's beep sounds.
    void beep();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Starts the drag and leaves the rows alone whatever the drop did: the list changes only
    // through its owner.
    void startDrag(Qt::DropActions supportedActions) override;
};
