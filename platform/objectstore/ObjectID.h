#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <QUrl>

class EntityDescription;
class PersistentStore;

// The permanent identity of a stored object: its store, entity and primary key. An object gets
// its key when it is inserted, so its ID never changes. The URI form names the store's UUID:
// "x-brimlet-object://<store UUID>/<Entity>/p<key>"; a URI of another store resolves to nothing.
class ObjectID {
public:
    ObjectID() = default;
    ObjectID(const PersistentStore* store, const EntityDescription* entity, qint64 primaryKey)
        : m_store(store), m_entity(entity), m_pk(primaryKey) {}

    bool isNull() const { return !m_entity; }
    const PersistentStore* persistentStore() const { return m_store; }
    const EntityDescription* entity() const { return m_entity; }
    qint64 primaryKey() const { return m_pk; }

    QUrl uriRepresentation() const;
    QString uriString() const;

    // Unique among the objects of one store (the root entity's table and the key).
    quint64 storeKey() const;

    bool operator==(const ObjectID& other) const;
    bool operator!=(const ObjectID& other) const { return !(*this == other); }

private:
    const PersistentStore* m_store = nullptr;
    const EntityDescription* m_entity = nullptr;
    qint64 m_pk = 0;
};

inline size_t qHash(const ObjectID& id, size_t seed = 0) {
    return qHash(id.storeKey(), seed);
}

Q_DECLARE_METATYPE(ObjectID)
