/*
 * Keeps the rows of managed objects in one SQLite file laid out from an object model: a main table
 * per root entity, a side table for values read only on demand, and a trigram index for searchable
 * texts. Opening configures the connection, then brings the schema up to the model in one
 * transaction, which fills the table and layout maps that later reads and writes index by
 * position. A save writes its inserts, updates, deletes and key counters in one transaction of its
 * own. Search texts are indexed in separate batches, tracked per table by the highest indexed key.
 * Commits that fill the log hand the copying of its pages to a worker with its own connection.
 */
#include "PersistentStore.h"

#include "ManagedObject.h"
#include "ObjectModel.h"
#include "StoredRows.h"
#include "ValueComparison.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>
#include <QUuid>

#include <sqlite3.h>

#include <atomic>

namespace {

// The declared type must suit what storedAttributeValue reads back: booleans are stored as 0 or 1,
// and dates as seconds since 1970 with a fraction, hence REAL.
QString columnType(AttributeType type) {
    switch (type) {
    case AttributeType::String:
        return QStringLiteral("TEXT");
    case AttributeType::Boolean:
    case AttributeType::Int32:
    case AttributeType::Int64:
        return QStringLiteral("INTEGER");
    case AttributeType::Double:
    case AttributeType::Date:
        return QStringLiteral("REAL");
    case AttributeType::Binary:
        return QStringLiteral("BLOB");
    }
    // Reached only by a value that is none of the enumerators, since the switch covers them all.
    return QStringLiteral("TEXT");
}

// Rolls an open transaction back unless it was committed.
class Transaction {
public:
    // Construction starts nothing: without a successful begin() the destructor leaves the database
    // alone.
    explicit Transaction(SqliteDatabase& db) : m_db(db) {}
    // Every early return between begin() and commit() ends here, so callers need no rollback code
    // of their own. SQLite does not nest BEGIN, so two of these may not be open on one connection
    // at once.
    ~Transaction() {
        if (m_open)
            m_db.execute(QStringLiteral("ROLLBACK"));
    }
    // IMMEDIATE takes the write lock at once, so a competing writer makes this call fail rather
    // than a statement halfway through the work.
    bool begin(Error* error) {
        m_open = m_db.execute(QStringLiteral("BEGIN IMMEDIATE"), error);
        return m_open;
    }
    bool commit(Error* error) {
        if (!m_db.execute(QStringLiteral("COMMIT"), error))
            return false; // the destructor rolls back
        // Cleared only after COMMIT succeeded; from here on the destructor has nothing to undo.
        m_open = false;
        return true;
    }

private:
    SqliteDatabase& m_db;
    bool m_open = false;
};

// The log's size that starts a checkpoint (SQLite's own default), and how large the page cache
// may grow with a save's changed pages.
constexpr int kCheckpointPages = 1000;
// Turned into a number of pages by setUp: with pages of 8192 bytes this allows 8192 pages, with
// pages of 4096 bytes 16384.
constexpr int kSaveCacheBytes = 64 * 1024 * 1024;

} // namespace

// Copies the pages of the write-ahead log into the file, on a thread and a connection of its own.
// A passive checkpoint waits for nobody: pages a reader still needs stay for the next one.
struct PersistentStore::Checkpointer {
    // One thread means that two jobs cannot overlap, so the connection needs no lock. An idle
    // thread ends after five seconds, while the connection stays open for the next job.
    explicit Checkpointer(const QString& path) : path(path) {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(5000);
    }
    // A job may still be using the connection, so the pool has to finish before it is closed.
    ~Checkpointer() {
        pool.waitForDone();
        db.close();
    }
    // Runs on the thread that committed, from inside the commit hook, so it may only queue work
    // and must not touch the worker's connection.
    void request() {
        // The exchange returns the earlier value: if a job is already waiting, that one will copy
        // this commit's pages too and a second is not needed.
        if (queued.exchange(true))
            return;
        pool.start([this] {
            // Cleared before the copying starts. A commit that arrives during the checkpoint can
            // then queue another; clearing it afterwards would lose that request.
            queued = false;
            // The connection is opened by the first job, on the worker. If opening fails, the
            // pages stay in the log and the next request tries again.
            if (!db.isOpen()) {
                if (!db.open(path, false, nullptr))
                    return;
                // This connection only moves pages, so it does without a memory map and keeps its
                // cache to about 1000 KiB (a negative cache size counts KiB, not pages).
                db.execute(QStringLiteral("PRAGMA mmap_size=0; PRAGMA cache_size=-1000"));
            }
            // The outcome is not needed: pages that could not be copied remain valid in the log,
            // and a later commit over the threshold asks again.
            sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        });
    }

    const QString path;
    QThreadPool pool;
    SqliteDatabase db; // used on the pool's thread only
    // Set by the committing thread and cleared by the worker, hence atomic. It means that a job is
    // waiting to start, not that one is running.
    std::atomic<bool> queued{false};
};

// The commit hook holds the checkpointer's plain address, so no commit may run on the store's
// connection once the reset below has begun.
PersistentStore::~PersistentStore() {
    // The worker's connection closes first: the store's own close then folds what is left of the
    // log into the file.
    m_checkpointer.reset();
}

// Makes any name usable as an SQL identifier, keywords included. An embedded quote is doubled: a"b
// becomes "a""b". Values are not passed this way; they are bound as parameters.
QString PersistentStore::quoted(const QString& identifier) {
    QString escaped = identifier;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The caller owns the store; the model is kept as a plain pointer and must outlive it. On failure
// the result is null, and the error, when one was passed, tells why.
std::unique_ptr<PersistentStore> PersistentStore::open(const QString& path, const ObjectModel* model,
                                                       Error* error) {
    // Layouts store column positions and bit numbers taken from the model, so it has to be
    // finished before a store is built on it.
    if (!model || !model->isFinished()) {
        if (error)
            *error = Error(SqliteDatabase::errorDomain(), 1,
                           QStringLiteral("The object model is missing or unfinished."));
        return nullptr;
    }
    std::unique_ptr<PersistentStore> store(new PersistentStore);
    store->m_path = path;
    store->m_model = model;
    if (!store->m_db.open(path, true, error))
        return nullptr;
    // The order matters: the page size and the journal mode cannot be changed inside a
    // transaction, and migrate does all its work in one.
    if (!store->setUp(error) || !store->migrate(error)) {
        store->m_db.close();
        return nullptr;
    }
    return store;
}

// Prepares the connection step by step. The page size has to be set before the switch to WAL,
// since a file in WAL mode can no longer change it, and it has no effect on a file that already
// has content.
bool PersistentStore::setUp(Error* error) {
    // Reading the schema first tells a damaged or foreign file apart before anything is written.
    {
        // The block ends the statement, so no read is still open on the connection when the
        // journal mode is switched.
        SqliteStatement probe = m_db.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master"), error);
        if (!probe.isValid())
            return false;
        // A count yields one row even for an empty schema, so no row here means that the file
        // could not be read.
        if (!probe.next()) {
            if (error)
                *error = m_db.lastError(QStringLiteral("reading the store"));
            return false;
        }
    }
    // Larger pages for a new file: rows with show notes of a few kilobytes then share pages.
    if (!m_db.execute(QStringLiteral("PRAGMA page_size=8192"), error))
        return false;
    {
        SqliteStatement wal = m_db.prepare(QStringLiteral("PRAGMA journal_mode=WAL"), error);
        if (!wal.isValid() || !wal.next()) {
            // An error already set by prepare is kept, as it is closer to the cause than the
            // connection's last one.
            if (error && error->isNull())
                *error = m_db.lastError(QStringLiteral("switching to WAL"));
            return false;
        }
    }
    // The file is read through a memory map: pages are used in place rather than copied into
    // the page cache, which makes the first read of a large list much cheaper. The map is bounded:
    // mapped pages count as this process's memory, and a large library's file is far bigger.
    if (!m_db.execute(QStringLiteral("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF; "
                                     "PRAGMA cache_size=-16000; PRAGMA temp_store=MEMORY; "
                                     "PRAGMA mmap_size=33554432"),
                      error))
        return false;
    // A large save (a new feed of thousands of episodes) changes more pages than the cache holds;
    // written out early, the pages of its indexes would be written again and again. The cache
    // may grow that far while a save runs, and gives the pages back when it ends.
    int pageSize = 8192;
    {
        // An existing file keeps the page size it was created with, so the actual one is asked
        // for; 8192 stands in if the query gives nothing.
        SqliteStatement q = m_db.prepare(QStringLiteral("PRAGMA page_size"));
        if (q.next() && q.int64(0) > 0)
            pageSize = int(q.int64(0));
    }
    // The threshold counts pages, not bytes, hence the division: a file with pages of 4096 bytes
    // gets 67108864 / 4096 = 16384.
    if (!m_db.execute(QStringLiteral("PRAGMA cache_spill=%1").arg(kSaveCacheBytes / pageSize), error))
        return false;
    // Saved pages are copied from the log into the file on a worker thread rather than by the save
    // that filled the log.
    m_checkpointer = std::make_unique<Checkpointer>(m_path);
    // SQLite calls the hook after each commit in WAL mode. Its built-in automatic checkpoint uses
    // the same single hook, so setting this one turns that off, and the commit no longer copies
    // pages itself.
    sqlite3_wal_hook(
        m_db.handle(),
        [](void* checkpointer, sqlite3*, const char*, int pages) {
            // The count is the whole log's size in pages, not this commit's share, so each commit
            // asks again until the log has been restarted. At 8192 bytes a page the threshold is
            // about 8 MB.
            if (pages >= kCheckpointPages)
                static_cast<Checkpointer*>(checkpointer)->request();
            // Any other result would be reported to the committer as an error, although the commit
            // has already happened.
            return SQLITE_OK;
        },
        m_checkpointer.get());
    return true;
}

// The value always comes back as text, so callers convert numbers themselves; a missing key gives
// an empty string, which toLongLong turns into 0. Pass found to tell a missing key from a stored
// empty value.
QString PersistentStore::metadata(const QString& key, bool* found) {
    SqliteStatement q = m_db.prepare(QStringLiteral("SELECT value FROM Z_METADATA WHERE key = ?"));
    q.bindText(1, key);
    if (q.next()) {
        if (found)
            *found = true;
        return q.value(0).toString();
    }
    if (found)
        *found = false;
    return {};
}

// The key is the table's primary key, so REPLACE overwrites the old value. It opens no
// transaction: inside migrate or save the value is kept or rolled back with the rest of the work.
bool PersistentStore::setMetadata(const QString& key, const QVariant& value, Error* error) {
    SqliteStatement q =
        m_db.prepare(QStringLiteral("INSERT OR REPLACE INTO Z_METADATA(key, value) VALUES(?, ?)"), error);
    q.bindText(1, key);
    q.bind(2, value);
    if (!q.exec()) {
        if (error)
            *error = m_db.lastError(QStringLiteral("writing the store's metadata"));
        return false;
    }
    return true;
}

// Written in the migration's own transaction, so a migration that is rolled back leaves no entry
// behind. The date is in seconds with a fraction, like the date attributes.
bool PersistentStore::record(const QString& change, Error* error) {
    SqliteStatement q =
        m_db.prepare(QStringLiteral("INSERT INTO Z_MIGRATION(date, change) VALUES(?, ?)"), error);
    q.bindDouble(1, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    q.bindText(2, change);
    if (!q.exec()) {
        if (error)
            *error = m_db.lastError(QStringLiteral("recording a migration"));
        return false;
    }
    return true;
}

// Ids grow with each insertion, so ordering by them gives the changes in the order they were made,
// even if the clock was set back in between. The const_cast is there only because prepare is not
// const; the query just reads.
QStringList PersistentStore::migrationLog() const {
    QStringList lines;
    SqliteStatement q = const_cast<SqliteDatabase&>(m_db).prepare(
        QStringLiteral("SELECT change FROM Z_MIGRATION ORDER BY id"));
    while (q.next())
        lines << q.text(0);
    return lines;
}

// Decides which table and column holds each property. An entity shares its root's table with the
// whole hierarchy, so a table's columns are the union over all members. Entity codes must be
// assigned before this runs, as each layout copies its own.
void PersistentStore::buildLayouts() {
    m_tables.clear();
    m_tableByRoot.clear();
    m_layouts.clear();
    // Numbers start at 1 because tableNumber answers 0 for an entity without a table. They follow
    // the model's order of roots and are not stored in the file.
    int number = 1;
    for (const EntityDescription* root : m_model->rootEntities()) {
        auto table = std::make_unique<Table>();
        table->root = root;
        table->name = root->name();
        table->number = number++;
        QStringList relationshipColumns;
        for (const EntityDescription* member : root->selfAndDescendants()) {
            for (const AttributeDescription* a : member->attributes()) {
                // A deferred attribute goes to the side table, so reading the main row does not
                // have to load it. The contains check keeps a property that several members share
                // from becoming several columns.
                QStringList& columns = a->deferred ? table->extColumns : table->mainColumns;
                if (!columns.contains(a->name))
                    columns << a->name;
                if (a->searchable && !table->searchColumns.contains(a->name))
                    table->searchColumns << a->name;
            }
            for (const RelationshipDescription* r : member->relationships())
                if (!r->toMany && !relationshipColumns.contains(r->name))
                    relationshipColumns << r->name;
        }
        // To-one relationships follow all attribute columns. A to-many has no column here and is
        // left out.
        table->mainColumns << relationshipColumns;
        if (!table->extColumns.isEmpty())
            table->extName = root->name() + QStringLiteral("_ext");
        if (!table->searchColumns.isEmpty())
            table->searchName = root->name() + QStringLiteral("_search");
        // The key and the entity code come first, so main column n is found at position n + 2 of a
        // row; fillFromRow depends on that.
        QStringList select{QStringLiteral("t0.pk"), QStringLiteral("t0.Z_ENT")};
        for (const QString& c : std::as_const(table->mainColumns))
            select << QStringLiteral("t0.") + quoted(c);
        table->selectList = select.join(QStringLiteral(", "));
        // Taken before the move: the table stays at its address while the list grows, so the maps
        // and layouts can point to it.
        Table* raw = table.get();
        m_tables.push_back(std::move(table));
        m_tableByRoot.insert(root, raw);
        for (const EntityDescription* member : root->selfAndDescendants()) {
            Layout layout;
            layout.table = raw;
            layout.code = m_codeByEntity.value(member);
            for (const AttributeDescription* a : member->attributes()) {
                // Both lists run parallel to the entity's attributes, with -1 for "not in this
                // table". For a plain attribute followed by a deferred one, the main list might
                // read 0, -1 and the side list -1, 0.
                layout.attributeMain.push_back(a->deferred ? -1 : int(raw->mainColumns.indexOf(a->name)));
                layout.attributeExt.push_back(a->deferred ? int(raw->extColumns.indexOf(a->name)) : -1);
                // The bit is the attribute's index, which save compares with the object's changed
                // bits, so both must number attributes alike. A 64-bit mask limits the index to
                // 63.
                if (a->searchable)
                    layout.searchableMask |= quint64(1) << a->index;
            }
            for (const RelationshipDescription* r : member->relationships())
                layout.relationshipColumn.push_back(r->toMany ? -1 : int(raw->mainColumns.indexOf(r->name)));
            m_layouts.insert(member, layout);
        }
    }
}

// Brings any file, new or old, up to the model by adding what it lacks. Tables and columns the
// model no longer has are left in place; only a search index is ever dropped. Everything happens
// in one transaction, so a failure leaves the file as it was. The codes have to come before the
// layouts, and the layouts before the tables.
bool PersistentStore::migrate(Error* error) {
    Transaction transaction(m_db);
    if (!transaction.begin(error))
        return false;
    if (!m_db.execute(
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS Z_METADATA(key TEXT PRIMARY KEY, value); "
                "CREATE TABLE IF NOT EXISTS Z_MIGRATION(id INTEGER PRIMARY KEY, date REAL, change TEXT)"),
            error))
        return false;
    bool found = false;
    // The identifier is made once and then stays with the file. Object URIs contain it, which is
    // how a URI of another store is told apart.
    m_uuid = metadata(QStringLiteral("uuid"), &found);
    if (!found || m_uuid.isEmpty()) {
        m_uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (!setMetadata(QStringLiteral("uuid"), m_uuid, error) ||
            !record(QStringLiteral("store %1 created").arg(m_uuid), error))
            return false;
    }

    // Entity codes stay fixed once given, so rows keep their meaning as the model grows.
    int maxCode = 0;
    {
        SqliteStatement q =
            m_db.prepare(QStringLiteral("SELECT key, value FROM Z_METADATA WHERE key LIKE 'entity:%'"));
        while (q.next()) {
            // The prefix "entity:" is seven characters long; the rest is the entity's name.
            const QString name = q.text(0).mid(7);
            const int code = int(q.int64(1));
            // Codes of entities the model no longer has count too. With 1, 2 and 5 stored, the
            // next new entity gets 6, even if 5 is not in the model, so old rows are not taken for
            // another entity.
            maxCode = std::max(maxCode, code);
            if (const EntityDescription* e = m_model->entity(name)) {
                m_codeByEntity.insert(e, code);
                m_entityByCode.insert(code, e);
            }
        }
    }
    for (const EntityDescription* e : m_model->entities()) {
        if (m_codeByEntity.contains(e))
            continue;
        const int code = ++maxCode;
        m_codeByEntity.insert(e, code);
        m_entityByCode.insert(code, e);
        if (!setMetadata(QStringLiteral("entity:") + e->name(), code, error) ||
            !record(QStringLiteral("entity %1 added as %2").arg(e->name()).arg(code), error))
            return false;
    }
    buildLayouts();

    auto existingColumns = [this](const QString& table) {
        QStringList columns;
        SqliteStatement q = m_db.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        q.bindText(1, table);
        while (q.next())
            columns << q.text(0);
        return columns;
    };
    // Members that use the same column name share one column, so the first member having such an
    // attribute decides its type.
    auto typeOf = [](const EntityDescription* root, const QString& column) {
        for (const EntityDescription* member : root->selfAndDescendants())
            if (const AttributeDescription* a = member->attribute(column))
                return columnType(a->type);
        return QStringLiteral("INTEGER"); // a to-one relationship: the target's key
    };
    for (const auto& table : m_tables) {
        // The first pass handles the main table and the second the side table, which copies its
        // keys from the main one and so needs it to exist. An empty side name means that there is
        // none.
        for (int pass = 0; pass < 2; ++pass) {
            const QString& name = pass == 0 ? table->name : table->extName;
            const QStringList& wanted = pass == 0 ? table->mainColumns : table->extColumns;
            if (name.isEmpty())
                continue;
            const QStringList existing = existingColumns(name);
            if (existing.isEmpty()) {
                // An INTEGER PRIMARY KEY is SQLite's own row id, so looking up a key needs no
                // further index. Only the main row carries the entity code.
                QStringList defs{QStringLiteral("pk INTEGER PRIMARY KEY")};
                if (pass == 0)
                    defs << QStringLiteral("Z_ENT INTEGER NOT NULL");
                for (const QString& c : wanted)
                    defs << quoted(c) + QLatin1Char(' ') + typeOf(table->root, c);
                if (!m_db.execute(QStringLiteral("CREATE TABLE %1 (%2)")
                                      .arg(quoted(name), defs.join(QStringLiteral(", "))),
                                  error) ||
                    !record(QStringLiteral("table %1 added").arg(name), error))
                    return false;
                // A side table added to a table with rows gets one row per existing object.
                if (pass == 1 && !m_db.execute(QStringLiteral("INSERT INTO %1(pk) SELECT pk FROM %2")
                                                   .arg(quoted(name), quoted(table->name)),
                                               error))
                    return false;
                continue;
            }
            // A column added to existing rows reads as NULL there, which storedAttributeValue
            // turns into an empty value, so old rows need no rewriting.
            for (const QString& c : wanted) {
                if (existing.contains(c))
                    continue;
                if (!m_db.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                      .arg(quoted(name), quoted(c), typeOf(table->root, c)),
                                  error) ||
                    !record(QStringLiteral("column %1.%2 added").arg(name, c), error))
                    return false;
            }
        }
        // Indexes: indexed attributes, every to-one relationship, and the compound ones. A to-one
        // that a compound index begins with is found through that one: a second index would
        // only make every insert slower.
        QList<std::pair<QString, QStringList>> indexes;
        // Collected over the whole hierarchy before any index is listed, because a compound index
        // of one member also serves a relationship declared by another: they share the table.
        QSet<QString> leadingColumns;
        for (const EntityDescription* member : table->root->selfAndDescendants())
            for (const QStringList& compound : member->compoundIndexes())
                if (!compound.isEmpty())
                    leadingColumns.insert(compound.first());
        for (const EntityDescription* member : table->root->selfAndDescendants()) {
            // An inherited attribute shows up in every descendant; comparing its entity lists the
            // index once, for the member that declares it.
            for (const AttributeDescription* a : member->attributes())
                if (a->indexed && a->entity == member)
                    indexes.append({a->deferred ? table->extName : table->name, {a->name}});
            for (const RelationshipDescription* r : member->relationships())
                if (!r->toMany && r->entity == member && !leadingColumns.contains(r->name))
                    indexes.append({table->name, {r->name}});
            // Compound indexes are made on the main table, so they can only name columns that are
            // not deferred.
            for (const QStringList& compound : member->compoundIndexes())
                indexes.append({table->name, compound});
        }
        for (const auto& [indexTable, columns] : std::as_const(indexes)) {
            // The name is built from the table and its columns, so columns a and b of table T give
            // Z_T_a_b. An index is recognised by that name alone, and one listed twice is found to
            // exist the second time.
            const QString indexName =
                QStringLiteral("Z_%1_%2").arg(indexTable, columns.join(QLatin1Char('_')));
            SqliteStatement q =
                m_db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"));
            q.bindText(1, indexName);
            const bool exists = q.next();
            // Ends the query on the schema before the schema is changed below.
            q = SqliteStatement();
            if (exists)
                continue;
            QStringList quotedColumns;
            for (const QString& c : columns)
                quotedColumns << quoted(c);
            if (!m_db.execute(
                    QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                        .arg(quoted(indexName), quoted(indexTable), quotedColumns.join(QStringLiteral(", "))),
                    error) ||
                !record(QStringLiteral("index %1 added").arg(indexName), error))
                return false;
        }
        if (!migrateSearchIndex(table.get(), error))
            return false;
        // Keys are never reused, so a URI of a deleted object never names a later one.
        qint64 maxKey = metadata(QStringLiteral("pk:") + table->name).toLongLong();
        // Rows may reach beyond the recorded key or, after deletions, stay below it, so the larger
        // of the two counts. With 40 recorded and 37 as the highest row, the next key is 41. An
        // empty table gives NULL, which reads as 0.
        SqliteStatement q = m_db.prepare(QStringLiteral("SELECT MAX(pk) FROM %1").arg(quoted(table->name)));
        if (q.next())
            maxKey = std::max(maxKey, q.int64(0));
        table->maxKey = maxKey;
    }
    return transaction.commit(error);
}

// Keeps, rebuilds or creates the table's search index within migrate's transaction. It only
// prepares the index: the texts are added later, in batches, by indexSearchTexts.
bool PersistentStore::migrateSearchIndex(Table* table, Error* error) {
    if (table->searchName.isEmpty())
        return true;
    // Under this key the store records the highest object key whose texts are indexed; rows above
    // it still wait.
    const QString progressKey = QStringLiteral("search:") + table->name;
    QStringList existing;
    {
        SqliteStatement q = m_db.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        q.bindText(1, table->searchName);
        while (q.next())
            existing << q.text(0);
    }
    // The same columns in the same order mean that the index is still usable, so work resumes
    // after the recorded key. One row above it is enough to mark the table as pending.
    if (existing == table->searchColumns) {
        table->searchIndexedUpTo = metadata(progressKey).toLongLong();
        SqliteStatement q =
            m_db.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE pk > ? LIMIT 1").arg(quoted(table->name)));
        q.bindInt64(1, table->searchIndexedUpTo);
        table->searchPending = q.next();
        return true;
    }
    // With other columns the index is made anew, because it keeps no texts of its own from which
    // another set of columns could be filled.
    if (!existing.isEmpty() &&
        (!m_db.execute(QStringLiteral("DROP TABLE %1").arg(quoted(table->searchName)), error) ||
         !record(QStringLiteral("search index %1 dropped").arg(table->searchName), error)))
        return false;
    QStringList columns;
    for (const QString& c : std::as_const(table->searchColumns))
        columns << quoted(c);
    // The texts are folded before they are indexed, so the tokenizer must not change them again;
    // "detail=column" keeps which column holds a trigram but not where, a fraction of the size.
    if (!m_db.execute(QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, content='', detail='column', "
                                     "tokenize='trigram case_sensitive 1')")
                          .arg(quoted(table->searchName), columns.join(QStringLiteral(", "))))) {
        // An SQLite without FTS5: searches compare every row instead.
        table->searchName.clear();
        // Counts as success, so the store still opens. The emptied name makes the other search
        // methods skip this table.
        return true;
    }
    // The rows already stored are indexed after opening, as new ones are.
    table->searchIndexedUpTo = 0;
    // Set even for a table without rows; the first batch then finds nothing and clears it.
    table->searchPending = true;
    // Written in the transaction that creates the index, so a new index and its starting point
    // appear in the file together.
    return setMetadata(progressKey, 0, error) &&
           record(QStringLiteral("search index %1 added").arg(table->searchName), error);
}

// Tells whether another call of indexSearchTexts has work to do; the two are meant to be used as a
// loop.
bool PersistentStore::hasUnindexedSearchTexts() const {
    for (const auto& table : m_tables)
        if (!table->searchName.isEmpty() && table->searchPending)
            return true;
    return false;
}

// Indexes up to the given number of rows of the first pending table, then returns, so each call
// holds the write lock only briefly. It opens its own transaction and must not be called inside
// another. The number should be positive. With 250 rows and batches of 100, the third call indexes
// 50 and clears the table's pending mark.
bool PersistentStore::indexSearchTexts(int rows, Error* error) {
    for (const auto& table : m_tables) {
        if (table->searchName.isEmpty() || !table->searchPending)
            continue;
        Transaction transaction(m_db);
        if (!transaction.begin(error))
            return false;
        // The keys are gathered first, so the read has ended before the index is written.
        QList<qint64> keys;
        {
            SqliteStatement q = m_db.prepare(
                QStringLiteral("SELECT pk FROM %1 WHERE pk > ? ORDER BY pk LIMIT ?").arg(quoted(table->name)),
                error);
            q.bindInt64(1, table->searchIndexedUpTo);
            q.bindInt64(2, rows);
            while (q.next())
                keys << q.int64(0);
            if (q.hasError())
                return false;
        }
        // An empty batch leaves the mark where it was.
        const qint64 upTo = keys.isEmpty() ? table->searchIndexedUpTo : keys.last();
        for (qint64 pk : std::as_const(keys))
            if (!updateSearchIndex(table.get(), pk, true)) {
                if (error)
                    *error = m_db.lastError(QStringLiteral("indexing search texts"));
                return false;
            }
        // The mark is saved together with the index entries. Were they apart, an interruption
        // could leave rows indexed twice or passed over.
        if (!setMetadata(QStringLiteral("search:") + table->name, upTo, error) || !transaction.commit(error))
            return false;
        // The copy in memory follows only once the commit has succeeded; after a failure it still
        // matches the file, and the same rows are tried again.
        table->searchIndexedUpTo = upTo;
        // A full batch may have left rows behind, so the table stays pending. If exactly none
        // remain, one more call finds an empty batch and clears it.
        table->searchPending = keys.size() >= rows;
        return true;
    }
    return true;
}

// Adds or removes one object's texts, which it reads from the stored rows and not from the object.
// So an addition has to come after the row is written, and a removal before it is changed or
// deleted: the index keeps no texts, and removal has to repeat exactly what was indexed.
bool PersistentStore::updateSearchIndex(const Table* table, qint64 pk, bool add) {
    if (table->searchName.isEmpty())
        return true;
    // The cache is shared with writeObject, and the last number keeps the kinds of statement
    // apart: 0 and 1 for updates, 2 and 3 for inserts, 4 for this read, 5 and 6 for adding to and
    // removing from the index.
    const UpdateKey readKey{table->root, 0, 4};
    QString readSql = m_updateSql.value(readKey);
    if (readSql.isEmpty()) {
        QStringList columns;
        for (const QString& c : table->searchColumns)
            columns << (table->mainColumns.contains(c) ? QStringLiteral("t0.") : QStringLiteral("x.")) +
                           quoted(c);
        readSql = QStringLiteral("SELECT %1 FROM %2 t0")
                      .arg(columns.join(QStringLiteral(", ")), quoted(table->name));
        // A left join still returns the object when it has no side row; its deferred texts are
        // then NULL.
        if (!table->extName.isEmpty())
            readSql += QStringLiteral(" LEFT JOIN %1 x ON x.pk = t0.pk").arg(quoted(table->extName));
        readSql += QStringLiteral(" WHERE t0.pk = ?");
        m_updateSql.insert(readKey, readSql);
    }
    const UpdateKey writeKey{table->root, 0, add ? 5 : 6};
    QString writeSql = m_updateSql.value(writeKey);
    if (writeSql.isEmpty()) {
        QStringList columns{QStringLiteral("rowid")};
        QStringList marks{QStringLiteral("?")};
        for (const QString& c : table->searchColumns) {
            columns << quoted(c);
            marks << QStringLiteral("?");
        }
        // FTS5 takes a removal as an insert whose first column is named after the table and holds
        // the word 'delete'. That word is written into the SQL, so the row id is parameter 1 in
        // both forms.
        if (!add) {
            columns.prepend(quoted(table->searchName));
            marks.prepend(QStringLiteral("'delete'"));
        }
        writeSql =
            QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                .arg(quoted(table->searchName), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        m_updateSql.insert(writeKey, writeSql);
    }
    SqliteStatement read = m_db.prepare(readSql);
    read.bindInt64(1, pk);
    if (!read.next())
        return !read.hasError(); // no such row: nothing indexed
    SqliteStatement write = m_db.prepare(writeSql);
    // The object's key serves as row id, so a match in the index leads straight to the row.
    write.bindInt64(1, pk);
    // Text i goes to parameter i + 2, as parameter 1 is the key. Changing how the texts are folded
    // would make removals differ from what existing entries were built with, so the indexes would
    // have to be rebuilt.
    for (int i = 0; i < table->searchColumns.size(); ++i) {
        if (read.isNull(i))
            write.bindNull(i + 2);
        else
            write.bindText(i + 2,
                           ValueComparison::fold(read.text(i), ValueComparison::CaseInsensitive |
                                                                   ValueComparison::DiacriticInsensitive));
    }
    // Ends the read before the write runs; the texts have been bound by now.
    read = SqliteStatement();
    return write.exec();
}

int PersistentStore::tableNumber(const EntityDescription* entity) const {
    const Table* table = m_tableByRoot.value(entity->root());
    return table ? table->number : 0;
}

// An unknown entity gets a shared empty layout, whose table storedEntity checks for null. The
// reference points into the map and holds until the layouts are built again.
const PersistentStore::Layout& PersistentStore::layout(const EntityDescription* entity) const {
    static const Layout none;
    auto it = m_layouts.constFind(entity);
    return it == m_layouts.cend() ? none : *it;
}

// Hands out keys from memory without touching the file; the next save records the highest one. The
// entity's root must have a table in this store. All entities of a hierarchy draw from the same
// counter, so a key is unique within the table.
qint64 PersistentStore::allocatePrimaryKey(const EntityDescription* entity) {
    Table* table = m_tableByRoot.value(entity->root());
    table->keysAllocated = true;
    return ++table->maxKey;
}

// Accepts only a URI with this store's identifier, an entity of the model and a positive key:
// "p12" gives key 12, while "p0" or a number too large for 64 bits gives an empty ID. The row is
// not looked up, so the ID may name an object that no longer exists.
ObjectID PersistentStore::managedObjectIDForURIRepresentation(const QString& uri) const {
    static const QRegularExpression pattern(
        QStringLiteral("^x-brimlet-object://([0-9A-Fa-f-]+)/([A-Za-z0-9_]+)/p([0-9]+)$"));
    const QRegularExpressionMatch match = pattern.match(uri);
    if (!match.hasMatch() || match.captured(1).compare(m_uuid, Qt::CaseInsensitive) != 0)
        return {};
    const EntityDescription* entity = m_model->entity(match.captured(2));
    bool ok = false;
    const qint64 pk = match.captured(3).toLongLong(&ok);
    if (!entity || !ok || pk <= 0)
        return {};
    return ObjectID(this, entity, pk);
}

// QUrl turns the host part, here the store's identifier, into lower case, while the store keeps it
// in upper case; the comparison therefore ignores case.
ObjectID PersistentStore::managedObjectIDForURIRepresentation(const QUrl& uri) const {
    return managedObjectIDForURIRepresentation(uri.toString(QUrl::FullyEncoded));
}

// The reverse of what columnType lays down. NULL becomes an empty value for every type, so an
// unset number stays distinct from 0 and an unset text from an empty one.
QVariant storedAttributeValue(const SqliteStatement& row, int column, AttributeType type) {
    if (row.isNull(column))
        return {};
    switch (type) {
    case AttributeType::String:
        return row.text(column);
    case AttributeType::Boolean:
        return row.int64(column) != 0;
    case AttributeType::Int32:
        return qint32(row.int64(column));
    case AttributeType::Int64:
        return qint64(row.int64(column));
    case AttributeType::Double:
        return row.real(column);
    case AttributeType::Date:
        // Multiplying the seconds can land just beside a whole millisecond: 1000.9999 is rounded
        // to 1001, where cutting off would lose one. The result is in UTC.
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(row.real(column) * 1000.0)), Qt::UTC);
    case AttributeType::Binary:
        return row.blob(column);
    }
    return {};
}

QVariant PersistentStore::readValue(const SqliteStatement& row, int column, int attributeType) const {
    return storedAttributeValue(row, column, static_cast<AttributeType>(attributeType));
}

// Fills the main values and to-one targets from a row that holds the table's select list from
// firstColumn on, so a joined query can carry several objects. Deferred attributes are not
// touched; loadDeferred brings those. The resolver turns a key into an object and is given the
// relationship's declared destination, while the stored row may belong to a descendant of it.
void PersistentStore::fillFromRow(
    ManagedObject* object, const SqliteStatement& row, int firstColumn,
    const std::function<ManagedObject*(const EntityDescription*, qint64)>& resolve) {
    const Layout& l = layout(object->m_entity);
    object->allocateValues();
    const auto& attributes = object->m_entity->attributes();
    for (size_t i = 0; i < attributes.size(); ++i) {
        const int column = l.attributeMain[i];
        // The 2 skips the key and the entity code: with firstColumn 0, main column 3 is read at
        // position 5.
        if (column >= 0)
            object->m_attributes[i] = readValue(row, firstColumn + 2 + column, int(attributes[i]->type));
    }
    const auto& relationships = object->m_entity->relationships();
    for (size_t i = 0; i < relationships.size(); ++i) {
        const int column = l.relationshipColumn[i];
        if (column < 0)
            continue;
        const int c = firstColumn + 2 + column;
        // NULL means no target, and the resolver is not asked.
        object->m_relationships[i].one =
            row.isNull(c) ? nullptr : resolve(relationships[i]->destination, row.int64(c));
    }
}

// Returns false without changing the object when its row is not found.
bool PersistentStore::loadObject(
    ManagedObject* object, const std::function<ManagedObject*(const EntityDescription*, qint64)>& resolve) {
    const Layout& l = layout(object->m_entity);
    SqliteStatement q = m_db.prepare(QStringLiteral("SELECT %1 FROM %2 t0 WHERE t0.pk = ?")
                                         .arg(l.table->selectList, quoted(l.table->name)));
    q.bindInt64(1, object->m_pk);
    if (!q.next())
        return false;
    fillFromRow(object, q, 0, resolve);
    return true;
}

// Takes the deferred values the object has not read yet from a side-table row, or empties them
// when there is no row. `position` gives each side-table column's place in the row (-1: not
// read); without it the row is the whole side row, key first.
void PersistentStore::fillDeferred(ManagedObject* object, const SqliteStatement* row,
                                   const std::vector<int>* position) {
    const Layout& l = layout(object->m_entity);
    const auto& attributes = object->m_entity->attributes();
    for (size_t i = 0; i < attributes.size(); ++i) {
        const int column = l.attributeExt[i];
        // Bit i stands for attribute i. A value whose bit is already set is kept, so a late read
        // cannot overwrite what the object holds.
        if (column < 0 || (object->m_deferredLoaded & (quint64(1) << i)))
            continue;
        const int at = position ? (*position)[size_t(column)] : 1 + column;
        if (at < 0)
            continue;
        // Without a row the value is emptied but still marked as loaded, so the object does not
        // ask the store for it again.
        object->m_attributes[i] = row ? readValue(*row, at, int(attributes[i]->type)) : QVariant();
        object->m_deferredLoaded |= quint64(1) << i;
    }
}

// False means that no side row was found; the deferred values are then empty and count as loaded.
// An entity whose table has no side table has nothing to load, which is a success.
bool PersistentStore::loadDeferred(ManagedObject* object) {
    const Layout& l = layout(object->m_entity);
    if (l.table->extName.isEmpty())
        return true;
    SqliteStatement q =
        m_db.prepare(QStringLiteral("SELECT * FROM %1 WHERE pk = ?").arg(quoted(l.table->extName)));
    q.bindInt64(1, object->m_pk);
    const bool found = q.next();
    fillDeferred(object, found ? &q : nullptr, nullptr);
    return found;
}

// Loads for many objects at once; an empty list of keys asks for all deferred attributes.
void PersistentStore::loadDeferred(const QList<ManagedObject*>& objects, const QStringList& keys) {
    // One query per side table, the keys passed as one JSON array (one cached statement whatever
    // their number).
    QHash<const Table*, QHash<qint64, ManagedObject*>> byTable;
    for (ManagedObject* object : objects) {
        const Layout& l = layout(object->m_entity);
        if (!l.table->extName.isEmpty())
            byTable[l.table].insert(object->m_pk, object);
    }
    for (auto it = byTable.begin(); it != byTable.end(); ++it) {
        const Table* table = it.key();
        QHash<qint64, ManagedObject*>& pending = it.value();
        // With side columns a, b and c and only c wanted, the positions become -1, -1, 1: the
        // query selects the key at 0 and c at 1. Attributes marked -1 stay unloaded.
        std::vector<int> position(size_t(table->extColumns.size()), -1);
        QStringList columns;
        for (qsizetype c = 0; c < table->extColumns.size(); ++c) {
            if (!keys.isEmpty() && !keys.contains(table->extColumns[c]))
                continue;
            position[size_t(c)] = int(columns.size()) + 1;
            columns << quoted(table->extColumns[c]);
        }
        // None of the wanted keys is a deferred attribute of this hierarchy, so its objects are
        // left as they are.
        if (columns.isEmpty())
            continue;
        SqliteJsonList primaryKeys;
        for (auto k = pending.cbegin(); k != pending.cend(); ++k)
            primaryKeys.append(k.key());
        SqliteStatement q =
            m_db.prepare(QStringLiteral("SELECT pk, %1 FROM %2 WHERE pk IN (SELECT value FROM json_each(?))")
                             .arg(columns.join(QLatin1String(", ")), quoted(table->extName)));
        q.bindText(1, primaryKeys.text());
        while (q.next())
            if (ManagedObject* object = pending.take(q.int64(0)))
                fillDeferred(object, &q, &position);
        // Each row found took its object out of the map, so those left have no side row and get
        // empty values.
        for (ManagedObject* object : std::as_const(pending))
            fillDeferred(object, nullptr, &position);
    }
}

// Tells for each object whether its stored text equals the one at the same place in texts, without
// loading anything into the objects. Both lists must be equally long, and the result follows their
// order.
QList<StoredText> PersistentStore::compareDeferredTexts(const QList<ManagedObject*>& objects,
                                                        const QString& key, const QStringList& texts) {
    QList<StoredText> result(objects.size(), StoredText::Missing);
    // One query per side table; an object without a side row (or a NULL there) stores nothing.
    QHash<const Table*, QHash<qint64, qsizetype>> byTable;
    // The place in the list is kept with each key, because rows come back in whatever order SQLite
    // reads them.
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const Layout& l = layout(objects[i]->m_entity);
        if (!l.table->extName.isEmpty())
            byTable[l.table].insert(objects[i]->m_pk, i);
    }
    for (auto it = byTable.cbegin(); it != byTable.cend(); ++it) {
        const Table* table = it.key();
        if (!table->extColumns.contains(key))
            continue;
        SqliteJsonList primaryKeys;
        for (auto k = it->cbegin(); k != it->cend(); ++k)
            primaryKeys.append(k.key());
        SqliteStatement q =
            m_db.prepare(QStringLiteral("SELECT pk, %1 FROM %2 WHERE pk IN (SELECT value FROM json_each(?))")
                             .arg(quoted(key), quoted(table->extName)));
        q.bindText(1, primaryKeys.text());
        while (q.next()) {
            const qsizetype i = it->value(q.int64(0), -1);
            if (i < 0 || q.isNull(1))
                continue;
            const QString& text = texts.at(i);
            // Compares with the row's UTF-8 bytes directly, so a long text need not be converted
            // to a QString first.
            result[i] =
                QtPrivate::equalStrings(QStringView(text), q.utf8(1)) ? StoredText::Same : StoredText::Other;
        }
    }
    return result;
}

// Answers the entity the row was stored as, which may be a descendant of the one asked about,
// since they share a table. Null means no such row, or a code the model has no entity for.
const EntityDescription* PersistentStore::storedEntity(const EntityDescription* entity, qint64 pk) {
    const Layout& l = layout(entity);
    if (!l.table)
        return nullptr;
    SqliteStatement q =
        m_db.prepare(QStringLiteral("SELECT Z_ENT FROM %1 WHERE pk = ?").arg(quoted(l.table->name)));
    q.bindInt64(1, pk);
    if (!q.next())
        return nullptr;
    return m_entityByCode.value(int(q.int64(0)));
}

// Writes one object inside save's transaction. On failure it returns false, and save fills in an
// error if prepare left none.
bool PersistentStore::writeObject(ManagedObject* object, bool insert, Error* error) {
    const Layout& l = layout(object->m_entity);
    const Table* table = l.table;
    const auto& attributes = object->m_entity->attributes();
    const auto& relationships = object->m_entity->relationships();
    const int attributeCount = int(attributes.size());
    // A relationship is stored as the target's key. The target must have its key by now, but its
    // row may be written later, because foreign keys are not enforced.
    auto valueOfRelationship = [&](size_t i) {
        ManagedObject* target = object->m_relationships[i].one;
        return target ? QVariant(target->m_pk) : QVariant();
    };

    if (insert) {
        // The main row, then the side row of the deferred values. The statements are cached with
        // the updates' (under an empty column set, which no update has).
        for (int pass = 0; pass < 2; ++pass) {
            const bool side = pass == 1;
            if (side && table->extName.isEmpty())
                break;
            const UpdateKey key{object->m_entity, 0, 2 + pass};
            QString sql = m_updateSql.value(key);
            if (sql.isEmpty()) {
                QStringList columns{QStringLiteral("pk")};
                if (!side)
                    columns << QStringLiteral("Z_ENT");
                // On the main pass this picks the attributes with a main column, on the side pass
                // the others. The binding below repeats the same conditions in the same order;
                // change one and the values land in the wrong columns.
                for (int i = 0; i < attributeCount; ++i)
                    if ((l.attributeMain[size_t(i)] >= 0) != side)
                        columns << quoted(attributes[size_t(i)]->name);
                if (!side)
                    for (size_t i = 0; i < relationships.size(); ++i)
                        if (l.relationshipColumn[i] >= 0)
                            columns << quoted(relationships[i]->name);
                QStringList marks;
                for (qsizetype i = 0; i < columns.size(); ++i)
                    marks << QStringLiteral("?");
                sql = QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                          .arg(quoted(side ? table->extName : table->name), columns.join(QLatin1Char(',')),
                               marks.join(QLatin1Char(',')));
                m_updateSql.insert(key, sql);
            }
            SqliteStatement q = m_db.prepare(sql, error);
            int column = 1;
            q.bind(column++, QVariant(object->m_pk));
            if (!side)
                q.bind(column++, QVariant(l.code));
            for (int i = 0; i < attributeCount; ++i)
                if ((l.attributeMain[size_t(i)] >= 0) != side)
                    q.bind(column++, object->m_attributes[i]);
            if (!side)
                for (size_t i = 0; i < relationships.size(); ++i)
                    if (l.relationshipColumn[i] >= 0)
                        q.bind(column++, valueOfRelationship(i));
            if (!q.exec())
                return false;
        }
        return true;
    }

    // An update writes only the changed columns; statements are cached per set of columns.
    quint64 mainMask = 0, extMask = 0;
    // Changed bits number the attributes first and the relationships after them: with five
    // attributes, bit 6 is the second relationship. A changed to-many sets neither mask, as it has
    // no column in this row.
    for (int bit = 0; bit < 64; ++bit) {
        if (!(object->m_changed & (quint64(1) << bit)))
            continue;
        if (bit < attributeCount) {
            if (l.attributeMain[size_t(bit)] >= 0)
                mainMask |= quint64(1) << bit;
            else
                extMask |= quint64(1) << bit;
        } else if (bit - attributeCount < int(relationships.size()) &&
                   l.relationshipColumn[size_t(bit - attributeCount)] >= 0) {
            mainMask |= quint64(1) << bit;
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        const quint64 mask = pass == 0 ? mainMask : extMask;
        // Nothing changed in this table. If both masks are empty, no statement runs and the update
        // still succeeds.
        if (!mask)
            continue;
        // The SQL depends only on the entity, the set of columns and the table, so objects with
        // the same changes share a statement.
        const UpdateKey key{object->m_entity, mask, pass};
        QString sql = m_updateSql.value(key);
        if (sql.isEmpty()) {
            QStringList sets;
            // Columns are listed by rising bit, and the values are bound in that same order.
            for (int bit = 0; bit < 64; ++bit)
                if (mask & (quint64(1) << bit))
                    sets << quoted(bit < attributeCount ? attributes[size_t(bit)]->name
                                                        : relationships[size_t(bit - attributeCount)]->name) +
                                QStringLiteral(" = ?");
            sql = QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?")
                      .arg(quoted(pass == 0 ? table->name : table->extName), sets.join(QStringLiteral(", ")));
            m_updateSql.insert(key, sql);
        }
        SqliteStatement q = m_db.prepare(sql, error);
        int i = 1;
        for (int bit = 0; bit < 64; ++bit) {
            if (!(mask & (quint64(1) << bit)))
                continue;
            q.bind(i++, bit < attributeCount ? object->m_attributes[bit]
                                             : valueOfRelationship(size_t(bit - attributeCount)));
        }
        // After the loop i is one past the last column, which is the parameter of the key.
        q.bindInt64(i, object->m_pk);
        if (!q.exec())
            return false;
    }
    return true;
}

// Writes all the changes or none: each failing return rolls back through the Transaction. The
// objects' changed bits must still be set, since updates are built from them, and they are not
// cleared here.
bool PersistentStore::save(const QList<ManagedObject*>& inserted, const QList<ManagedObject*>& updated,
                           const QList<ManagedObject*>& deleted, Error* error) {
    Error failure;
    auto fail = [&](const QString& what) {
        // An error reported by the failed call is kept; otherwise the connection's last one is
        // taken. That happens before the rollback, which runs only when save returns and could
        // replace it.
        if (failure.isNull())
            failure = m_db.lastError(what);
        if (error)
            *error = failure;
        return false;
    };
    Transaction transaction(m_db);
    if (!transaction.begin(&failure))
        return fail(QStringLiteral("starting the save"));
    // Only rows already in the search index need it changed; later ones are indexed as they are.
    auto indexed = [](const Layout& l, const ManagedObject* o) {
        // With keys indexed up to 50, an object with key 40 has its entry changed along with its
        // row, while key 51 is left to indexSearchTexts.
        return l.searchableMask && o->m_pk <= l.table->searchIndexedUpTo;
    };
    bool pending = false;
    for (ManagedObject* o : inserted) {
        // A key below the indexed one (an object inserted elsewhere first, an undone deletion) is
        // indexed now.
        const Layout& l = layout(o->m_entity);
        // The row is written first because updateSearchIndex reads the texts from it.
        if (!writeObject(o, true, &failure) || (indexed(l, o) && !updateSearchIndex(l.table, o->m_pk, true)))
            return fail(QStringLiteral("inserting a %1").arg(o->m_entity->name()));
        pending = pending || (l.searchableMask && !indexed(l, o));
    }
    for (ManagedObject* o : updated) {
        const Layout& l = layout(o->m_entity);
        // An update that leaves the searchable texts alone does not touch the index.
        const bool searched = (o->m_changed & l.searchableMask) && indexed(l, o);
        // The old texts are removed while the row still holds them, then the row is written, then
        // the new texts are added. In any other order the index would be given the wrong texts.
        if ((searched && !updateSearchIndex(l.table, o->m_pk, false)) || !writeObject(o, false, &failure) ||
            (searched && !updateSearchIndex(l.table, o->m_pk, true)))
            return fail(QStringLiteral("updating a %1").arg(o->m_entity->name()));
    }
    for (ManagedObject* o : deleted) {
        const Table* table = layout(o->m_entity).table;
        // Done before the rows go, as the texts to remove are read from them.
        if (indexed(layout(o->m_entity), o) && !updateSearchIndex(table, o->m_pk, false))
            return fail(QStringLiteral("deleting a %1").arg(o->m_entity->name()));
        for (const QString& name : {table->name, table->extName}) {
            if (name.isEmpty())
                continue;
            SqliteStatement q =
                m_db.prepare(QStringLiteral("DELETE FROM %1 WHERE pk = ?").arg(quoted(name)), &failure);
            q.bindInt64(1, o->m_pk);
            if (!q.exec())
                return fail(QStringLiteral("deleting a %1").arg(o->m_entity->name()));
        }
    }
    // Recording the highest key, and not just relying on the rows, keeps a key retired even when
    // its object was deleted before it was ever saved.
    for (const auto& table : m_tables)
        if (table->keysAllocated &&
            !setMetadata(QStringLiteral("pk:") + table->name, table->maxKey, &failure))
            return fail(QStringLiteral("recording keys"));
    if (!transaction.commit(&failure))
        return fail(QStringLiteral("committing the save"));
    // The pending marks are set only after the commit, so a failed save does not announce rows
    // that are not there. A table whose new rows were all indexed already may be marked too; that
    // costs one empty batch.
    if (pending)
        for (ManagedObject* o : inserted)
            if (Table* table = m_tableByRoot.value(o->m_entity->root());
                table && !table->searchName.isEmpty())
                table->searchPending = true;
    return true;
}
