#pragma once

#include "ObjectID.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>

class EntityDescription;
class ManagedObjectContext;
struct AttributeDescription;
struct RelationshipDescription;

// One stored object in one context. Deliberately not a QObject: a store holds hundreds of
// thousands of them. The context creates, owns and uniques them (one object per ID per context);
// pointers stay valid for the context's life, also after the object is deleted.
//
// Values load lazily: a fault has nothing but its ID until a value is read; deferred attributes
// (show notes) load on their own first read; to-many relationships load on first use.
// Entity classes derive from it and offer typed accessors over the index-based helpers.
class ManagedObject {
public:
    ManagedObject();
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    ManagedObjectContext* managedObjectContext() const { return m_context; }
    const EntityDescription* entity() const { return m_entity; }
    ObjectID objectID() const;
    qint64 primaryKey() const { return m_pk; }

    bool isInserted() const { return m_state & Inserted; }
    bool isUpdated() const { return (m_state & Updated) && !(m_state & (Inserted | Deleted)); }
    bool isDeleted() const { return m_state & Deleted; }
    bool isFault() const { return !m_attributes; }
    bool hasChanges() const { return (m_state & (Inserted | Deleted)) || m_changed; }

    // Key-value access by name: attributes, to-one relationships (a ManagedObject*), to-many
    // relationships (a QList<ManagedObject*>), then the entity class's own keys.
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    // "feed.subscribed"; through a to-many relationship the values come as a list; a to-many
    // path ending in "@count" gives the number of objects.
    QVariant valueForKeyPath(const QString& keyPath) const;

    // The stored keys changed since the last save, and their values before the change.
    QSet<QString> changedKeys() const;
    QVariantMap changedValues() const;
    QVariantMap committedValues() const;

    // Hooks for entity classes.
    virtual void awakeFromInsert() {}
    virtual void awakeFromFetch() {}
    virtual void willTurnIntoFault() {}
    virtual void prepareForDeletion() {}
    // After an undo or redo restored the object's values, brought it back or before it takes it
    // away again: what an entity caches from them is stale.
    virtual void didRestoreThroughUndo() {}

    // Announces a change of a key that is not stored (a cached count) to the context's observers.
    void didChangeValueForKey(const QString& key);

protected:
    // Values of keys the model does not store (URL-typed views of "..._" attributes and the like).
    virtual QVariant valueForUndefinedKey(const QString& key) const;
    virtual bool setValueForUndefinedKey(const QString& key, const QVariant& value);

    // Fast access by the index of the attribute or relationship in the entity.
    QVariant attributeValue(int index) const;
    void setAttributeValue(int index, const QVariant& value);
    QString stringAttribute(int index) const { return attributeValue(index).toString(); }
    bool boolAttribute(int index) const { return attributeValue(index).toBool(); }
    qint32 int32Attribute(int index) const { return attributeValue(index).toInt(); }
    qint64 int64Attribute(int index) const { return attributeValue(index).toLongLong(); }
    double doubleAttribute(int index) const { return attributeValue(index).toDouble(); }
    QDateTime dateAttribute(int index) const { return attributeValue(index).toDateTime(); }

    ManagedObject* toOne(int index) const;
    void setToOne(int index, ManagedObject* target);
    const QList<ManagedObject*>& toMany(int index) const;
    void addToMany(int index, ManagedObject* target);
    void removeFromMany(int index, ManagedObject* target);
    void setToMany(int index, const QList<ManagedObject*>& targets);
    template <class T> QList<T*> toManyAs(int index) const {
        QList<T*> list;
        const auto& objects = toMany(index);
        list.reserve(objects.size());
        for (ManagedObject* o : objects)
            list << static_cast<T*>(o);
        return list;
    }

private:
    friend class ManagedObjectContext;
    friend class ObjectStoreUndo;
    friend class PersistentStore;

    enum State : quint16 {
        Inserted = 1,
        Updated = 2,
        Deleted = 4,
        Zombie = 8,   // deleted and saved (or a discarded insert): kept only so pointers stay valid
        Missing = 16, // its row was gone when the fault fired
        Awake = 32,
    };
    struct Relationship {
        ManagedObject* one = nullptr;
        std::unique_ptr<QList<ManagedObject*>> many; // null: not loaded yet
    };

    void fireFault() const;
    void ensureDeferred(int index) const;
    void allocateValues();
    void releaseValues();
    void rememberCommitted(int bit, const QVariant& committed);
    QVariant committedRelationshipValue(int relIndex) const;
    void setToOneInternal(const RelationshipDescription* rel, ManagedObject* target, bool maintainInverse);
    void markChanged(int bit, const QString& key);
    QVariant canonical(const AttributeDescription* attribute, const QVariant& value) const;
    QList<ManagedObject*>& loadedToMany(int index) const;

    ManagedObjectContext* m_context = nullptr;
    const EntityDescription* m_entity = nullptr;
    qint64 m_pk = 0;
    quint16 m_state = 0;
    quint32 m_undoMark = 0; // the undo group that recorded it last
    std::unique_ptr<QVariant[]> m_attributes;
    std::unique_ptr<Relationship[]> m_relationships;
    quint64 m_changed = 0;     // properties changed since the last save (bit: attribute, then relationship)
    quint64 m_unannounced = 0; // properties changed since the last change notification
    quint64 m_deferredLoaded = 0;                      // deferred attributes read or set
    std::unique_ptr<QHash<int, QVariant>> m_committed; // values before the first change since the last save
};

Q_DECLARE_METATYPE(ManagedObject*)
Q_DECLARE_METATYPE(QList<ManagedObject*>)
