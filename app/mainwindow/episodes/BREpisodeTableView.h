#pragma once

#include <QList>
#include <QPixmap>
#include <QTableView>

#include <functional>

// The episode tables' view: Backspace or Forward Delete without modifiers, or the Delete
// command, hands the selected rows to the delete handler; a double click on a selected row
// hands that row to the double-click handler.
class BREpisodeTableView : public QTableView {
    Q_OBJECT
public:
    explicit BREpisodeTableView(QWidget* parent = nullptr);

    void setDeleteHandler(std::function<void(const QList<int>& rows)> handler) {
        m_delete = std::move(handler);
    }
    void setDoubleClickHandler(std::function<void(int row)> handler) { m_doubleClick = std::move(handler); }

    QList<int> selectedRows() const;
    // The picture a drag of these rows shows: each visible row's drag image where the row lies,
    // within the rows' bounding rectangle (whose top left `origin` receives, in viewport terms).
    QPixmap dragPixmap(const QList<int>& rows, QPoint* origin = nullptr) const;
    // The Delete command: beeps when there is nothing to delete or nobody to ask.
    void deleteCommand();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Home and End go to the first and the last episode (the table has one column to move along).
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    std::function<void(const QList<int>&)> m_delete;
    std::function<void(int)> m_doubleClick;
};
