#pragma once

#include "BRWindowPorts.h"

#include <QSet>
#include <QTableView>

class BRSourceTableCellView;
class BRSubscriptionTableCellView;
class BRTableViewDelegate;
class ManagedObject;
class QLineEdit;
class QMimeData;

// What the subscriptions list asks of its controller about dragging and dropping.
class BRSubscriptionTableViewDataSource {
public:
    enum class DropOperation { On, Above };

    virtual ~BRSubscriptionTableViewDataSource() = default;
    // The dragged row's pasteboard data, or null when the row cannot be dragged.
    virtual QMimeData* pasteboardWriterForRow(int row) = 0;
    // The operation a drop would do; the controller may retarget the row and the operation.
    virtual Qt::DropAction validateDrop(const QMimeData* data, int& row, DropOperation& operation) = 0;
    virtual bool acceptDrop(const QMimeData* data, int row, DropOperation operation) = 0;
};

// The subscriptions list: one cell view per feed over rows drawn in the source-list look, Tab
// and Shift-Tab to the next and previous key view, Delete and Backspace (without modifiers) and
// the Delete command asking the controller to delete the selected rows, and feeds dragged out
// and in through the controller.
class BRSubscriptionTableView : public QTableView {
    Q_OBJECT
public:
    explicit BRSubscriptionTableView(QWidget* parent = nullptr);

    BRTableViewDelegate* tableDelegate() const { return m_delegate; }
    void setTableDelegate(BRTableViewDelegate* delegate) { m_delegate = delegate; }
    BRSubscriptionTableViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(BRSubscriptionTableViewDataSource* dataSource) { m_dataSource = dataSource; }
    // What the cells made from now on talk through (the pane's ports).
    void setCellPorts(const BRWindowPorts& ports) { m_cellPorts = ports; }

    void setModel(QAbstractItemModel* model) override;

    // The cell of a row (made for every row the model has).
    BRSubscriptionTableCellView* cellViewForRow(int row) const;
    // The cell of a row, of whatever kind the table makes.
    BRSourceTableCellView* sourceCellForRow(int row) const;
    // Every cell reads its object's values again.
    void refreshCells();
    // The cells of these objects read their values again; the other rows are left alone.
    void refreshCellsOf(const QSet<const ManagedObject*>& objects);

    // Ascending rows of the selection.
    QList<int> selectedRowIndexes() const;
    void selectRowIndexes(const QList<int>& rows);

    // Edits the row's name in place over its name field: Return or leaving the field takes the
    // name (an empty one is refused), Escape keeps the old one. A row that cannot be renamed
    // starts no editing.
    void editRow(int row);
    QLineEdit* fieldEditor() const { return m_fieldEditor; }
    // The object whose name is being edited.
    ManagedObject* editedObject() const { return m_editedObject; }

    // The Edit menu's delete command: the controller deletes the selected rows, else a beep.
    void deleteSelection();

    // Where a drop at a point of the viewport would go: above the row under it, or below the
    // last one.
    int proposedDropRow(const QPoint& viewportPoint) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A row's tooltip: the feed's whole name (and why its refresh failed), cut as it may be.
    bool viewportEvent(QEvent* event) override;
    // Makes or updates the cell of every row.
    void rebuildCells();
    // The cells of the table's kind: a new one, one given the row's object, one reading its
    // object's values again. The subscriptions' cells unless a subclass has its own.
    virtual BRSourceTableCellView* newCellView() const;
    virtual void updateCellView(BRSourceTableCellView* cell, ManagedObject* object);
    virtual void refreshCellView(BRSourceTableCellView* cell);
    // After an edited name was committed (taken: it was stored); the subscriptions' names are
    // saved half a second later.
    virtual void nameEditingEnded(ManagedObject* object, bool taken);

private:
    void endEditing(bool commit);
    bool validateDropAt(QDropEvent* event);

    BRTableViewDelegate* m_delegate = nullptr;
    BRWindowPorts m_cellPorts;
    BRSubscriptionTableViewDataSource* m_dataSource = nullptr;
    QLineEdit* m_fieldEditor = nullptr;
    ManagedObject* m_editedObject = nullptr;
    int m_dropRow = -2; // none
    BRSubscriptionTableViewDataSource::DropOperation m_dropOperation =
        BRSubscriptionTableViewDataSource::DropOperation::Above;
};
