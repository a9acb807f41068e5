#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>

class ManagedObject;

// Where a batch of changes came from: the user's own work, or the cloud sync merging what other
// devices did (observers that log changes for sync skip those).
enum class ChangeOrigin { Local, Sync };

// What one objects-did-change (or did-save) notice reports: the inserted, updated and deleted
// objects, the keys each changed, and the origin of the change.
struct ObjectsChange {
    QList<ManagedObject*> inserted;
    QList<ManagedObject*> updated;
    QList<ManagedObject*> deleted;
    QHash<const ManagedObject*, QSet<QString>> changedKeys;
    ChangeOrigin origin = ChangeOrigin::Local;

    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
    bool isFromSync() const { return origin == ChangeOrigin::Sync; }
    QSet<QString> changedKeysFor(const ManagedObject* object) const { return changedKeys.value(object); }
    QList<ManagedObject*> allObjects() const { return inserted + updated + deleted; }
};

Q_DECLARE_METATYPE(ObjectsChange)
