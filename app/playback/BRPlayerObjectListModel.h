#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

#include <functional>

class ManagedObject;

// The rows of one of the player panel's lists: stored objects in the list's order. The lists
// give it what differs between them (texts, editing, dragging and dropping) as functions.
class BRPlayerObjectListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ObjectRole = Qt::UserRole + 1 };

    explicit BRPlayerObjectListModel(QObject* parent = nullptr);

    const QList<ManagedObject*>& objects() const { return m_objects; }
    ManagedObject* objectAt(int row) const { return m_objects.value(row); }
    int indexOf(const ManagedObject* object) const;
    // Replaces the rows (a reset).
    void setObjects(const QList<ManagedObject*>& objects);

    using DataProvider = std::function<QVariant(ManagedObject*, int role)>;
    using Editor = std::function<bool(ManagedObject*, const QVariant&)>;
    using DragWriter = std::function<QMimeData*(const QList<ManagedObject*>&)>;
    using DropValidator = std::function<bool(const QMimeData*)>;
    using DropAcceptor = std::function<bool(const QMimeData*, int row)>;
    void setDataProvider(DataProvider provider) { m_dataProvider = std::move(provider); }
    void setEditor(Editor editor) { m_editor = std::move(editor); } // with it, rows are editable
    void setDragWriter(DragWriter writer) {
        m_dragWriter = std::move(writer);
    } // with it, rows can be dragged
    void setDropValidator(DropValidator validator) { m_dropValidator = std::move(validator); }
    void setDropAcceptor(DropAcceptor acceptor) { m_dropAcceptor = std::move(acceptor); }
    QStringList dropTypes;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override { return dropTypes; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // A drop lands above the row it is over (at the end below the last row). Answers whether the
    // drop changed anything.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // The list changes only through its owner (the session, the store): a drag that ends in a
    // move never takes rows out behind the owner's back.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Where a drop at (row, parent) inserts: above the row it is over, else at the row between
    // rows, else at the end.
    static int dropRow(int row, const QModelIndex& parent, int rowCount);

private:
    QList<ManagedObject*> m_objects;
    DataProvider m_dataProvider;
    Editor m_editor;
    DragWriter m_dragWriter;
    DropValidator m_dropValidator;
    DropAcceptor m_dropAcceptor;
};
