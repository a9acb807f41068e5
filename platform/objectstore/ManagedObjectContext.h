#pragma once

#include "Error.h"
#include "FetchRequest.h"
#include "ObjectID.h"
#include "ObjectStoreUndo.h"
#include "ObjectsChange.h"
#include "PersistentStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <memory>

class EntityDescription;
class ManagedObject;
class ObjectModel;
class QTimer;
class QUndoStack;
struct RelationshipDescription;

// A scratchpad of stored objects on the main thread. A root context reads from and saves to its
// store; a child context reads through its parent (seeing the parent's unsaved changes) and its
// save commits its changes into the parent, or the child is dropped with them.
//
// Fetches and counts include unsaved inserts, changes and deletions of the context and of its
// parents. Changes are announced once per event-loop turn (and before every save) through the
// signal objectsDidChange, with the ObjectsChange (its origin tells a sync's from a local one).
class ManagedObjectContext : public QObject {
    Q_OBJECT
public:
    static const QString DidSaveNotification;

    explicit ManagedObjectContext(PersistentStore* store, QObject* parent = nullptr);
    explicit ManagedObjectContext(ManagedObjectContext* parentContext, QObject* parent = nullptr);
    ~ManagedObjectContext() override;

    PersistentStore* persistentStore() const { return m_store; }
    ManagedObjectContext* parentContext() const { return m_parentContext; }
    const ObjectModel* model() const;

    // The origin reported for this context's changes (a sync's child context says Sync; its
    // commit into the parent is announced there with that origin).
    ChangeOrigin changeOrigin() const { return m_origin; }
    void setChangeOrigin(ChangeOrigin origin) { m_origin = origin; }

    ManagedObject* insertNewObject(const QString& entityName);
    template <class T> T* insert(const QString& entityName) {
        return static_cast<T*>(insertNewObject(entityName));
    }
    // Applies the delete rules: nullify, cascade, and deny (refuses the delete, returning false).
    bool deleteObject(ManagedObject* object, Error* error = nullptr);

    QList<ManagedObject*> executeFetchRequest(const FetchRequest& request, Error* error = nullptr);
    template <class T> QList<T*> fetch(const FetchRequest& request, Error* error = nullptr) {
        QList<T*> list;
        const QList<ManagedObject*> objects = executeFetchRequest(request, error);
        list.reserve(objects.size());
        for (ManagedObject* o : objects)
            list << static_cast<T*>(o);
        return list;
    }
    // -1 on error.
    qint64 countForFetchRequest(const FetchRequest& request, Error* error = nullptr);
    // Reads the deferred values of these objects of this context in one go, rather than one query
    // per object on first use: for code about to read them from many objects. Only those named,
    // when names are given.
    void loadDeferredValues(const QList<ManagedObject*>& objects, const QStringList& keys = {});
    // Whether each object's text for a deferred key is texts[i] (compared as QString compares:
    // an empty text equals none), or Missing when it has none. Texts not read yet are compared in
    // the store, in one query, and stay unread: comparing a feed's show notes against a fresh copy
    // costs no copy of the stored ones.
    QList<StoredText> compareTexts(const QList<ManagedObject*>& objects, const QString& key,
                                   const QStringList& texts);

    // The object of that ID in this context (a fault when not registered yet); null for an ID of
    // another store.
    ManagedObject* objectWithID(const ObjectID& id);
    // As objectWithID, but only when the object exists (stored or inserted, and not deleted).
    ManagedObject* existingObjectWithID(const ObjectID& id, Error* error = nullptr);
    ManagedObject* objectRegisteredForID(const ObjectID& id) const;
    // Null for a URI of another store, an unknown entity or a malformed URI.
    ObjectID objectIDForURIRepresentation(const QUrl& uri) const;
    ObjectID objectIDForURIRepresentation(const QString& uri) const;

    bool hasChanges() const;
    QList<ManagedObject*> insertedObjects() const;
    QList<ManagedObject*> updatedObjects() const;
    QList<ManagedObject*> deletedObjects() const;
    int registeredObjectCount() const { return int(m_registry.size()); }

    // Root: writes every change in one transaction; on failure nothing is written and every
    // change stays in the context for the next save. Child: commits the changes into the parent.
    bool save(Error* error = nullptr);
    // Discards every unsaved change.
    void rollback();
    // Announces the changes made since the last announcement (normally at the end of the turn).
    void processPendingChanges();
    // Turns an object without changes back into a fault, releasing its values; with
    // mergeChanges false an object with changes loses them too.
    void refreshObject(ManagedObject* object, bool mergeChanges);

    // A root context's undo manager (null for a child context): each turn of the event loop that
    // changed the context is one step; undo and redo change the context back and forth and are
    // announced like any change. Changes committed from a child context, and changes made while
    // registration is disabled (calls nest), are not recorded. An undo posts
    // UndoManagerDidUndoChangeNotification with the undo manager as object.
    QUndoStack* undoManager() const;
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_undo && m_undo->isRecording(); }

Q_SIGNALS:
    void objectsDidChange(const ObjectsChange& change);
    void didSave(const ObjectsChange& change);
    // Every change of a value, right away (stored keys and keys announced by entity classes).
    void objectValueChanged(ManagedObject* object, const QString& key);

private:
    friend class ManagedObject;
    friend class ObjectStoreUndo;
    struct ExpansionKey;

    ObjectStoreUndo* recordingUndo() const { return m_undo && m_undo->isRecording() ? m_undo : nullptr; }
    // Brings a deleted object back as it was (an undone deletion or a redone insert).
    void undeleteObject(ManagedObject* object);

    ManagedObject* materialize(const EntityDescription* entity, qint64 pk);
    ManagedObject* registered(quint64 storeKey) const { return m_registry.value(storeKey); }
    void registerObject(ManagedObject* object);
    void fireFault(ManagedObject* object);
    void loadDeferred(ManagedObject* object);
    QList<ManagedObject*> loadToMany(ManagedObject* object, const RelationshipDescription* relationship);
    const ManagedObject* ancestorCopy(const ManagedObject* object) const;
    void copyValuesFrom(ManagedObject* target, const ManagedObject* source);
    bool isDeletedInChain(const ObjectID& id) const;
    bool isInsertedInChain(const ObjectID& id) const;

    void objectChanged(ManagedObject* object, int bit, const QString& key);
    void announce(ChangeOrigin origin);
    void revert(ManagedObject* object);
    void objectInserted(ManagedObject* object);
    void schedulePendingChanges();
    void forget(ManagedObject* object); // unregisters, keeping the pointer valid until the context goes
    bool deleteRecursively(ManagedObject* object, Error* error, QSet<ManagedObject*>& visiting);

    // Fetch machinery.
    struct Candidates;
    void collectCandidates(const EntityDescription* entity, bool subentities, const QSet<QString>& keyPaths,
                           Candidates& out);
    void expandKeyPath(const EntityDescription* entity, const QStringList& path, QSet<quint64>& affected,
                       QHash<quint64, ObjectID>& ids);
    QList<ManagedObject*> runFetch(const FetchRequest& request, bool countOnly, qint64* count, Error* error);
    bool matchesKind(const ManagedObject* object, const EntityDescription* entity, bool subentities) const;

    bool saveToStore(Error* error);
    // A root context indexes the search texts of newly saved rows a few at a time.
    void scheduleSearchIndexing(bool afterSave);
    bool commitToParent(Error* error);
    void clearChangeTracking(const QList<ManagedObject*>& inserted, const QList<ManagedObject*>& updated,
                             const QList<ManagedObject*>& deleted);

    PersistentStore* m_store = nullptr;
    QTimer* m_searchIndexing = nullptr;
    ManagedObjectContext* m_parentContext = nullptr;
    ChangeOrigin m_origin = ChangeOrigin::Local;
    QHash<quint64, ManagedObject*> m_registry;
    QList<ManagedObject*> m_zombies;
    QSet<ManagedObject*> m_inserted;
    QSet<ManagedObject*> m_updated;
    QSet<ManagedObject*> m_deleted;
    // Since the last announcement.
    QSet<ManagedObject*> m_announceInserted;
    QSet<ManagedObject*> m_announceUpdated;
    QSet<ManagedObject*> m_announceDeleted;
    QHash<const ManagedObject*, QSet<QString>> m_announceKeys;
    bool m_pendingScheduled = false;
    bool m_saving = false;
    ObjectStoreUndo* m_undo = nullptr;
};

// Changes made while one of these lives are not recorded for undo: background work (merges,
// periodic position saves) is not something the user's Undo should take back.
class UndoRegistrationPause {
public:
    explicit UndoRegistrationPause(ManagedObjectContext* context) : m_context(context) {
        if (m_context)
            m_context->disableUndoRegistration();
    }
    ~UndoRegistrationPause() {
        if (m_context)
            m_context->enableUndoRegistration();
    }
    UndoRegistrationPause(const UndoRegistrationPause&) = delete;
    UndoRegistrationPause& operator=(const UndoRegistrationPause&) = delete;

private:
    QPointer<ManagedObjectContext> m_context;
};
