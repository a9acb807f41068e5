#pragma once

#include "Error.h"
#include "ObjectID.h"
#include "SqliteDatabase.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class EntityDescription;
class ManagedObject;
class ObjectModel;

// One SQLite file (WAL) holding the objects of a model. Each root entity has one table shared
// with its sub-entities (a column "Z_ENT" tells them apart); deferred attributes live in a side
// table "<Root>_ext" so that reading many rows never touches them. To-one relationships are
// columns holding the target's key; to-many relationships are the inverse's column. Searchable
// attributes have their folded texts' trigrams in an FTS5 table "<Root>_search" (no copy of the
// texts, only the index); a search uses it to find the rows that can match and then compares
// those rows as any other fetch does. New rows are indexed a few at a time after their save
// (indexSearchTexts), so a large save stays quick: the rows above the indexed key
// (searchIndexedUpTo) are candidates of every search until then.
//
// Opening migrates additively: missing tables, columns and indexes are added, each addition
// recorded in "Z_MIGRATION"; the store's UUID, entity codes and highest keys live in
// "Z_METADATA". A file that cannot be opened or migrated is reported, never deleted or replaced.
// How a stored text compares with a given one (see ManagedObjectContext::compareTexts).
enum class StoredText { Missing, Same, Other };

class PersistentStore {
public:
    struct Table {
        const EntityDescription* root = nullptr;
        QString name;
        QString extName; // empty without deferred attributes
        QStringList mainColumns;
        QStringList extColumns;
        QString searchName; // empty without searchable attributes (or without FTS5)
        QStringList searchColumns;
        qint64 searchIndexedUpTo = 0; // every row with a key up to this one is in the index
        bool searchPending = false;   // rows with higher keys may be stored
        QString selectList;           // "t0.pk, t0.Z_ENT, t0.\"col\", ..." for a fetch
        qint64 maxKey = 0;
        bool keysAllocated = false;
        int number = 0;
    };
    struct Layout {
        const Table* table = nullptr;
        int code = 0;
        std::vector<int> attributeMain;      // column in the main table, -1 when deferred
        std::vector<int> attributeExt;       // column in the side table, -1 when not deferred
        std::vector<int> relationshipColumn; // column of a to-one, -1 for to-many
        quint64 searchableMask = 0;          // the searchable attributes' bits
    };

    ~PersistentStore();

    // Opens the store at the path, creating the file when it is missing.
    static std::unique_ptr<PersistentStore> open(const QString& path, const ObjectModel* model, Error* error);

    const QString& uuid() const { return m_uuid; }
    const QString& path() const { return m_path; }
    const ObjectModel* model() const { return m_model; }
    // Null for a URI of another store, an unknown entity or one that is not an object URI.
    ObjectID managedObjectIDForURIRepresentation(const QUrl& uri) const;
    ObjectID managedObjectIDForURIRepresentation(const QString& uri) const;

    // The additions made by every migration so far, oldest first (one line each).
    QStringList migrationLog() const;
    // Statements as they run (tests check that a fetch leaves deferred values alone).
    void setTraceHandler(std::function<void(const QString&)> handler) {
        m_db.setTraceHandler(std::move(handler));
    }
    // Runs SQL directly; for maintenance and tests.
    bool executeSql(const QString& sql, Error* error = nullptr) { return m_db.execute(sql, error); }

    // For the contexts.
    int tableNumber(const EntityDescription* entity) const;
    const Layout& layout(const EntityDescription* entity) const;
    const EntityDescription* entityForCode(int code) const { return m_entityByCode.value(code); }
    qint64 allocatePrimaryKey(const EntityDescription* entity);
    SqliteDatabase& database() { return m_db; }
    static QString quoted(const QString& identifier);

    // Reads the non-deferred values of the object's row; false when the row is gone.
    bool loadObject(ManagedObject* object,
                    const std::function<ManagedObject*(const EntityDescription*, qint64)>& resolve);
    bool loadDeferred(ManagedObject* object);
    // The deferred values of many objects at once, those named (all without names); an object
    // without a side row reads empty values.
    void loadDeferred(const QList<ManagedObject*>& objects, const QStringList& keys);
    void fillDeferred(ManagedObject* object, const SqliteStatement* row, const std::vector<int>* position);
    // Whether each object's stored text of the deferred attribute is texts[i] (as QString compares,
    // an empty text equal to none; Missing where none is stored), compared where it lies: nothing
    // is read into the objects.
    QList<StoredText> compareDeferredTexts(const QList<ManagedObject*>& objects, const QString& key,
                                           const QStringList& texts);
    // Fills an object's values from a fetched row whose columns follow Table::selectList.
    void fillFromRow(ManagedObject* object, const SqliteStatement& row, int firstColumn,
                     const std::function<ManagedObject*(const EntityDescription*, qint64)>& resolve);
    // The actual entity of a stored row of the entity's table, null when there is no such row.
    const EntityDescription* storedEntity(const EntityDescription* entity, qint64 pk);

    // True while saved rows wait for their search texts to be indexed.
    bool hasUnindexedSearchTexts() const;
    // Indexes the search texts of up to the given number of rows saved since the last call, in a
    // transaction of its own; false when that failed (the rows stay candidates of every search).
    bool indexSearchTexts(int rows, Error* error = nullptr);

    // Writes the changes in one transaction; on failure rolls it back and reports why.
    bool save(const QList<ManagedObject*>& inserted, const QList<ManagedObject*>& updated,
              const QList<ManagedObject*>& deleted, Error* error);

private:
    PersistentStore() = default;
    bool setUp(Error* error);
    bool migrate(Error* error);
    bool record(const QString& change, Error* error);
    QString metadata(const QString& key, bool* found = nullptr);
    bool setMetadata(const QString& key, const QVariant& value, Error* error);
    void buildLayouts();
    QVariant readValue(const SqliteStatement& row, int column, int attributeType) const;
    bool writeObject(ManagedObject* object, bool insert, Error* error);
    bool migrateSearchIndex(Table* table, Error* error);
    // Adds a stored row's folded texts to its table's search index, or removes them. Both read
    // the texts as stored, so what is removed is exactly what was added.
    bool updateSearchIndex(const Table* table, qint64 pk, bool add);

    struct Checkpointer;

    QString m_path;
    QString m_uuid;
    const ObjectModel* m_model = nullptr;
    SqliteDatabase m_db;
    std::vector<std::unique_ptr<Table>> m_tables;
    QHash<const EntityDescription*, Table*> m_tableByRoot;
    QHash<const EntityDescription*, Layout> m_layouts;
    QHash<int, const EntityDescription*> m_entityByCode;
    QHash<const EntityDescription*, int> m_codeByEntity;
    struct UpdateKey {
        const EntityDescription* entity;
        quint64 mask;
        int pass;
        bool operator==(const UpdateKey& o) const {
            return entity == o.entity && mask == o.mask && pass == o.pass;
        }
        friend size_t qHash(const UpdateKey& k, size_t seed = 0) {
            return qHashMulti(seed, k.entity, k.mask, k.pass);
        }
    };
    QHash<UpdateKey, QString> m_updateSql; // by entity and changed-column set
    std::unique_ptr<Checkpointer> m_checkpointer;
};
