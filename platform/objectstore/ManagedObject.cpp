/*
 * Keeps the values of one stored object in two arrays, filled on first use, and records what was
 * changed and what it replaced. Reads fire the fault first and then load a deferred attribute if
 * need be. Writes tell undo, remember the committed value, store the new one and mark the change,
 * in that order, because each of the first two needs the old value. Relationship writes all end in
 * setToOneInternal, so a to-many list changes only through the to-one key of its members. Change
 * bits number the attributes first and the relationships after them.
 */
#include "ManagedObject.h"

#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "ObjectStoreUndo.h"
#include "PersistentStore.h"
#include "Url.h"
#include "ValueComparison.h"

ManagedObject::ManagedObject() = default;
ManagedObject::~ManagedObject() = default;

// Built anew on each call from the context's store, the entity and the primary key; without a
// context the store part is null.
ObjectID ManagedObject::objectID() const {
    return ObjectID(m_context ? m_context->persistentStore() : nullptr, m_entity, m_pk);
}

// Fills in only the array that is missing, so values already present survive a second call. New
// slots start as empty variants and empty relationships.
void ManagedObject::allocateValues() {
    if (!m_attributes)
        m_attributes = std::make_unique<QVariant[]>(size_t(m_entity->attributeCount()));
    if (!m_relationships)
        m_relationships = std::make_unique<Relationship[]>(size_t(m_entity->relationshipCount()));
}

// Makes the object a fault again, since fireFault takes a null m_attributes as its sign to load.
// The deferred bits must go too, or ensureDeferred would take the fresh empty slots for loaded
// values. Change bits and committed values are left alone.
void ManagedObject::releaseValues() {
    m_attributes.reset();
    m_relationships.reset();
    m_deferredLoaded = 0;
}

// Const because reading a value may load it. An object without a context gets empty values instead
// of a load.
void ManagedObject::fireFault() const {
    if (m_attributes)
        return;
    auto* self = const_cast<ManagedObject*>(this);
    if (m_context)
        m_context->fireFault(self);
    else
        self->allocateValues();
}

// Each deferred attribute has one bit in a 64-bit mask, so its index must stay below 64. Without a
// context, or for a Missing object, the attribute is marked loaded with whatever its slot holds,
// and no load is tried again.
void ManagedObject::ensureDeferred(int index) const {
    const AttributeDescription* a = m_entity->attributes()[size_t(index)];
    if (!a->deferred || (m_deferredLoaded & (quint64(1) << index)))
        return;
    auto* self = const_cast<ManagedObject*>(this);
    if (m_context && !(m_state & Missing))
        m_context->loadDeferred(self);
    self->m_deferredLoaded |= quint64(1) << index;
}

// The fault comes first: until it has fired there is no array to read from.
QVariant ManagedObject::attributeValue(int index) const {
    fireFault();
    ensureDeferred(index);
    return m_attributes[index];
}

// Brings a value to the type its attribute keeps, so that setAttributeValue can compare old and
// new directly and recognise a write that changes nothing. Null input becomes an invalid variant.
QVariant ManagedObject::canonical(const AttributeDescription* attribute, const QVariant& value) const {
    if (!value.isValid() || value.isNull())
        return {};
    // In Qt 6 a variant holding a null QString is not itself null, hence the separate test. An
    // empty string that is not null stays a value.
    if (value.typeId() == QMetaType::QString && value.toString().isNull())
        return {};
    switch (attribute->type) {
    case AttributeType::String:
        if (value.typeId() == qMetaTypeId<Url>()) {
            const Url url = value.value<Url>();
            return url.isEmpty() ? QVariant() : QVariant(url.string());
        }
        return value.toString();
    case AttributeType::Boolean:
        return value.toBool();
    // For example, 4294967297 is stored as 1.
    case AttributeType::Int32:
        return qint32(value.toLongLong()); // the low 32 bits, as a 32-bit store keeps them
    case AttributeType::Int64:
        return qint64(value.toLongLong());
    case AttributeType::Double:
        return value.toDouble();
    case AttributeType::Date:
        if (value.typeId() == QMetaType::QDateTime) {
            const QDateTime date = value.toDateTime();
            if (!date.isValid())
                return {};
            // The store keeps milliseconds; so does memory, so both compare alike.
            return QDateTime::fromMSecsSinceEpoch(date.toMSecsSinceEpoch(), Qt::UTC);
        }
        // A plain number is read as seconds since the epoch and rounded to the nearest
        // millisecond, so 1.5 becomes 1500 ms. What is neither a date nor a number becomes null.
        if (auto seconds = ValueComparison::number(value))
            return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*seconds * 1000.0)), Qt::UTC);
        return {};
    case AttributeType::Binary:
        return value.toByteArray();
    }
    return value;
}

// Keeps the value from before the first change only: after A, B, C the remembered value is still
// A. An Inserted object has no saved state to remember.
void ManagedObject::rememberCommitted(int bit, const QVariant& committed) {
    if (m_state & Inserted)
        return;
    if (!m_committed)
        m_committed = std::make_unique<QHash<int, QVariant>>();
    if (!m_committed->contains(bit))
        m_committed->insert(bit, committed);
}

// The bit is the attribute's index, or the attribute count plus the relationship's index, and must
// stay below 64. The context is told last, when the object's own marks are already set.
void ManagedObject::markChanged(int bit, const QString& key) {
    m_changed |= quint64(1) << bit;
    m_unannounced |= quint64(1) << bit;
    m_state |= Updated;
    if (m_context)
        m_context->objectChanged(this, bit, key);
}

void ManagedObject::setAttributeValue(int index, const QVariant& value) {
    if (m_state & Zombie)
        return;
    fireFault();
    const AttributeDescription* a = m_entity->attributes()[size_t(index)];
    ObjectStoreUndo* undo = m_context ? m_context->recordingUndo() : nullptr;
    if (undo && a->deferred)
        ensureDeferred(index); // undo needs the value it replaces
    const QVariant newValue = canonical(a, value);
    // A deferred value not yet loaded cannot be compared, so writing it always counts as a change
    // and its committed value is remembered as empty.
    const bool known = !a->deferred || (m_deferredLoaded & (quint64(1) << index));
    QVariant& current = m_attributes[index];
    if (known) {
        const bool bothNull = !current.isValid() && !newValue.isValid();
        if (bothNull || (current.isValid() && newValue.isValid() && current == newValue))
            return;
    }
    if (undo)
        undo->willChange(this, index, current);
    // Must precede the assignment, because current refers to the slot itself.
    rememberCommitted(index, known ? current : QVariant());
    current = newValue;
    // The written value now counts as the loaded one; without the bit the next read would ask the
    // context to load the attribute again.
    m_deferredLoaded |= a->deferred ? (quint64(1) << index) : 0;
    markChanged(index, a->name);
}

ManagedObject* ManagedObject::toOne(int index) const {
    fireFault();
    return m_relationships[index].one;
}

QList<ManagedObject*>& ManagedObject::loadedToMany(int index) const {
    fireFault();
    Relationship& slot = m_relationships[index];
    // A null list means not loaded yet, while an empty one means loaded with no members. Inserted
    // and Missing objects start with an empty list and no fetch.
    if (!slot.many) {
        auto list = std::make_unique<QList<ManagedObject*>>();
        if (m_context && !(m_state & (Inserted | Missing)))
            *list = m_context->loadToMany(const_cast<ManagedObject*>(this),
                                          m_entity->relationships()[size_t(index)]);
        // Loading may have filled the slot through inverse maintenance; the fetch result wins.
        slot.many = std::move(list);
    }
    return *slot.many;
}

const QList<ManagedObject*>& ManagedObject::toMany(int index) const {
    return loadedToMany(index);
}

// Gives the target's primary key as last saved, or an empty variant for none. It does not fire the
// fault, so an object with no values loaded and nothing remembered also answers empty.
QVariant ManagedObject::committedRelationshipValue(int relIndex) const {
    const int bit = m_entity->attributeCount() + relIndex;
    if (m_committed && m_committed->contains(bit))
        return m_committed->value(bit);
    ManagedObject* current = m_relationships ? m_relationships[relIndex].one : nullptr;
    return current ? QVariant(current->m_pk) : QVariant();
}

void ManagedObject::setToOne(int index, ManagedObject* target) {
    setToOneInternal(m_entity->relationships()[size_t(index)], target, true);
}

// Sets one to-one slot and, with maintainInverse, the other side as well. The calls that adjust a
// one-to-one partner pass false, which keeps the two sides from calling each other without end.
void ManagedObject::setToOneInternal(const RelationshipDescription* rel, ManagedObject* target,
                                     bool maintainInverse) {
    if (m_state & Zombie)
        return;
    Q_ASSERT(!target || target->m_context == m_context);
    if (target && target->m_context != m_context)
        return;
    fireFault();
    Relationship& slot = m_relationships[rel->index];
    ManagedObject* old = slot.one;
    if (old == target)
        return;
    const int bit = m_entity->attributeCount() + rel->index;
    // Undo receives the old target as an object, whereas the committed value is its primary key,
    // which committedValues turns into an ObjectID.
    if (ObjectStoreUndo* undo = m_context ? m_context->recordingUndo() : nullptr)
        undo->willChange(this, bit, QVariant::fromValue(old));
    rememberCommitted(bit, old ? QVariant(old->m_pk) : QVariant());
    slot.one = target;
    markChanged(bit, rel->name);
    if (!maintainInverse || !rel->inverse)
        return;
    const RelationshipDescription* inverse = rel->inverse;
    // The lists of the old and new owner are edited only if loaded; otherwise loadedToMany fills
    // them on first use. Both owners are marked changed either way, but undo and the committed
    // values record just the to-one side.
    if (inverse->toMany) {
        if (old && !(old->m_state & Zombie)) {
            if (old->m_relationships && old->m_relationships[inverse->index].many)
                old->m_relationships[inverse->index].many->removeAll(this);
            old->markChanged(old->m_entity->attributeCount() + inverse->index, inverse->name);
        }
        if (target) {
            if (target->m_relationships && target->m_relationships[inverse->index].many) {
                // A new object that pointed nowhere is in no list yet: the thousands of episodes of
                // a new feed join it without a search each.
                QList<ManagedObject*>& list = *target->m_relationships[inverse->index].many;
                if (((m_state & Inserted) && !old) || !list.contains(this))
                    list.append(this);
            }
            target->markChanged(target->m_entity->attributeCount() + inverse->index, inverse->name);
        }
    } else {
        // One-to-one: if A pointed at x and B at y, pointing A at y clears x's link to A and B's
        // link to y, then points y back at A.
        if (old && old->toOne(inverse->index) == this)
            old->setToOneInternal(inverse, nullptr, false);
        if (target) {
            ManagedObject* previous = target->toOne(inverse->index);
            if (previous && previous != this)
                previous->setToOneInternal(rel, nullptr, false);
            target->setToOneInternal(inverse, this, false);
        }
    }
}

// Writes the target's to-one key, so the relationship must have an inverse. A target that belonged
// to another owner leaves that owner's list.
void ManagedObject::addToMany(int index, ManagedObject* target) {
    if (!target)
        return;
    const RelationshipDescription* rel = m_entity->relationships()[size_t(index)];
    target->setToOneInternal(rel->inverse, this, true);
}

void ManagedObject::removeFromMany(int index, ManagedObject* target) {
    if (!target)
        return;
    const RelationshipDescription* rel = m_entity->relationships()[size_t(index)];
    // A target that belongs to another owner keeps its link.
    if (target->toOne(rel->inverse->index) == this)
        target->setToOneInternal(rel->inverse, nullptr, true);
}

void ManagedObject::setToMany(int index, const QList<ManagedObject*>& targets) {
    // A copy, because removeFromMany edits the loaded list while this loop runs. Going from a, b
    // to b, c removes a, adds c and leaves b unmarked; added members go to the end, so the order
    // of targets is not kept.
    const QList<ManagedObject*> current = toMany(index);
    for (ManagedObject* o : current)
        if (!targets.contains(o))
            removeFromMany(index, o);
    for (ManagedObject* o : targets)
        if (!current.contains(o))
            addToMany(index, o);
}

// Attributes are looked up before relationships, and other keys go to valueForUndefinedKey. An
// empty to-one gives an empty variant, not a null pointer.
QVariant ManagedObject::value(const QString& key) const {
    if (const AttributeDescription* a = m_entity->attribute(key))
        return attributeValue(a->index);
    if (const RelationshipDescription* r = m_entity->relationship(key)) {
        if (r->toMany)
            return QVariant::fromValue(toMany(r->index));
        ManagedObject* target = toOne(r->index);
        return target ? QVariant::fromValue(target) : QVariant();
    }
    return valueForUndefinedKey(key);
}

void ManagedObject::setValue(const QString& key, const QVariant& value) {
    if (const AttributeDescription* a = m_entity->attribute(key)) {
        setAttributeValue(a->index, value);
        return;
    }
    if (const RelationshipDescription* r = m_entity->relationship(key)) {
        if (r->toMany) {
            QList<ManagedObject*> targets;
            // Elements that are not managed objects are dropped. For a to-one below, such a value
            // becomes null and clears the relationship.
            for (const QVariant& v : ValueComparison::toList(value))
                if (auto* o = v.value<ManagedObject*>())
                    targets << o;
            setToMany(r->index, targets);
        } else {
            setToOne(r->index, value.value<ManagedObject*>());
        }
        return;
    }
    if (!setValueForUndefinedKey(key, value))
        qWarning("ManagedObject: %s has no key %s", qPrintable(m_entity->name()), qPrintable(key));
}

QVariant ManagedObject::valueForUndefinedKey(const QString&) const {
    return {};
}
bool ManagedObject::setValueForUndefinedKey(const QString&, const QVariant&) {
    return false;
}

// Walks the path one key at a time. Once a to-many is met, the rest applies to each member:
// episodes.title gives a list of titles and episodes.@count their number. A missing object on the
// way gives an empty variant, as does @count on anything but a list.
QVariant ManagedObject::valueForKeyPath(const QString& keyPath) const {
    if (!keyPath.contains(QLatin1Char('.')))
        return value(keyPath);
    const QStringList keys = keyPath.split(QLatin1Char('.'));
    QVariant current = QVariant::fromValue(const_cast<ManagedObject*>(this));
    bool isList = false;
    QVariantList list;
    for (const QString& key : keys) {
        if (key == QLatin1String("@count"))
            return isList ? qint64(list.size()) : QVariant();
        if (!isList) {
            auto* object = current.value<ManagedObject*>();
            if (!object)
                return {};
            const QVariant v = object->value(key);
            if (v.typeId() == qMetaTypeId<QList<ManagedObject*>>()) {
                isList = true;
                list = ValueComparison::toList(v);
            } else {
                current = v;
            }
            continue;
        }
        QVariantList next;
        for (const QVariant& element : std::as_const(list)) {
            auto* object = element.value<ManagedObject*>();
            if (!object)
                continue;
            const QVariant v = object->value(key);
            // Nested lists are flattened: two members with 2 and 3 objects give 5 elements. An
            // empty value is still appended, so it counts.
            if (ValueComparison::isList(v))
                next << ValueComparison::toList(v);
            else
                next << v;
        }
        list = next;
    }
    return isList ? QVariant(list) : current;
}

QSet<QString> ManagedObject::changedKeys() const {
    QSet<QString> keys;
    const int attributeCount = m_entity->attributeCount();
    for (int bit = 0; bit < 64; ++bit) {
        if (!(m_changed & (quint64(1) << bit)))
            continue;
        // With 5 attributes, bit 4 is the last attribute and bit 6 the relationship at index 1.
        keys.insert(bit < attributeCount ? m_entity->attributes()[size_t(bit)]->name
                                         : m_entity->relationships()[size_t(bit - attributeCount)]->name);
    }
    return keys;
}

// Gives current values, so a changed to-many may be loaded here.
QVariantMap ManagedObject::changedValues() const {
    QVariantMap values;
    for (const QString& key : changedKeys())
        values.insert(key, value(key));
    return values;
}

// Covers only what rememberCommitted recorded, so to-many keys do not appear. A saved primary key
// comes back as an ObjectID of the relationship's destination entity.
QVariantMap ManagedObject::committedValues() const {
    QVariantMap values;
    if (!m_committed)
        return values;
    const int attributeCount = m_entity->attributeCount();
    for (auto it = m_committed->cbegin(); it != m_committed->cend(); ++it) {
        const int bit = it.key();
        if (bit < attributeCount) {
            values.insert(m_entity->attributes()[size_t(bit)]->name, it.value());
        } else {
            const RelationshipDescription* r = m_entity->relationships()[size_t(bit - attributeCount)];
            values.insert(r->name,
                          it.value().isValid()
                              ? QVariant::fromValue(ObjectID(objectID().persistentStore(), r->destination,
                                                             it.value().toLongLong()))
                              : QVariant());
        }
    }
    return values;
}

// Only announces: no change bit or committed value is recorded, so changedKeys does not list the
// key.
void ManagedObject::didChangeValueForKey(const QString& key) {
    if (m_context)
        Q_EMIT m_context->objectValueChanged(this, key);
}
