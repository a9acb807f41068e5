/*
 * Keeps at most one registered object per row key and carries it from unloaded fault to saved row.
 * Fetches and relationships create faults through materialize, and fireFault fills them from the
 * nearest ancestor context that has the object, otherwise from the store. Changes gather in two
 * groups of sets: the unsaved ones, emptied by a save or rollback, and the unannounced ones,
 * emptied by announce once per event-loop turn or at a save. Fetches run SQL for unchanged rows
 * and test changed objects in memory. A child context saves into its parent, a root context into
 * the store.
 */
#include "ManagedObjectContext.h"

#include "ManagedObject.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "PersistentStore.h"
#include "SqlQueryBuilder.h"

#include <QTimer>

#include <algorithm>

const QString ManagedObjectContext::DidSaveNotification =
    QStringLiteral("ManagedObjectContextDidSaveNotification");

namespace {

// materialize looks a key up with a relationship's destination entity but registers the object
// under its actual entity, so the registry relies on storeKey giving one key for both. If the two
// differed, one row could get two objects in one context.
quint64 keyFor(const PersistentStore* store, const EntityDescription* entity, qint64 pk) {
    return ObjectID(store, entity, pk).storeKey();
}

// Bits count the attributes first, then the relationships. With 5 attributes, bit 4 is the last
// attribute and bit 6 is relationships()[1]. The bit must lie below the sum of both counts, since
// nothing here checks it.
QString changedKeyName(const ManagedObject* o, const EntityDescription* e, int bit) {
    Q_UNUSED(o);
    const int attributeCount = e->attributeCount();
    return bit < attributeCount ? e->attributes()[size_t(bit)]->name
                                : e->relationships()[size_t(bit - attributeCount)]->name;
}

// The names of the properties of a set of bits. Objects changed alike (the episodes of a new feed)
// share one set rather than each building its own.
class KeyNames {
public:
    // The entity is part of the cache key because the same bits name different properties in
    // another entity. QSet shares its data implicitly, so a hit hands out the stored set without
    // copying the names.
    QSet<QString> of(const EntityDescription* entity, quint64 bits) {
        const auto key = std::make_pair(entity, bits);
        auto it = m_sets.constFind(key);
        if (it != m_sets.cend())
            return *it;
        QSet<QString> names;
        for (int bit = 0; bit < 64; ++bit)
            if (bits & (quint64(1) << bit))
                names.insert(changedKeyName(nullptr, entity, bit));
        m_sets.insert(key, names);
        return names;
    }

private:
    QHash<std::pair<const EntityDescription*, quint64>, QSet<QString>> m_sets;
};

// The pointers travel as QVariants of the registered type ManagedObject*, so a receiver of the
// notification unpacks them with value<ManagedObject*>(). The objects stay owned by the context.
QVariantList objectList(const QList<ManagedObject*>& objects) {
    QVariantList list;
    list.reserve(objects.size());
    for (ManagedObject* o : objects)
        list << QVariant::fromValue(o);
    return list;
}

} // namespace

// The objects a fetch must test in memory. `persisted` is the subset that may also have a row,
// which the SQL must leave out so that no object is found twice. Adding an ID again keeps one
// entry, and a key once marked as persisted stays so even if a later add passes false.
struct ManagedObjectContext::Candidates {
    QHash<quint64, ObjectID> ids;
    QSet<quint64> persisted;
    void add(const ObjectID& id, bool mayBeStored) {
        const quint64 key = id.storeKey();
        ids.insert(key, id);
        if (mayBeStored)
            persisted.insert(key);
    }
};

ManagedObjectContext::ManagedObjectContext(PersistentStore* store, QObject* parent)
    : QObject(parent), m_store(store), m_undo(new ObjectStoreUndo(this)) {
    // Not counted as a save, so the short pause applies: rows still unindexed from an earlier run
    // are taken up soon after the event loop starts.
    scheduleSearchIndexing(false);
}

namespace {
// Rows whose search texts are indexed per event-loop turn, and the pause between turns: a few
// milliseconds of work at a time, so a large library opened with a new index stays responsive.
// The indexing waits until saving has been quiet for a while: an import or a refresh that saves
// feed after feed is not slowed down by it.
constexpr int kSearchIndexRowsPerTurn = 50;
constexpr int kSearchIndexPauseMs = 10;
constexpr int kSearchIndexQuietMs = 500;
} // namespace

// Indexes in a chain of timer shots: each successful shot handles up to 50 rows and calls back
// here, until the store reports nothing left. A failed shot ends the chain, and the next save
// starts it again. Child contexts return at once, so one root context does the work.
void ManagedObjectContext::scheduleSearchIndexing(bool afterSave) {
    if (!m_store || m_parentContext || !m_store->hasUnindexedSearchTexts())
        return;
    if (!m_searchIndexing) {
        m_searchIndexing = new QTimer(this);
        m_searchIndexing->setSingleShot(true);
        connect(m_searchIndexing, &QTimer::timeout, this, [this] {
            Error error;
            if (!m_store->indexSearchTexts(kSearchIndexRowsPerTurn, &error))
                return; // tried again after the next save; searches compare those rows meanwhile
            scheduleSearchIndexing(false);
        });
    }
    // start() on a running timer begins its wait anew, so saves at 0, 300 and 600 ms put the first
    // shot at 1100 ms. A call that does not come from a save leaves an active timer alone, because
    // starting it with 10 ms would cut the quiet period short.
    if (afterSave)
        m_searchIndexing->start(kSearchIndexQuietMs);
    else if (!m_searchIndexing->isActive())
        m_searchIndexing->start(kSearchIndexPauseMs);
}

// A child works on the parent's store and starts with its origin, but creates no undo of its own,
// so undoManager() gives null here. It reads through the ancestors' copies and hands its changes
// to the parent in commitToParent.
ManagedObjectContext::ManagedObjectContext(ManagedObjectContext* parentContext, QObject* parent)
    : QObject(parent), m_store(parentContext->m_store), m_parentContext(parentContext),
      m_origin(parentContext->m_origin) {}

ManagedObjectContext::~ManagedObjectContext() {
    delete m_undo;
    m_undo = nullptr;
    // An undone deletion brings a zombie back into the registry: every object goes once.
    QSet<ManagedObject*> objects(m_zombies.cbegin(), m_zombies.cend());
    for (ManagedObject* o : std::as_const(m_registry))
        objects.insert(o);
    // The registry is emptied and each object detached before its deletion, so a destructor of an
    // entity class finds neither a context that is being torn down nor a half-deleted registry.
    m_registry.clear();
    for (ManagedObject* o : std::as_const(objects)) {
        o->m_context = nullptr;
        delete o;
    }
}

QUndoStack* ManagedObjectContext::undoManager() const {
    return m_undo ? m_undo->undoStack() : nullptr;
}

void ManagedObjectContext::disableUndoRegistration() {
    if (m_undo)
        m_undo->disable();
}

void ManagedObjectContext::enableUndoRegistration() {
    if (m_undo)
        m_undo->enable();
}

const ObjectModel* ManagedObjectContext::model() const {
    return m_store->model();
}

// ---- registration and loading ----

void ManagedObjectContext::registerObject(ManagedObject* object) {
    // insert() replaces an entry with the same key, and the replaced object would then be in
    // neither m_registry nor m_zombies, where the destructor looks for what to delete. That is why
    // materialize and runFetch look the key up first and undeleteObject forgets another holder of
    // it.
    m_registry.insert(keyFor(m_store, object->m_entity, object->m_pk), object);
}

// Ends the object's identity but not its memory: the key becomes free, so a later materialize for
// it makes a new object, while the old one waits in m_zombies for the context's end. Deleted is
// set along with Zombie, so isDeleted() stays true for those who still hold the pointer.
void ManagedObjectContext::forget(ManagedObject* object) {
    m_registry.remove(keyFor(m_store, object->m_entity, object->m_pk));
    object->m_state |= ManagedObject::Zombie | ManagedObject::Deleted;
    m_zombies << object;
}

// Returns the context's object for a key, creating a fault if there is none. For an entity without
// subentities this costs no query and proves nothing about the row: a missing one shows when the
// fault fires. The result may also be an object marked as deleted, so callers who care must check.
// A key of 0 or less means no object.
ManagedObject* ManagedObjectContext::materialize(const EntityDescription* entity, qint64 pk) {
    if (!entity || pk <= 0)
        return nullptr;
    const quint64 key = keyFor(m_store, entity, pk);
    if (ManagedObject* o = m_registry.value(key))
        return o;
    const EntityDescription* actual = entity;
    if (!entity->subentities().isEmpty()) {
        // A relationship to a family of entities: the row (or a parent's object) tells which.
        actual = nullptr;
        for (ManagedObjectContext* c = m_parentContext; c && !actual; c = c->m_parentContext)
            if (ManagedObject* o = c->registered(key))
                actual = o->m_entity;
        if (!actual)
            actual = m_store->storedEntity(entity, pk);
        // Neither an ancestor nor the store knows the row. A concrete entity can still stand for
        // itself and turn out Missing later, but an abstract one cannot be instantiated, so the
        // caller gets null.
        if (!actual)
            actual = entity->isAbstract() ? nullptr : entity;
        if (!actual)
            return nullptr;
    }
    ManagedObject* object = actual->createObject();
    // Entity and key must be set before registerObject, which computes the registry key from them.
    object->m_context = this;
    object->m_entity = actual;
    object->m_pk = pk;
    registerObject(object);
    return object;
}

// Finds the nearest ancestor's object for the same row, since that copy may hold unsaved values
// the store does not have yet. Its fault is fired first, so callers can read m_attributes and
// m_relationships directly. Null means that no ancestor has the object registered and the store is
// the source.
const ManagedObject* ManagedObjectContext::ancestorCopy(const ManagedObject* object) const {
    const quint64 key = keyFor(m_store, object->m_entity, object->m_pk);
    for (ManagedObjectContext* c = m_parentContext; c; c = c->m_parentContext) {
        if (ManagedObject* o = c->registered(key)) {
            if (o->isFault())
                c->fireFault(o);
            return o;
        }
    }
    return nullptr;
}

// Requires a source that is not a fault. The set of deferred attributes already read is copied
// too, so one unread in the source stays unread here and loads later through loadDeferred.
void ManagedObjectContext::copyValuesFrom(ManagedObject* target, const ManagedObject* source) {
    target->allocateValues();
    const int attributeCount = target->m_entity->attributeCount();
    for (int i = 0; i < attributeCount; ++i)
        target->m_attributes[i] = source->m_attributes[i];
    target->m_deferredLoaded = source->m_deferredLoaded;
    if (source->m_state & ManagedObject::Missing)
        target->m_state |= ManagedObject::Missing;
    const auto& relationships = target->m_entity->relationships();
    for (size_t i = 0; i < relationships.size(); ++i) {
        // To-many lists are not copied; they load on first use through a fetch in this context.
        if (relationships[i]->toMany)
            continue;
        const ManagedObject* other = source->m_relationships[i].one;
        // A to-one target is looked up again by entity and key. Copying the pointer would link
        // this context's object to one owned by the ancestor.
        target->m_relationships[i].one = other ? materialize(other->m_entity, other->m_pk) : nullptr;
    }
}

// Leaves the object with allocated values whatever happens, so callers can index into them
// afterwards. An object without a row gets empty values and the Missing state, which fetches and
// existingObjectWithID use to drop it.
void ManagedObjectContext::fireFault(ManagedObject* object) {
    if (!object->isFault())
        return;
    bool loaded = false;
    if (m_parentContext) {
        if (const ManagedObject* source = ancestorCopy(object)) {
            copyValuesFrom(object, source);
            loaded = true;
        }
    }
    if (!loaded) {
        const bool found = m_store->loadObject(
            object, [this](const EntityDescription* e, qint64 pk) { return materialize(e, pk); });
        if (!found) {
            object->allocateValues();
            object->m_state |= ManagedObject::Missing;
            // Marks the deferred attributes as read, so reading one does not ask the store for a
            // row that is known to be gone.
            object->m_deferredLoaded = ~quint64(0);
        }
    }
    // Awake limits awakeFromFetch to one call per loading. refreshObject clears the flag when it
    // turns the object back into a fault, and the hook runs again on the next load.
    if (!(object->m_state & ManagedObject::Awake)) {
        object->m_state |= ManagedObject::Awake;
        object->awakeFromFetch();
    }
}

void ManagedObjectContext::loadDeferred(ManagedObject* object) {
    if (m_parentContext) {
        if (const ManagedObject* source = ancestorCopy(object)) {
            const auto& attributes = object->m_entity->attributes();
            for (size_t i = 0; i < attributes.size(); ++i) {
                const quint64 bit = quint64(1) << i;
                // A deferred attribute already read or set here is skipped, because the ancestor's
                // value would overwrite a change made in this context.
                if (!attributes[i]->deferred || (object->m_deferredLoaded & bit))
                    continue;
                source->attributeValue(int(i)); // loads it there first
                object->m_attributes[i] = source->m_attributes[i];
                object->m_deferredLoaded |= bit;
            }
            return;
        }
    }
    m_store->loadDeferred(object);
}

// Reads deferred attributes for a whole list, in a root context with one store call instead of one
// per object. Null entries, objects of other contexts and those without a row are passed over.
// Empty keys mean every deferred attribute. In a child the keys decide which objects are loaded,
// but loadDeferred then fetches all their unread deferred attributes.
void ManagedObjectContext::loadDeferredValues(const QList<ManagedObject*>& objects, const QStringList& keys) {
    QList<ManagedObject*> stored;
    stored.reserve(objects.size());
    for (ManagedObject* object : objects) {
        if (!object || object->m_context != this)
            continue;
        object->fireFault();
        if (object->m_state & ManagedObject::Missing)
            continue;
        const auto& attributes = object->m_entity->attributes();
        bool unread = false;
        for (size_t i = 0; i < attributes.size() && !unread; ++i)
            unread = attributes[i]->deferred && !(object->m_deferredLoaded & (quint64(1) << i)) &&
                     (keys.isEmpty() || keys.contains(attributes[i]->name));
        if (!unread)
            continue;
        if (m_parentContext)
            loadDeferred(object); // from the ancestors' copies, one by one
        else
            stored << object;
    }
    if (!stored.isEmpty())
        m_store->loadDeferred(stored, keys);
}

QList<StoredText> ManagedObjectContext::compareTexts(const QList<ManagedObject*>& objects, const QString& key,
                                                     const QStringList& texts) {
    // Results keep the positions of `objects`, and `texts` must have an entry at each of those
    // positions. Missing is the answer for null entries, objects of other contexts, entities
    // without the key and values that are not set.
    QList<StoredText> result(objects.size(), StoredText::Missing);
    QList<ManagedObject*> stored;
    QStringList storedTexts;
    QList<qsizetype> storedAt;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        ManagedObject* object = objects[i];
        if (!object || object->m_context != this)
            continue;
        object->fireFault();
        const AttributeDescription* attribute = object->m_entity->attribute(key);
        if (!attribute)
            continue;
        const bool unread =
            attribute->deferred && !(object->m_deferredLoaded & (quint64(1) << attribute->index));
        // An unread text is compared by the store, so it need not be loaded into the object. A
        // child context does not take this way: an ancestor may hold a newer unsaved text, which
        // attributeValue finds.
        if (unread && !m_parentContext && !(object->m_state & ManagedObject::Missing) &&
            !object->isInserted()) {
            stored << object;
            storedTexts << texts.at(i);
            storedAt << i;
            continue;
        }
        const QVariant value = object->attributeValue(attribute->index);
        if (value.isValid())
            result[i] = value.toString() == texts.at(i) ? StoredText::Same : StoredText::Other;
    }
    if (!stored.isEmpty()) {
        const QList<StoredText> found = m_store->compareDeferredTexts(stored, key, storedTexts);
        // The store answers in the order of the shortened list, and storedAt leads back to the
        // full one. If only objects 1 and 3 of four are unread, storedAt is [1, 3] and found[1]
        // goes to result[3].
        for (qsizetype j = 0; j < found.size(); ++j)
            result[storedAt[j]] = found[j];
    }
    return result;
}

QList<ManagedObject*> ManagedObjectContext::loadToMany(ManagedObject* object,
                                                       const RelationshipDescription* relationship) {
    // The list is found from the other side, as the objects whose inverse points here. Going
    // through a normal fetch takes unsaved changes into account: new objects pointing here are in
    // the list, and those moved away or deleted are not. No sort order is asked for, so callers
    // must not rely on one.
    FetchRequest request(relationship->destination->name(),
                         Predicate::compare(relationship->inverse->name, Predicate::Operator::Equal, object));
    return executeFetchRequest(request);
}

bool ManagedObjectContext::isDeletedInChain(const ObjectID& id) const {
    // Looks at every level, because a deletion not yet saved in a parent leaves the child's own
    // copy unmarked. Once a deletion is saved, the object has left that registry and is not found
    // here.
    const quint64 key = id.storeKey();
    for (const ManagedObjectContext* c = this; c; c = c->m_parentContext)
        if (ManagedObject* o = c->registered(key))
            if (o->isDeleted())
                return true;
    return false;
}

bool ManagedObjectContext::isInsertedInChain(const ObjectID& id) const {
    const quint64 key = id.storeKey();
    for (const ManagedObjectContext* c = this; c; c = c->m_parentContext)
        if (ManagedObject* o = c->registered(key))
            if (o->isInserted())
                return true;
    return false;
}

// ---- changes ----

void ManagedObjectContext::schedulePendingChanges() {
    if (m_pendingScheduled)
        return;
    m_pendingScheduled = true;
    // The queued call runs after control returns to the event loop, so the changes made in one
    // turn share one announcement and one undo step.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A save or rollback may have announced in the meantime and lowered the flag, which
            // leaves nothing to do. If new changes raised it again, this earlier call handles them
            // and the later one finds the flag down.
            if (m_pendingScheduled)
                processPendingChanges();
        },
        Qt::QueuedConnection);
}

void ManagedObjectContext::objectChanged(ManagedObject* object, int bit, const QString& key) {
    Q_UNUSED(bit);
    // A stored object becomes both unsaved and unannounced. A new object whose insertion is still
    // unannounced joins no further set, since that announcement will carry its changed keys as
    // well. A deleted object joins none.
    if (!(object->m_state & (ManagedObject::Inserted | ManagedObject::Deleted))) {
        m_updated.insert(object);
        m_announceUpdated.insert(object);
    } else if (!(object->m_state & ManagedObject::Deleted) && !m_announceInserted.contains(object)) {
        // Inserted and already announced: observers hear of later changes before the first save.
        m_announceUpdated.insert(object);
    }
    // The key is the name of the property's bit, which markChanged has set in m_unannounced: the
    // announcement names the keys from those bits.
    schedulePendingChanges();
    // Sent at once for each change, unlike objectsDidChange, which gathers the changes of a turn.
    Q_EMIT objectValueChanged(object, key);
}

ManagedObject* ManagedObjectContext::insertNewObject(const QString& entityName) {
    const EntityDescription* entity = model()->entity(entityName);
    if (!entity || entity->isAbstract()) {
        qWarning("ManagedObjectContext: cannot insert an object of entity %s", qPrintable(entityName));
        return nullptr;
    }
    ManagedObject* object = entity->createObject();
    object->m_context = this;
    object->m_entity = entity;
    // The key is assigned on insertion, not on saving. The object's ID therefore stays the same
    // through a save, and commitToParent can give the parent's copy the same key.
    object->m_pk = m_store->allocatePrimaryKey(entity);
    objectInserted(object);
    if (ObjectStoreUndo* undo = recordingUndo())
        undo->didInsert(object);
    // Runs when the object is registered and its insertion recorded, so the setters an entity
    // class calls here find a working context and are tracked like other changes.
    object->awakeFromInsert();
    return object;
}

void ManagedObjectContext::objectInserted(ManagedObject* object) {
    object->allocateValues();
    const auto& attributes = object->m_entity->attributes();
    // New numbers and flags read 0 and false until set.
    for (size_t i = 0; i < attributes.size(); ++i) {
        // Text, dates and the remaining types keep an invalid QVariant, which reads as not set.
        switch (attributes[i]->type) {
        case AttributeType::Boolean:
            object->m_attributes[i] = false;
            break;
        case AttributeType::Int32:
            object->m_attributes[i] = qint32(0);
            break;
        case AttributeType::Int64:
            object->m_attributes[i] = qint64(0);
            break;
        case AttributeType::Double:
            object->m_attributes[i] = 0.0;
            break;
        default:
            break;
        }
    }
    // The to-many lists start out empty rather than unloaded, so their first use does not run a
    // fetch for an object that has just come into being.
    const auto& relationships = object->m_entity->relationships();
    for (size_t i = 0; i < relationships.size(); ++i)
        if (relationships[i]->toMany)
            object->m_relationships[i].many = std::make_unique<QList<ManagedObject*>>();
    // All deferred bits are set because there is no row to read them from.
    object->m_deferredLoaded = ~quint64(0);
    object->m_state = ManagedObject::Inserted | ManagedObject::Awake;
    registerObject(object);
    m_inserted.insert(object);
    m_announceInserted.insert(object);
    schedulePendingChanges();
}

// Works in passes: collect what goes, record it for undo, cut the links to what stays, then mark
// the objects. A Deny rule met while collecting fails the call before any object is marked.
// Deleting an object already marked succeeds without doing anything, but a zombie gives false.
bool ManagedObjectContext::deleteObject(ManagedObject* object, Error* error) {
    if (!object || object->m_context != this || (object->m_state & ManagedObject::Zombie))
        return false;
    if (object->isDeleted())
        return true;
    QSet<ManagedObject*> closure;
    if (!deleteRecursively(object, error, closure))
        return false;
    // Recorded before the hooks and the cutting of links, while the relationships still stand as
    // they were.
    if (ObjectStoreUndo* undo = recordingUndo())
        for (ManagedObject* o : std::as_const(closure))
            undo->willDelete(o);
    // Every object of the closure goes; relationships to objects that stay are nullified.
    for (ManagedObject* o : std::as_const(closure)) {
        o->prepareForDeletion();
        const auto& relationships = o->m_entity->relationships();
        for (const RelationshipDescription* r : relationships) {
            const RelationshipDescription* inverse = r->inverse;
            if (r->toMany) {
                // Iterates over a copy, so the loop does not depend on the list while targets
                // change. The inverse is not maintained, since that side belongs to the object
                // that is going.
                for (ManagedObject* t : QList<ManagedObject*>(o->toMany(r->index)))
                    if (!closure.contains(t) && !t->isDeleted())
                        t->setToOneInternal(inverse, nullptr, false);
            } else {
                ManagedObject* t = o->toOne(r->index);
                if (!t || closure.contains(t) || t->isDeleted())
                    continue;
                if (inverse->toMany) {
                    // A list that is not loaded needs no edit, because its first use runs a fetch,
                    // which leaves deleted objects out. The property is marked as changed in
                    // either case, so observers of the target hear of it.
                    if (t->m_relationships && t->m_relationships[inverse->index].many)
                        t->m_relationships[inverse->index].many->removeAll(o);
                    t->markChanged(t->m_entity->attributeCount() + inverse->index, inverse->name);
                } else if (t->toOne(inverse->index) == o) {
                    t->setToOneInternal(inverse, nullptr, false);
                }
            }
        }
    }
    for (ManagedObject* o : std::as_const(closure)) {
        const bool wasInserted = o->m_state & ManagedObject::Inserted;
        // Inserted and deleted within one turn, an object is not announced at all. Inserted in one
        // turn and deleted in the next, it was already announced, so its deletion must be too,
        // although it never had a row.
        const bool insertionAnnounced = wasInserted && !m_announceInserted.contains(o);
        o->m_state |= ManagedObject::Deleted;
        m_updated.remove(o);
        m_announceUpdated.remove(o);
        if (wasInserted) {
            // Never stored: it simply goes.
            m_inserted.remove(o);
            m_announceInserted.remove(o);
            m_announceKeys.remove(o);
            forget(o);
            // Observers that heard of the insertion hear of the deletion too.
            if (insertionAnnounced)
                m_announceDeleted.insert(o);
        } else {
            // A stored object stays registered with its Deleted flag until the save. Fetches use
            // that to leave its row out, and undeleteObject can bring it back with its values.
            m_deleted.insert(o);
            m_announceDeleted.insert(o);
        }
    }
    schedulePendingChanges();
    return true;
}

bool ManagedObjectContext::deleteRecursively(ManagedObject* object, Error* error,
                                             QSet<ManagedObject*>& closure) {
    // The closure also serves as the record of visited objects, so cascades that lead back to an
    // object end here instead of recursing forever.
    if (closure.contains(object) || object->isDeleted())
        return true;
    closure.insert(object);
    for (const RelationshipDescription* r : object->m_entity->relationships()) {
        if (r->deleteRule == DeleteRule::Deny) {
            // Any held object triggers Deny, even one that would be deleted in the same pass.
            // After a failure the closure is half filled, and the caller throws it away.
            const bool holds =
                r->toMany ? !object->toMany(r->index).isEmpty() : object->toOne(r->index) != nullptr;
            if (holds) {
                if (error)
                    *error = Error(kBrimletErrorDomain, 1560,
                                   QStringLiteral("The %1 cannot be deleted while its %2 holds objects.")
                                       .arg(object->m_entity->name(), r->name));
                return false;
            }
        } else if (r->deleteRule == DeleteRule::Cascade) {
            if (r->toMany) {
                for (ManagedObject* t : QList<ManagedObject*>(object->toMany(r->index)))
                    if (!deleteRecursively(t, error, closure))
                        return false;
            } else if (ManagedObject* t = object->toOne(r->index)) {
                if (!deleteRecursively(t, error, closure))
                    return false;
            }
        }
    }
    return true;
}

bool ManagedObjectContext::hasChanges() const {
    return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty();
}

QList<ManagedObject*> ManagedObjectContext::insertedObjects() const {
    return m_inserted.values();
}
QList<ManagedObject*> ManagedObjectContext::updatedObjects() const {
    return m_updated.values();
}
QList<ManagedObject*> ManagedObjectContext::deletedObjects() const {
    return m_deleted.values();
}

void ManagedObjectContext::processPendingChanges() {
    // Announcing comes before closing the group, so changes that directly connected observers make
    // in response still belong to the same undo step.
    announce(m_origin);
    if (m_undo)
        m_undo->closeGroup();
}

void ManagedObjectContext::undeleteObject(ManagedObject* object) {
    if (!object || object->m_context != this || !object->isDeleted())
        return;
    if (object->m_state & ManagedObject::Zombie) {
        // Gone from the store (or never stored): it comes back as a new insert with its values.
        const quint64 key = keyFor(m_store, object->m_entity, object->m_pk);
        // After the deletion was saved, a lookup by the same key may have created another object.
        // It has to give way, since the registry holds one object per key.
        if (ManagedObject* other = m_registry.value(key); other && other != object)
            forget(other);
        // Assigned rather than combined, which drops Zombie and Deleted together. The object stays
        // listed in m_zombies while being registered again.
        object->m_state = ManagedObject::Inserted | ManagedObject::Awake;
        object->m_changed = 0;
        object->m_committed.reset();
        object->m_deferredLoaded = ~quint64(0);
        object->allocateValues();
        const auto& relationships = object->m_entity->relationships();
        for (size_t i = 0; i < relationships.size(); ++i)
            if (relationships[i]->toMany && !object->m_relationships[i].many)
                object->m_relationships[i].many = std::make_unique<QList<ManagedObject*>>();
        registerObject(object);
        m_inserted.insert(object);
    } else {
        // The deletion was not saved, so the row still exists and lifting the flag is enough.
        // Changes from before the deletion are unsaved again, hence the return to m_updated.
        object->m_state &= quint16(~ManagedObject::Deleted);
        m_deleted.remove(object);
        if (object->m_changed)
            m_updated.insert(object);
    }
    // If the deletion is still unannounced, the two cancel out and observers hear of neither.
    // Otherwise they were told that the object is gone and must now hear of it as an insertion.
    if (!m_announceDeleted.remove(object))
        m_announceInserted.insert(object);
    // Back into the lists of the objects it points at.
    for (const RelationshipDescription* r : object->m_entity->relationships()) {
        if (r->toMany || !r->inverse || !r->inverse->toMany)
            continue;
        ManagedObject* target = object->m_relationships[r->index].one;
        if (!target || target->isDeleted())
            continue;
        const RelationshipDescription* inverse = r->inverse;
        if (target->m_relationships && target->m_relationships[inverse->index].many) {
            QList<ManagedObject*>& list = *target->m_relationships[inverse->index].many;
            if (!list.contains(object))
                list.append(object);
        }
        target->markChanged(target->m_entity->attributeCount() + inverse->index, inverse->name);
    }
    schedulePendingChanges();
}

void ManagedObjectContext::announce(ChangeOrigin origin) {
    // Lowered first, so a change made by an observer during the signal schedules a new round.
    m_pendingScheduled = false;
    if (m_announceInserted.isEmpty() && m_announceUpdated.isEmpty() && m_announceDeleted.isEmpty())
        return;
    ObjectsChange change;
    change.origin = origin;
    change.inserted = m_announceInserted.values();
    // Each object appears once: a new one that also changed is reported as inserted, and a deleted
    // one is not reported as updated.
    for (ManagedObject* o : std::as_const(m_announceUpdated))
        if (!m_announceInserted.contains(o) && !o->isDeleted())
            change.updated << o;
    change.deleted = m_announceDeleted.values();
    // The names of the properties changed since the last announcement.
    KeyNames names;
    change.changedKeys.reserve(change.inserted.size() + change.updated.size());
    for (ManagedObject* o : std::as_const(change.inserted))
        change.changedKeys.insert(o, names.of(o->m_entity, o->m_unannounced));
    for (ManagedObject* o : std::as_const(change.updated))
        change.changedKeys.insert(o, names.of(o->m_entity, o->m_unannounced));
    // The bits and sets are emptied before the signal goes out. Clearing them afterwards would
    // lose the changes that observers make while handling it.
    for (ManagedObject* o : change.allObjects())
        o->m_unannounced = 0;
    m_announceInserted.clear();
    m_announceUpdated.clear();
    m_announceDeleted.clear();
    m_announceKeys.clear();
    Q_EMIT objectsDidChange(change);
}

// Turns the object back into a fault, so the next read loads it afresh. With mergeChanges, an
// object with unsaved changes is left as it is; without it, those changes are dropped first. A new
// object is left alone in both cases, having no row to load from.
void ManagedObjectContext::refreshObject(ManagedObject* object, bool mergeChanges) {
    if (!object || object->m_context != this || (object->m_state & ManagedObject::Zombie))
        return;
    if (object->hasChanges()) {
        if (mergeChanges || object->isInserted())
            return;
        revert(object);
    }
    if (object->isFault())
        return;
    object->willTurnIntoFault();
    object->releaseValues();
    // Clearing Missing gives the row another chance to be found, and clearing Awake lets
    // awakeFromFetch run again.
    object->m_state &= quint16(~(ManagedObject::Awake | ManagedObject::Missing));
}

void ManagedObjectContext::revert(ManagedObject* object) {
    if (object->m_committed && object->m_attributes) {
        const int attributeCount = object->m_entity->attributeCount();
        // The keys of m_committed use the bit numbering: with 5 attributes, key 3 is an attribute
        // and key 6 is relationships()[1]. A relationship's old value is the target's primary key,
        // or invalid if it had none, so the pointer has to be looked up again. Loaded to-many
        // lists are not restored here.
        for (auto it = object->m_committed->cbegin(); it != object->m_committed->cend(); ++it) {
            if (it.key() < attributeCount) {
                object->m_attributes[it.key()] = it.value();
            } else {
                const RelationshipDescription* r =
                    object->m_entity->relationships()[size_t(it.key() - attributeCount)];
                object->m_relationships[r->index].one =
                    it.value().isValid() ? materialize(r->destination, it.value().toLongLong()) : nullptr;
            }
        }
    }
    object->m_committed.reset();
    object->m_changed = 0;
    object->m_unannounced = 0;
    object->m_state &= quint16(~(ManagedObject::Updated | ManagedObject::Deleted));
    m_updated.remove(object);
    m_deleted.remove(object);
    m_announceUpdated.remove(object);
    m_announceDeleted.remove(object);
    m_announceKeys.remove(object);
}

void ManagedObjectContext::rollback() {
    if (m_undo)
        m_undo->clear(); // its steps lead to changes that are gone
    QList<ManagedObject*> reverted;
    // New objects have nothing to go back to, so they become zombies and are announced neither as
    // inserted nor as deleted by this call.
    for (ManagedObject* o : QList<ManagedObject*>(m_inserted.values())) {
        m_inserted.remove(o);
        m_announceInserted.remove(o);
        m_announceKeys.remove(o);
        forget(o);
    }
    for (ManagedObject* o : QList<ManagedObject*>(m_updated.values() + m_deleted.values())) {
        if (o->m_state & ManagedObject::Zombie)
            continue;
        revert(o);
        reverted << o;
    }
    // Loaded to-many lists may name discarded or moved objects: they load again on next use.
    for (ManagedObject* o : std::as_const(m_registry))
        if (o->m_relationships)
            for (int i = 0; i < o->m_entity->relationshipCount(); ++i)
                o->m_relationships[i].many.reset();
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    // Reported as updated, so observers read the restored values. revert has cleared their
    // m_unannounced bits, so their sets of changed keys are empty.
    for (ManagedObject* o : std::as_const(reverted))
        m_announceUpdated.insert(o);
    announce(m_origin);
}

// ---- fetching ----

bool ManagedObjectContext::matchesKind(const ManagedObject* object, const EntityDescription* entity,
                                       bool subentities) const {
    return subentities ? object->m_entity->isKindOf(entity) : object->m_entity == entity;
}

void ManagedObjectContext::collectCandidates(const EntityDescription* entity, bool subentities,
                                             const QSet<QString>& keyPaths, Candidates& out) {
    // Splits the paths by how a change can reach them. "feed.subscribed" puts "feed" into ownKeys,
    // for objects that were pointed at another feed, and the whole path into paths, for feeds
    // whose own value changed.
    QSet<QString> ownKeys;
    QList<QStringList> paths;
    for (const QString& keyPath : keyPaths) {
        const QStringList parts = keyPath.split(QLatin1Char('.'));
        ownKeys.insert(parts.first());
        if (parts.size() > 1)
            paths << parts;
    }
    // Inserted and deleted objects of the kind are candidates whatever the query asks for. An
    // updated one is a candidate if a key the query uses has changed; otherwise its row still
    // gives the right answer and SQL can handle it. The ancestors' changes count too, as the store
    // does not know them yet.
    for (ManagedObjectContext* c = this; c; c = c->m_parentContext) {
        for (ManagedObject* o : std::as_const(c->m_inserted))
            if (matchesKind(o, entity, subentities))
                out.add(o->objectID(), false);
        for (ManagedObject* o : std::as_const(c->m_deleted))
            if (matchesKind(o, entity, subentities))
                out.add(o->objectID(), true);
        for (ManagedObject* o : std::as_const(c->m_updated)) {
            if (!matchesKind(o, entity, subentities))
                continue;
            for (int bit = 0; bit < 64; ++bit)
                if ((o->m_changed & (quint64(1) << bit)) &&
                    ownKeys.contains(changedKeyName(o, o->m_entity, bit))) {
                    out.add(o->objectID(), true);
                    break;
                }
        }
    }
    for (const QStringList& path : std::as_const(paths)) {
        QSet<quint64> affected;
        QHash<quint64, ObjectID> ids;
        expandKeyPath(entity, path, affected, ids);
        for (const ObjectID& id : std::as_const(ids))
            if (id.entity()->isKindOf(entity) || !subentities)
                out.add(id, true);
    }
}

// The objects of `entity` whose value at `path` (two or more keys) may differ from what the store
// says, because an object along the path has unsaved changes.
void ManagedObjectContext::expandKeyPath(const EntityDescription* entity, const QStringList& path,
                                         QSet<quint64>& affected, QHash<quint64, ObjectID>& ids) {
    // Works one step of the path at a time: find changed objects at the relationship's
    // destination, add those affected further along, then trace both back to objects of `entity`.
    // A path that does not start with a relationship adds nothing.
    const RelationshipDescription* r = entity->relationship(path.first());
    if (!r || path.size() < 2)
        return;
    const EntityDescription* destination = r->destination;
    const QStringList rest = path.mid(1);
    // A count changes when objects join or leave the relationship, and that shows as a change of
    // the inverse key on the objects counted.
    const QString key = rest.first() == QLatin1String("@count") ? r->inverse->name : rest.first();
    QList<ManagedObject*> changed;
    for (ManagedObjectContext* c = this; c; c = c->m_parentContext) {
        for (ManagedObject* o : std::as_const(c->m_inserted))
            if (o->m_entity->isKindOf(destination))
                changed << o;
        for (ManagedObject* o : std::as_const(c->m_deleted))
            if (o->m_entity->isKindOf(destination))
                changed << o;
        for (ManagedObject* o : std::as_const(c->m_updated)) {
            if (!o->m_entity->isKindOf(destination))
                continue;
            for (int bit = 0; bit < 64; ++bit)
                if ((o->m_changed & (quint64(1) << bit)) && changedKeyName(o, o->m_entity, bit) == key) {
                    changed << o;
                    break;
                }
        }
    }
    QHash<quint64, ObjectID> deeper;
    if (rest.size() >= 2 && rest.first() != QLatin1String("@count")) {
        QSet<quint64> deeperAffected;
        // For a path of three or more keys, the recursion returns the destination objects whose
        // remaining path may have changed. They are then traced back like objects changed
        // themselves.
        expandKeyPath(destination, rest, deeperAffected, deeper);
    }
    auto addSource = [&](const EntityDescription* e, qint64 pk) {
        const ObjectID id(m_store, e, pk);
        if (!affected.contains(id.storeKey())) {
            affected.insert(id.storeKey());
            ids.insert(id.storeKey(), id);
        }
    };
    SqliteDatabase& db = m_store->database();
    // Sources are found by the stored column. Those whose pointer has an unsaved change are not
    // missed, because collectCandidates catches them through ownKeys.
    if (!r->toMany) {
        // Sources point at a changed target through their stored column.
        SqliteJsonList keys;
        for (ManagedObject* o : std::as_const(changed))
            keys.append(o->m_pk);
        for (const ObjectID& id : std::as_const(deeper))
            keys.append(id.primaryKey());
        if (keys.isEmpty())
            return;
        const PersistentStore::Table* table = m_store->layout(entity).table;
        SqliteStatement q =
            db.prepare(QStringLiteral("SELECT pk, Z_ENT FROM %1 WHERE %2 IN (SELECT value FROM json_each(?))")
                           .arg(PersistentStore::quoted(table->name), PersistentStore::quoted(r->name)));
        // The keys are bound as one JSON text that json_each unfolds, so the statement needs a
        // single parameter however many keys there are.
        q.bindText(1, keys.text());
        while (q.next())
            if (const EntityDescription* e = m_store->entityForCode(int(q.int64(1))))
                addSource(e, q.int64(0));
        return;
    }
    // Through a to-many relationship: the changed targets name their sources, before and after.
    const RelationshipDescription* inverse = r->inverse;
    // If a target moved from source A to source B, the answer changes for both: the current
    // pointer gives B and the committed value gives A. The fault is fired first because both need
    // loaded relationships.
    for (ManagedObject* o : std::as_const(changed)) {
        o->fireFault();
        if (ManagedObject* current = o->m_relationships[inverse->index].one)
            addSource(current->m_entity, current->m_pk);
        const QVariant committed = o->committedRelationshipValue(inverse->index);
        if (committed.isValid())
            addSource(entity, committed.toLongLong());
    }
    if (!deeper.isEmpty()) {
        SqliteJsonList keys;
        for (const ObjectID& id : std::as_const(deeper))
            keys.append(id.primaryKey());
        const PersistentStore::Table* table = m_store->layout(destination).table;
        SqliteStatement q = db.prepare(
            QStringLiteral(
                "SELECT %1 FROM %2 WHERE pk IN (SELECT value FROM json_each(?)) AND %1 IS NOT NULL")
                .arg(PersistentStore::quoted(inverse->name), PersistentStore::quoted(table->name)));
        q.bindText(1, keys.text());
        while (q.next())
            addSource(entity, q.int64(0));
    }
}

QList<ManagedObject*> ManagedObjectContext::executeFetchRequest(const FetchRequest& request, Error* error) {
    return runFetch(request, false, nullptr, error);
}

qint64 ManagedObjectContext::countForFetchRequest(const FetchRequest& request, Error* error) {
    // Stays -1 if the fetch fails, which tells a failure from a count of 0.
    qint64 count = -1;
    runFetch(request, true, &count, error);
    return count;
}

QList<ManagedObject*> ManagedObjectContext::runFetch(const FetchRequest& request, bool countOnly,
                                                     qint64* count, Error* error) {
    auto fail = [&](const QString& text) {
        if (error)
            *error = Error(kBrimletErrorDomain, 134060, text);
        return QList<ManagedObject*>();
    };
    const EntityDescription* entity = model()->entity(request.entityName());
    if (!entity)
        return fail(QStringLiteral("No entity named %1.").arg(request.entityName()));
    const Predicate& predicate = request.predicate();
    if (!predicate.isValid())
        return fail(QStringLiteral("The fetch's predicate could not be read."));
    const bool subentities = request.includesSubentities();
    SqlQueryBuilder builder(m_store, entity, subentities);
    if (!builder.setPredicate(predicate) ||
        (!countOnly && !builder.setSortDescriptors(request.sortDescriptors())))
        return fail(builder.errorString());

    // Objects with unsaved changes that could change the answer are left out of the SQL and
    // tested in memory instead.
    QSet<QString> keyPaths = predicate.keyPaths();
    // An unsaved change of a sort key leaves the predicate's answer alone but moves the object
    // within the order, so those keys matter as well. A count has no order and skips them.
    if (!countOnly)
        for (const SortDescriptor& d : request.sortDescriptors())
            keyPaths.insert(d.key());
    Candidates candidates;
    // A child collects even without changes of its own, because its ancestors may have some.
    if (hasChanges() || m_parentContext)
        collectCandidates(entity, subentities, keyPaths, candidates);
    // Rows of candidates are barred from the SQL, so the store's outdated values cannot bring in
    // an object that the test in memory rejects, or bring in a matching one a second time.
    if (!candidates.persisted.isEmpty()) {
        QList<qint64> keys;
        keys.reserve(candidates.persisted.size());
        for (quint64 k : std::as_const(candidates.persisted))
            keys << candidates.ids.value(k).primaryKey();
        std::sort(keys.begin(), keys.end());
        builder.setExcludedKeys(keys);
    }
    QList<ManagedObject*> matches;
    for (const ObjectID& id : std::as_const(candidates.ids)) {
        if (isDeletedInChain(id))
            continue;
        ManagedObject* o = materialize(id.entity(), id.primaryKey());
        if (!o || o->isDeleted() || !matchesKind(o, entity, subentities))
            continue;
        o->fireFault();
        if (o->m_state & ManagedObject::Missing)
            continue;
        if (predicate.evaluate(o))
            matches << o;
    }

    SqliteDatabase& db = m_store->database();
    const int limit = request.fetchLimit();
    if (countOnly) {
        Error sqlError;
        SqliteStatement q = db.prepare(builder.countSql(), &sqlError);
        if (!q.isValid()) {
            if (error)
                *error = sqlError;
            return {};
        }
        const QVariantList bindings = builder.bindings();
        for (int i = 0; i < bindings.size(); ++i)
            q.bind(i + 1, bindings[i]);
        if (!q.next()) {
            if (error)
                *error = db.lastError(QStringLiteral("counting"));
            return {};
        }
        // Ten stored rows match and two of them have relevant unsaved changes: SQL counts 8. If
        // one of those two still matches and so does one new object, matches adds 2 and the total
        // is 10. A limit of 5 would make it 5.
        qint64 total = q.int64(0) + matches.size();
        if (limit > 0)
            total = std::min<qint64>(total, limit);
        *count = total;
        return {};
    }

    Error sqlError;
    SqliteStatement q = db.prepare(builder.selectSql(limit, request.returnsObjectsAsFaults()), &sqlError);
    if (!q.isValid()) {
        if (error)
            *error = sqlError;
        return {};
    }
    const QVariantList bindings = builder.bindings();
    for (int i = 0; i < bindings.size(); ++i)
        q.bind(i + 1, bindings[i]);
    QList<ManagedObject*> results;
    QList<ManagedObject*> awaken;
    const auto resolve = [this](const EntityDescription* e, qint64 pk) { return materialize(e, pk); };
    while (q.next()) {
        const qint64 pk = q.int64(0);
        const EntityDescription* rowEntity = m_store->entityForCode(int(q.int64(1)));
        if (!rowEntity)
            continue;
        const quint64 key = keyFor(m_store, rowEntity, pk);
        ManagedObject* o = m_registry.value(key);
        // The row already names its entity, so the object is created directly, without the extra
        // lookup materialize may need for a family of entities.
        if (!o) {
            o = rowEntity->createObject();
            o->m_context = this;
            o->m_entity = rowEntity;
            o->m_pk = pk;
            registerObject(o);
        }
        // An object that has its values keeps them, and the row does not overwrite them. For a
        // fault in a child, an ancestor's copy takes precedence over the row, since it may be
        // newer.
        if (o->isFault() && !request.returnsObjectsAsFaults()) {
            const ManagedObject* source = m_parentContext ? ancestorCopy(o) : nullptr;
            if (source)
                copyValuesFrom(o, source);
            else
                m_store->fillFromRow(o, q, 0, resolve);
            if (!(o->m_state & ManagedObject::Awake))
                awaken << o;
        }
        results << o;
    }
    // next() ends the loop on an error as it does after the last row, so the two are told apart
    // here. Rows read before the error are not returned.
    if (q.hasError()) {
        if (error)
            *error = db.lastError(QStringLiteral("fetching"));
        return {};
    }
    // The statement is let go before the hooks run, because entity code called from awakeFromFetch
    // may use the database itself.
    q = SqliteStatement();
    for (ManagedObject* o : std::as_const(awaken)) {
        o->m_state |= ManagedObject::Awake;
        o->awakeFromFetch();
    }
    if (!matches.isEmpty()) {
        const QList<SortDescriptor>& sort = request.sortDescriptors();
        SortDescriptor::sort(matches, sort);
        if (sort.isEmpty()) {
            results << matches;
        } else {
            QList<ManagedObject*> merged;
            merged.reserve(results.size() + matches.size());
            // std::merge needs both lists in the order of its comparison, so
            // SortDescriptor::compare has to agree with the order the builder gives the SQL.
            // Objects that compare equal keep the fetched rows ahead of those tested in memory.
            std::merge(results.begin(), results.end(), matches.begin(), matches.end(),
                       std::back_inserter(merged), [&sort](const ManagedObject* a, const ManagedObject* b) {
                           return SortDescriptor::compare(sort, a, b) < 0;
                       });
            results = merged;
        }
        // The SQL limit covered the rows alone, so the limit applies again after merging. With a
        // limit of 3, rows sorted as 1, 4, 6 and a match of 2 merge to 1, 2, 4, 6, and the 6 is
        // cut.
        if (limit > 0 && results.size() > limit)
            results.resize(limit);
    }
    return results;
}

// ---- identity ----

ManagedObject* ManagedObjectContext::objectWithID(const ObjectID& id) {
    if (id.isNull() || id.persistentStore() != m_store)
        return nullptr;
    return materialize(id.entity(), id.primaryKey());
}

// objectWithID may hand out a fault for a row that does not exist. This loads the object and
// returns it only if it has a row or unsaved values, and is not deleted in this context or an
// ancestor.
ManagedObject* ManagedObjectContext::existingObjectWithID(const ObjectID& id, Error* error) {
    ManagedObject* o = objectWithID(id);
    if (o && !isDeletedInChain(id)) {
        o->fireFault();
        if (!(o->m_state & ManagedObject::Missing) && !(o->m_state & ManagedObject::Zombie))
            return o;
    }
    if (error)
        *error = Error(kBrimletErrorDomain, 133000,
                       QStringLiteral("The object %1 does not exist.").arg(id.uriString()));
    return nullptr;
}

ManagedObject* ManagedObjectContext::objectRegisteredForID(const ObjectID& id) const {
    if (id.isNull() || id.persistentStore() != m_store)
        return nullptr;
    // Looks in the registry without creating or loading anything, so null means that this context
    // has not met the object, not that it does not exist.
    return registered(id.storeKey());
}

ObjectID ManagedObjectContext::objectIDForURIRepresentation(const QUrl& uri) const {
    return m_store->managedObjectIDForURIRepresentation(uri);
}

ObjectID ManagedObjectContext::objectIDForURIRepresentation(const QString& uri) const {
    return m_store->managedObjectIDForURIRepresentation(uri);
}

// ---- saving ----

bool ManagedObjectContext::save(Error* error) {
    // Observers run during a save and may call save() themselves. That inner call returns false
    // and leaves the error untouched.
    if (m_saving)
        return false;
    m_saving = true;
    const bool ok = m_parentContext ? commitToParent(error) : saveToStore(error);
    m_saving = false;
    return ok;
}

void ManagedObjectContext::clearChangeTracking(const QList<ManagedObject*>& inserted,
                                               const QList<ManagedObject*>& updated,
                                               const QList<ManagedObject*>& deleted) {
    // Forgets what was unsaved but keeps the loaded values. The callers must be done with
    // m_changed and the Inserted flag by then, because both are reset here. Deleted objects become
    // zombies.
    for (ManagedObject* o : inserted + updated) {
        o->m_state &= quint16(~(ManagedObject::Inserted | ManagedObject::Updated));
        o->m_changed = 0;
        o->m_committed.reset();
    }
    for (ManagedObject* o : deleted)
        if (!(o->m_state & ManagedObject::Zombie))
            forget(o);
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
}

bool ManagedObjectContext::saveToStore(Error* error) {
    // Comes before the lists are taken, so changes that observers make in response are part of
    // this save.
    announce(m_origin); // a save within a turn leaves the turn's undo step open
    if (!hasChanges())
        return true;
    const QList<ManagedObject*> inserted = m_inserted.values();
    const QList<ManagedObject*> deleted = m_deleted.values();
    QList<ManagedObject*> updated;
    for (ManagedObject* o : std::as_const(m_updated))
        if (!o->isDeleted() && !o->isInserted())
            updated << o;
    if (!m_store->save(inserted, updated, deleted, error))
        return false; // the changes stay for the next save
    ObjectsChange saved;
    saved.origin = m_origin;
    saved.inserted = inserted;
    saved.updated = updated;
    saved.deleted = deleted;
    // The names come from m_changed, which clearChangeTracking sets to 0, so they are collected
    // first.
    KeyNames names;
    saved.changedKeys.reserve(updated.size());
    for (ManagedObject* o : updated)
        saved.changedKeys.insert(o, names.of(o->m_entity, o->m_changed));
    clearChangeTracking(inserted, updated, deleted);
    scheduleSearchIndexing(true);
    // Sent once the tracking is cleared: observers see a context without changes, and what they
    // change now waits for the next save.
    Q_EMIT didSave(saved);
    NotificationCenter::defaultCenter().post(DidSaveNotification, this,
                                             {{QStringLiteral("inserted"), objectList(saved.inserted)},
                                              {QStringLiteral("updated"), objectList(saved.updated)},
                                              {QStringLiteral("deleted"), objectList(saved.deleted)},
                                              {QStringLiteral("change"), QVariant::fromValue(saved)}});
    return true;
}

bool ManagedObjectContext::commitToParent(Error* error) {
    Q_UNUSED(error);
    // The commit reaches one level up. The parent holds the changes as unsaved ones of its own
    // until it is saved in turn.
    processPendingChanges();
    ManagedObjectContext* parent = m_parentContext;
    // The parent's own changes are announced first, under their own origin.
    parent->processPendingChanges();
    const QList<ManagedObject*> inserted = m_inserted.values();
    const QList<ManagedObject*> deleted = m_deleted.values();
    QList<ManagedObject*> updated;
    for (ManagedObject* o : std::as_const(m_updated))
        if (!o->isDeleted() && !o->isInserted())
            updated << o;

    // What a child commits is no step of the parent's undo.
    parent->disableUndoRegistration();
    // The copies of all new objects exist before any value is carried over. When a new object
    // points at another new one, the lookup in the parent then finds the copy instead of creating
    // a fault for a row that is not there.
    for (ManagedObject* o : inserted) {
        ManagedObject* copy = o->m_entity->createObject();
        copy->m_context = parent;
        copy->m_entity = o->m_entity;
        copy->m_pk = o->m_pk;
        parent->objectInserted(copy);
        copy->awakeFromInsert();
    }
    const int maxBits = 64;
    for (ManagedObject* o : inserted + updated) {
        ManagedObject* target = parent->materialize(o->m_entity, o->m_pk);
        if (!target)
            continue;
        const int attributeCount = o->m_entity->attributeCount();
        const auto& relationships = o->m_entity->relationships();
        for (int bit = 0; bit < maxBits; ++bit) {
            const bool all = o->isInserted();
            if (bit >= attributeCount + int(relationships.size()))
                break;
            // For an updated object just the changed properties are carried over, so unsaved
            // values the parent has in other properties survive. A new object carries every
            // property.
            if (!all && !(o->m_changed & (quint64(1) << bit)))
                continue;
            if (bit < attributeCount) {
                // A deferred attribute that was not read here holds no value, and passing that on
                // would overwrite the parent's text with nothing.
                if (!(o->m_deferredLoaded & (quint64(1) << bit)) &&
                    o->m_entity->attributes()[size_t(bit)]->deferred)
                    continue;
                target->setAttributeValue(bit, o->m_attributes[bit]);
                continue;
            }
            const RelationshipDescription* r = relationships[size_t(bit - attributeCount)];
            if (r->toMany)
                continue; // carried by the inverse side
            ManagedObject* other = o->m_relationships[r->index].one;
            // The inverse is maintained here, which takes care of the to-many side that the loop
            // skips.
            target->setToOneInternal(r, other ? parent->materialize(other->m_entity, other->m_pk) : nullptr,
                                     true);
        }
    }
    // Goes through deleteObject, so the parent applies its own delete rules and cuts its own
    // links. An object already taken by an earlier cascade simply counts as deleted.
    for (ManagedObject* o : deleted)
        if (ManagedObject* target = parent->materialize(o->m_entity, o->m_pk))
            parent->deleteObject(target);
    parent->enableUndoRegistration();
    // Announced right away with the child's origin. Left to the queued call, the changes would go
    // out under the parent's.
    parent->announce(m_origin);
    clearChangeTracking(inserted, updated, deleted);
    return true;
}
