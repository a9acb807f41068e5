/*
 * Answers a fetch in two parts, making no objects for rows the context does not hold. Inserted and
 * updated objects are tested against the predicate in memory, and the keys of changed and deleted
 * ones are handed to the query builder as excluded, so their outdated columns are not reported.
 * Each remaining row comes either as the live object already registered in the context or as raw
 * column values. Both lists are appended to along the way, so they can hold entries even when the
 * result is false.
 */
#include "StoredRows.h"

#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "PersistentStore.h"
#include "SqlQueryBuilder.h"
#include "SqliteDatabase.h"

#include <QSet>

#include <algorithm>

bool fetchStoredRows(ManagedObjectContext* context, const FetchRequest& request, const QStringList& keys,
                     QList<StoredRow>* rows, QList<ManagedObject*>* held, Error* error) {
    const auto fail = [error](const QString& text) {
        if (error)
            *error = Error(kBrimletErrorDomain, 134060, text);
        return false;
    };
    if (!context || context->parentContext())
        return fail(QStringLiteral("Stored rows are read through a root context only."));
    PersistentStore* store = context->persistentStore();
    const EntityDescription* entity = context->model()->entity(request.entityName());
    if (!entity)
        return fail(QStringLiteral("No entity named %1.").arg(request.entityName()));
    QList<const AttributeDescription*> attributes;
    for (const QString& key : keys) {
        const AttributeDescription* attribute = entity->attribute(key);
        if (!attribute || attribute->deferred)
            return fail(QStringLiteral("%1 is no plain attribute of %2.").arg(key, entity->name()));
        attributes << attribute;
    }
    const Predicate& predicate = request.predicate();
    if (!predicate.isValid())
        return fail(QStringLiteral("The fetch's predicate could not be read."));
    const bool subentities = request.includesSubentities();
    const auto matchesKind = [entity, subentities](const ManagedObject* o) {
        return subentities ? o->entity()->isKindOf(entity) : o->entity() == entity;
    };

    // Changed objects are tested in memory, their stored rows left out.
    QList<ManagedObject*> changed = context->insertedObjects() + context->updatedObjects();
    const QList<ManagedObject*> deleted = context->deletedObjects();
    QList<qint64> excluded;
    QSet<const ManagedObject*> seen;
    for (ManagedObject* o : changed + deleted) {
        if (!matchesKind(o) || seen.contains(o))
            continue;
        // An object can be in more than one of the lists; noting it here keeps its key from being
        // excluded twice and the object from being held twice.
        seen.insert(o);
        // An inserted object has no stored row yet, so there is no key to leave out.
        if (!o->isInserted())
            excluded << o->primaryKey();
        if (!o->isDeleted() && predicate.evaluate(o))
            *held << o;
    }
    std::sort(excluded.begin(), excluded.end());

    SqlQueryBuilder builder(store, entity, subentities);
    if (!builder.setPredicate(predicate))
        return fail(builder.errorString());
    builder.setExcludedKeys(excluded);
    Error sqlError;
    SqliteStatement q = store->database().prepare(builder.selectSql(0, false), &sqlError);
    if (!q.isValid()) {
        if (error)
            *error = sqlError;
        return false;
    }
    const QVariantList bindings = builder.bindings();
    for (int i = 0; i < bindings.size(); ++i)
        q.bind(i + 1, bindings[i]);
    while (q.next()) {
        // Column 0 is the primary key, column 1 the code of the row's own entity, which may be a
        // subentity of the one asked for.
        const qint64 pk = q.int64(0);
        const EntityDescription* rowEntity = store->entityForCode(int(q.int64(1)));
        if (!rowEntity)
            continue;
        const ObjectID id(store, rowEntity, pk);
        // An object the context holds with its values answers as a fetch would have it.
        if (ManagedObject* o = context->objectRegisteredForID(id); o && !o->isFault()) {
            if (!o->isDeleted())
                *held << o;
            continue;
        }
        // The layout is that of the row's entity while the index comes from the requested one, so
        // an inherited attribute must keep its index in subentities. With attributeMain 3, the
        // value is read from column 2 + 3 = 5.
        const PersistentStore::Layout& layout = store->layout(rowEntity);
        StoredRow row{id, {}};
        row.values.reserve(attributes.size());
        for (const AttributeDescription* attribute : std::as_const(attributes))
            row.values << storedAttributeValue(q, 2 + layout.attributeMain[size_t(attribute->index)],
                                               attribute->type);
        *rows << row;
    }
    // next() returns false at the end and on an error alike, so only this check tells a complete
    // result from a broken one.
    if (q.hasError()) {
        if (error)
            *error = store->database().lastError(QStringLiteral("fetching"));
        return false;
    }
    return true;
}
