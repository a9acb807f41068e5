/*
 * Presents a list of object pointers to Qt's item views and passes their requests on to functions
 * set by the owner. A function left unset switches its feature off, be it texts, editing, dragging
 * or dropping. The model never deletes the objects, so the owner has to replace the rows before an
 * object in them goes away.
 */
#include "BRPlayerObjectListModel.h"

#include "ManagedObject.h"

#include <QMimeData>

BRPlayerObjectListModel::BRPlayerObjectListModel(QObject* parent) : QAbstractListModel(parent) {}

int BRPlayerObjectListModel::indexOf(const ManagedObject* object) const {
    // The cast just matches the list's element type, as the object is compared by address and not
    // touched. An absent object gives -1.
    return int(m_objects.indexOf(const_cast<ManagedObject*>(object)));
}

void BRPlayerObjectListModel::setObjects(const QList<ManagedObject*>& objects) {
    // A reset makes views drop their selection and current row, so an owner who wants these kept
    // must restore them afterwards.
    beginResetModel();
    m_objects = objects;
    endResetModel();
}

int BRPlayerObjectListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_objects.size());
}

QVariant BRPlayerObjectListModel::data(const QModelIndex& index, int role) const {
    // An out-of-range row gives null from value(), so an outdated index gets an empty answer.
    ManagedObject* object = index.isValid() ? m_objects.value(index.row()) : nullptr;
    if (!object)
        return {};
    if (role == ObjectRole)
        return QVariant::fromValue(object);
    return m_dataProvider ? m_dataProvider(object, role) : QVariant();
}

bool BRPlayerObjectListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    ManagedObject* object = index.isValid() ? m_objects.value(index.row()) : nullptr;
    if (!object || role != Qt::EditRole || !m_editor)
        return false;
    // If the editor refuses the value, no change is announced and the view keeps showing the old
    // data.
    if (!m_editor(object, value))
        return false;
    Q_EMIT dataChanged(index, index);
    return true;
}

Qt::ItemFlags BRPlayerObjectListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // The invalid index stands for the space outside the rows. Rows get no drop flag of their own
    // here, so drops are aimed between them.
    if (!index.isValid())
        return m_dropAcceptor ? flags | Qt::ItemIsDropEnabled : flags;
    if (m_editor)
        flags |= Qt::ItemIsEditable;
    if (m_dragWriter)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QMimeData* BRPlayerObjectListModel::mimeData(const QModelIndexList& indexes) const {
    if (!m_dragWriter)
        return nullptr;
    QList<int> rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && !rows.contains(index.row()))
            rows << index.row();
    }
    // Selection order depends on how the user clicked; sorting hands the objects over in list
    // order, so rows 4, 1, 4 become 1, 4.
    std::sort(rows.begin(), rows.end());
    QList<ManagedObject*> objects;
    for (int row : rows)
        objects << m_objects.value(row);
    return m_dragWriter(objects);
}

Qt::DropActions BRPlayerObjectListModel::supportedDropActions() const {
    return m_dropAcceptor ? Qt::MoveAction | Qt::CopyAction : Qt::IgnoreAction;
}

Qt::DropActions BRPlayerObjectListModel::supportedDragActions() const {
    return m_dragWriter ? Qt::MoveAction | Qt::CopyAction : Qt::IgnoreAction;
}

bool BRPlayerObjectListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                              const QModelIndex&) const {
    // Without a validator the answer is no, so a list that takes drops has to set both validator
    // and acceptor.
    return m_dropValidator && m_dropValidator(data);
}

int BRPlayerObjectListModel::dropRow(int row, const QModelIndex& parent, int rowCount) {
    // With five rows, a drop on row 2 gives 2, one between rows 2 and 3 gives 3, and one below the
    // last row, where Qt passes -1, gives 5.
    if (parent.isValid())
        return parent.row();
    if (row >= 0 && row <= rowCount)
        return row;
    return rowCount;
}

bool BRPlayerObjectListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                           const QModelIndex& parent) {
    if (action == Qt::IgnoreAction || !m_dropAcceptor)
        return false;
    return m_dropAcceptor(data, dropRow(row, parent, rowCount()));
}

bool BRPlayerObjectListModel::removeRows(int, int, const QModelIndex&) {
    return false;
}
