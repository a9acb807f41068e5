/*
 * Flattens a stored object into nested maps of plain values, going down through its to-many
 * relationships when asked.
 */
#include "BRSharingObjects.h"

#include "ManagedObject.h"
#include "ObjectModel.h"
#include "Url.h"

namespace {

// The values travel as plain Qt types, so plug-ins need none of the store's.
QVariant plainValue(const QVariant& value) {
    if (value.typeId() == qMetaTypeId<Url>())
        return QUrl(value.value<Url>().toQUrl());
    return value;
}

} // namespace

BRSharingObject sharingObject(const ManagedObject* object, bool withChildren) {
    BRSharingObject map;
    // A null object ends as an empty map, which the services read as "no object".
    if (!object || !object->entity())
        return map;
    const EntityDescription* entity = object->entity();
    for (const AttributeDescription* attribute : entity->attributes()) {
        if (attribute->name.endsWith(QLatin1Char('_')))
            continue;
        const QVariant value = object->value(attribute->name);
        if (!value.isNull())
            map.insert(attribute->name, plainValue(value));
    }
    for (const QString& name : entity->transientProperties()) {
        const QVariant value = object->value(name);
        if (!value.isNull() && value.isValid())
            map.insert(name, plainValue(value));
    }
    if (!withChildren)
        return map;
    for (const RelationshipDescription* relationship : entity->relationships()) {
        // A to-one link can lead from a child back to its owner; following it would send the
        // recursion round without end.
        if (!relationship->toMany)
            continue;
        QVariantList children;
        // Children are built with their own children in turn, so the caller's flag matters for the
        // top object only.
        for (ManagedObject* child : object->value(relationship->name).value<QList<ManagedObject*>>())
            children << QVariant(sharingObject(child, true));
        if (!children.isEmpty())
            map.insert(relationship->name, children);
    }
    return map;
}
