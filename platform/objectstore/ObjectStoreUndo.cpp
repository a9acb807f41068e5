/*
 * Records changes to managed objects and replays them as undo steps. The first change opens a
 * group and queues closeGroup(), so the changes made before the event loop gets to that call end
 * up in one step on the QUndoStack. Meanwhile willChange() keeps old values, and didInsert() and
 * willDelete() keep the objects; closeGroup() adds the new values and pushes the step. Undo and
 * redo both go through apply(), which replays the same group backward or forward. Groups hold raw
 * object pointers, so the objects must outlive the steps that name them.
 */
#include "ObjectStoreUndo.h"

#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"

#include <QUndoCommand>
#include <QUndoStack>

const QString UndoManagerDidUndoChangeNotification = QStringLiteral("UndoManagerDidUndoChangeNotification");

namespace {

class StoreChangeCommand : public QUndoCommand {
public:
    StoreChangeCommand(ObjectStoreUndo* recorder, ObjectStoreUndo::Group group)
        : m_recorder(recorder), m_group(std::move(group)) {}

    void undo() override { m_recorder->apply(m_group, false); }
    void redo() override {
        // The stack redoes a step as it is pushed; the changes have happened already.
        if (m_justPushed) {
            m_justPushed = false;
            return;
        }
        m_recorder->apply(m_group, true);
    }

private:
    ObjectStoreUndo* m_recorder;
    ObjectStoreUndo::Group m_group;
    bool m_justPushed = true;
};

// Bits number the attributes first and then the relationships: with 5 attributes, bit 6 is
// relationships()[1]. A to-one value is wrapped as a ManagedObject pointer, the type apply() takes
// back out.
QVariant currentValue(ManagedObject* object, int bit, int attributeCount) {
    if (bit < attributeCount)
        return object->value(object->entity()->attributes()[size_t(bit)]->name);
    const RelationshipDescription* r = object->entity()->relationships()[size_t(bit - attributeCount)];
    return QVariant::fromValue(object->value(r->name).value<ManagedObject*>());
}

} // namespace

ObjectStoreUndo::ObjectStoreUndo(ManagedObjectContext* context)
    : QObject(context), m_context(context), m_stack(new QUndoStack(this)) {
    // An undo takes the stack one step back without changing how many steps it holds (a push
    // or a clear changes the count).
    connect(m_stack, &QUndoStack::indexChanged, this, [this](int index) {
        // With 3 steps at index 3, an undo gives index 2 and still 3 steps, so it posts. A redo
        // raises the index, and a clear brings the count to 0.
        const bool undone = index < m_lastIndex && m_stack->count() == m_lastCount;
        m_lastIndex = index;
        m_lastCount = m_stack->count();
        if (undone)
            NotificationCenter::defaultCenter().post(UndoManagerDidUndoChangeNotification, m_stack);
    });
}

ObjectStoreUndo::~ObjectStoreUndo() = default;

void ObjectStoreUndo::open() {
    if (m_groupOpen)
        return;
    m_groupOpen = true;
    // A new serial makes the marks that earlier groups left on objects stale without visiting
    // those objects.
    ++m_serial;
    QMetaObject::invokeMethod(this, &ObjectStoreUndo::closeGroup, Qt::QueuedConnection);
}

ObjectStoreUndo::ObjectRecord& ObjectStoreUndo::recordFor(ManagedObject* object) {
    // The low bit tells two kinds of mark apart: in serial 5, mark 10 means the object has a
    // record in this group and 11 that it was inserted in it.
    const quint32 mark = m_serial << 1;
    if (object->m_undoMark == mark)
        return m_group.records[m_recordIndex.value(object)];
    object->m_undoMark = mark;
    m_recordIndex.insert(object, m_group.records.size());
    m_group.records.append(ObjectRecord{object, 0, {}, {}});
    return m_group.records.last();
}

void ObjectStoreUndo::willChange(ManagedObject* object, int bit, const QVariant& oldValue) {
    open();
    if (object->m_undoMark == ((m_serial << 1) | 1))
        return; // inserted during this group: nothing to restore
    ObjectRecord& record = recordFor(object);
    const quint64 mask = quint64(1) << bit;
    // Only the first old value counts: a property going from A to B to C within one group is
    // undone to A.
    if (record.bits & mask)
        return;
    record.bits |= mask;
    record.before.append({bit, oldValue});
}

void ObjectStoreUndo::didInsert(ManagedObject* object) {
    open();
    object->m_undoMark = (m_serial << 1) | 1;
    m_group.inserted.append(object);
}

void ObjectStoreUndo::loadEveryValue(ManagedObject* object) {
    // Undoing a deletion inserts the object anew with every value it had, and a save lets go of
    // the deferred ones: they are read while the row is still there.
    const auto& attributes = object->m_entity->attributes();
    for (size_t i = 0; i < attributes.size(); ++i)
        if (attributes[i]->deferred)
            object->ensureDeferred(int(i));
}

void ObjectStoreUndo::willDelete(ManagedObject* object) {
    open();
    if (object->m_undoMark == ((m_serial << 1) | 1))
        return; // inserted and deleted within the group: it leaves no trace
    loadEveryValue(object);
    m_group.deleted.append(object);
}

void ObjectStoreUndo::closeGroup() {
    // clear() or apply() may have closed the group before the queued call arrives.
    if (!m_groupOpen)
        return;
    m_groupOpen = false;
    Group group = std::move(m_group);
    m_group = Group();
    m_recordIndex.clear();
    // willDelete() did not list an object inserted in this same group, so dropping it here removes
    // it from the step altogether.
    group.inserted.removeIf([](ManagedObject* o) { return o->isDeleted(); });
    for (ObjectRecord& record : group.records) {
        const int attributeCount = record.object->entity()->attributeCount();
        record.after.reserve(record.before.size());
        // Read only now, so a property changed several times gets its last value, under the same
        // bit as its old one.
        for (const auto& [bit, before] : std::as_const(record.before))
            record.after.append({bit, currentValue(record.object, bit, attributeCount)});
    }
    if (group.inserted.isEmpty() && group.deleted.isEmpty() && group.records.isEmpty())
        return;
    m_stack->push(new StoreChangeCommand(this, std::move(group)));
}

void ObjectStoreUndo::clear() {
    // With the group marked closed, a closeGroup() call still in the queue returns without pushing
    // anything.
    m_groupOpen = false;
    m_group = Group();
    m_recordIndex.clear();
    m_stack->clear();
}

void ObjectStoreUndo::apply(const Group& group, bool forward) {
    // Changes of this turn that are not a step yet would be mixed into this one: they stay
    // applied but leave the history.
    m_groupOpen = false;
    m_group = Group();
    m_recordIndex.clear();
    m_applying = true;
    auto setValues = [](const ObjectRecord& record, const QList<QPair<int, QVariant>>& values) {
        ManagedObject* o = record.object;
        const int attributeCount = o->entity()->attributeCount();
        for (const auto& [bit, value] : values) {
            if (bit < attributeCount)
                o->setAttributeValue(bit, value);
            else
                o->setToOneInternal(o->entity()->relationships()[size_t(bit - attributeCount)],
                                    value.value<ManagedObject*>(), true);
        }
    };
    // Undo brings back what the group deleted and takes out what it inserted; redo does the
    // reverse.
    const QList<ManagedObject*>& restored = forward ? group.inserted : group.deleted;
    const QList<ManagedObject*>& removed = forward ? group.deleted : group.inserted;
    // Objects about to be deleted get this call before the replay starts, the restored ones after
    // the values are set.
    for (ManagedObject* o : removed)
        o->didRestoreThroughUndo();
    if (forward) {
        // Insertions come first so that the values set next can point to the new objects;
        // deletions come last.
        for (ManagedObject* o : group.inserted)
            m_context->undeleteObject(o);
        for (const ObjectRecord& record : group.records)
            setValues(record, record.after);
        for (ManagedObject* o : group.deleted) {
            // As in willDelete(), the deferred values are read before the deletion, so that the
            // opposite step can bring them back.
            loadEveryValue(o);
            m_context->deleteObject(o);
        }
    } else {
        // The redo order in reverse: deleted objects return first, so an object both changed and
        // deleted in the group is back before its old values are set, and old to-one values find
        // their targets.
        for (auto it = group.deleted.crbegin(); it != group.deleted.crend(); ++it)
            m_context->undeleteObject(*it);
        for (auto it = group.records.crbegin(); it != group.records.crend(); ++it)
            setValues(*it, it->before);
        for (auto it = group.inserted.crbegin(); it != group.inserted.crend(); ++it) {
            loadEveryValue(*it);
            m_context->deleteObject(*it);
        }
    }
    for (ManagedObject* o : restored)
        o->didRestoreThroughUndo();
    // A record can name an object that this replay has just deleted, as when redoing a change
    // followed by a deletion; it is skipped.
    for (const ObjectRecord& record : group.records)
        if (!record.object->isDeleted())
            record.object->didRestoreThroughUndo();
    m_applying = false;
}
