#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "Predicate.h"

class ManagedObject;
class ManagedObjectContext;

// What a synced entity class offers the change log, the sync run and the handlers: an identifier
// that is the same on every device, the properties that travel, whether an object is in the state
// the service does not keep, and find, create or remove by identifier. One instance per class
// (feeds, episodes, bookmarks); the objects stay plain entity objects of the store.
//
// Everything runs on the thread of the context (the main thread); nothing here saves.
class AMSyncable {
public:
    virtual ~AMSyncable() = default;

    static const AMSyncable& feeds();
    static const AMSyncable& episodes();
    static const AMSyncable& bookmarks();
    // The syncable class of an object's entity, or null for an entity that is not synced.
    static const AMSyncable* forObject(const ManagedObject* object);

    virtual QString entityName() const = 0;

    virtual QString syncID(const ManagedObject* object) const = 0;
    // The stored attribute names that travel, in a fixed order.
    virtual QStringList syncablePropertyKeys() const = 0;
    virtual bool hasDefaultValues(const ManagedObject* object) const = 0;

    // Every object worth keeping on the service; empty on a fetch error.
    virtual QList<ManagedObject*> allSyncableObjectsWithContext(ManagedObjectContext* context) const = 0;
    // The same a page at a time, in the order of the stored identifier: up to `limit` objects
    // whose identifier comes after `after` (from the first with an empty one). Objects without a
    // stored identifier come in one last page of their own (`after` null).
    QList<ManagedObject*> syncableObjectsAfter(ManagedObjectContext* context, const QString& after,
                                               int limit) const;
    // The stored attribute that holds the identifier.
    virtual QString syncIDKey() const = 0;
    // Which objects allSyncableObjectsWithContext returns.
    virtual Predicate syncablePredicate() const = 0;
    // The object with the identifier (the last one when several match), inserted into the context
    // when missing and `create` is set; null otherwise.
    virtual ManagedObject* syncableObjectWithSyncID(const QString& syncID, bool create,
                                                    ManagedObjectContext* context) const = 0;
    // Applies a deletion the service reports.
    virtual void removeSyncableObjectWithSyncID(const QString& syncID,
                                                ManagedObjectContext* context) const = 0;

    // The syncable keys with their non-null values, as they travel (booleans, whole numbers for
    // the 32-bit attributes, doubles, strings).
    QJsonObject syncableValues(const ManagedObject* object) const;

    // Writes one value received from the service. A value of the wrong JSON type (or null) is
    // refused and leaves the attribute as it is; numbers are clamped into the attribute's range.
    // Returns whether the value was accepted.
    virtual bool setSyncableValue(ManagedObject* object, const QString& key, const QJsonValue& value) const;

protected:
    enum class Kind { Boolean, Int32, Double, String };
    virtual Kind kindOfKey(const QString& key) const = 0;
};
