/*
 * Turns an object's identity into a URI, a 64-bit key for hashing and an equality test that treats
 * entities under one root as the same when store and primary key match.
 */
#include "ObjectID.h"

#include "ObjectModel.h"
#include "PersistentStore.h"

QString ObjectID::uriString() const {
    if (!m_entity || !m_store)
        return {};
    return QStringLiteral("x-brimlet-object://%1/%2/p%3").arg(m_store->uuid(), m_entity->name()).arg(m_pk);
}

QUrl ObjectID::uriRepresentation() const {
    return QUrl(uriString());
}

quint64 ObjectID::storeKey() const {
    if (!m_entity)
        return 0;
    const int table = m_store ? m_store->tableNumber(m_entity) : 0;
    // Table 3 with primary key 5 gives 0x0003000000000005. Only the low 48 bits of the primary key
    // are kept.
    return (quint64(table) << 48) | (quint64(m_pk) & 0xFFFFFFFFFFFFull);
}

bool ObjectID::operator==(const ObjectID& other) const {
    return m_store == other.m_store && m_pk == other.m_pk &&
           (m_entity == other.m_entity ||
            (m_entity && other.m_entity && m_entity->root() == other.m_entity->root()));
}
