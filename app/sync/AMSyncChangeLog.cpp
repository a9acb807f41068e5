/*
 * Records local changes in an SQLite file until a sync run has dealt with them, together with the
 * sync's own bookkeeping. The Log table holds one row per uid, a post or a delete, and Properties
 * holds values such as the session id and sync tokens. A run can take pendingChanges() and later
 * pass its lastRowId to clearThrough(), which removes just what that snapshot covered. Statements
 * run through inDatabase(), and several methods hold m_mutex while calling others that take it
 * again, so it has to be recursive.
 */
#include "AMSyncChangeLog.h"

#include "AMSyncable.h"
#include "CDBase.h"
#include "ServicesLogging.h"
#include "SqliteDatabase.h"
#include "SyncLogging.h"

#include <QJsonDocument>
#include <QMutexLocker>

#include <cmath>
#include <limits>

const QString AMSyncChangeLog::ModelVersionKey = QStringLiteral("ModelVersion");
const QString AMSyncChangeLog::LastSyncedKey = QStringLiteral("LastSynced");
const QString AMSyncChangeLog::SessionIdKey = QStringLiteral("SessionId");
const QString AMSyncChangeLog::LastGetExistingSyncTokenKey = QStringLiteral("LastGetExistingSyncToken");
const QString AMSyncChangeLog::LastGetDeletedSyncTokenKey = QStringLiteral("LastGetDeletedSyncToken");
const QString AMSyncChangeLog::AccountIdKey = QStringLiteral("AccountId");

namespace {

// Keeps the milliseconds as a fraction, 1500 ms becoming 1.5; an invalid date stands for now.
double secondsOf(const QDateTime& date) {
    const QDateTime when = date.isValid() ? date : QDateTime::currentDateTimeUtc();
    return double(when.toMSecsSinceEpoch()) / 1000.0;
}

QString newSessionId() {
    return CDBase::newUUIDString();
}

} // namespace

AMSyncChangeLog::AMSyncChangeLog(const QString& path)
    : m_path(path), m_db(std::make_unique<SqliteDatabase>()) {
    Error error;
    // A failed open leaves a usable object without storage: inDatabase() skips its blocks,
    // metadata reads as null and the session id lasts only as long as the object.
    if (!m_db->open(path, true, &error))
        qCWarning(lcApplication) << "could not open change log:" << error.localizedDescription();
    // Every local change is one small write on the main thread: keep each one cheap.
    inDatabase([](SqliteDatabase& db) {
        db.execute(QStringLiteral("PRAGMA journal_mode=WAL"));
        // In WAL mode NORMAL does not sync the file at each commit; a power cut may lose the
        // latest commits but leaves the database consistent.
        db.execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
    });
    create();
    migrate();
    const QString last = metadataForKey(LastSyncedKey);
    bool ok = false;
    const qint64 seconds = last.toLongLong(&ok);
    if (ok && seconds > 0)
        m_lastSynced = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    m_sessionId = metadataForKey(SessionIdKey);
    if (m_sessionId.isEmpty()) {
        m_sessionId = newSessionId();
        setMetadata(m_sessionId, SessionIdKey);
    }
}

AMSyncChangeLog::~AMSyncChangeLog() {
    QMutexLocker lock(&m_mutex);
    m_db->close();
}

bool AMSyncChangeLog::isOpen() const {
    QMutexLocker lock(&m_mutex);
    return m_db->isOpen();
}

// The gate to the connection for statements: it serialises threads and drops the block without
// notice when the database is not open, so callers preset the result they return in that case.
void AMSyncChangeLog::inDatabase(const std::function<void(SqliteDatabase&)>& block) const {
    QMutexLocker lock(&m_mutex);
    if (m_db->isOpen())
        block(*m_db);
}

void AMSyncChangeLog::create() {
    inDatabase([](SqliteDatabase& db) {
        SqliteStatement exists = db.prepare(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='Properties'"));
        if (exists.next())
            return;
        exists = SqliteStatement();
        db.execute(QStringLiteral("BEGIN"));
        db.execute(QStringLiteral("CREATE TABLE Properties (key text, value text)"));
        SqliteStatement insert =
            db.prepare(QStringLiteral("INSERT INTO Properties (key, value) VALUES (?,?)"));
        insert.bindText(1, ModelVersionKey);
        // Version 0 marks a file without the Log table. If the program ends before migrate(), the
        // next start finds this row and goes on from there.
        insert.bindText(2, QStringLiteral("0"));
        insert.exec();
        insert = SqliteStatement();
        db.execute(QStringLiteral("COMMIT"));
    });
}

void AMSyncChangeLog::migrate() {
    inDatabase([](SqliteDatabase& db) {
        qint64 version = 0;
        {
            SqliteStatement read =
                db.prepare(QStringLiteral("SELECT value FROM Properties WHERE key='ModelVersion'"));
            if (read.next())
                version = read.text(0).toLongLong();
        }
        if (version >= 2)
            return;
        db.execute(QStringLiteral("BEGIN"));
        // A missing or unreadable version counts as 0 and creates the table; version 1 skips that
        // and just moves to 2. One transaction covers both steps, so the number does not run ahead
        // of the schema.
        if (version <= 0) {
            // AUTOINCREMENT keeps a deleted id from being given out again. Otherwise replacing the
            // newest row, id 7, could yield 7 once more, and clearThrough(7) would delete a change
            // the run has not seen.
            db.execute(
                QStringLiteral("CREATE TABLE Log (id INTEGER PRIMARY KEY AUTOINCREMENT, method TEXT NOT "
                               "NULL, modified DATE, uid TEXT NOT NULL, object BLOB)"));
            db.execute(QStringLiteral("CREATE INDEX LogMethods ON Log(method)"));
            db.execute(QStringLiteral("CREATE INDEX LogUIDs ON Log(uid)"));
        }
        {
            SqliteStatement update =
                db.prepare(QStringLiteral("UPDATE Properties SET value=? WHERE key='ModelVersion'"));
            update.bindText(1, QString::number(2));
            update.exec();
        }
        db.execute(QStringLiteral("COMMIT"));
    });
}

QString AMSyncChangeLog::metadataForKey(const QString& key) const {
    QString value;
    if (key.isEmpty())
        return value;
    inDatabase([&](SqliteDatabase& db) {
        SqliteStatement read = db.prepare(QStringLiteral("SELECT value FROM Properties WHERE key=?"));
        read.bindText(1, key);
        if (read.next() && !read.isNull(0))
            value = read.text(0);
    });
    return value;
}

void AMSyncChangeLog::setMetadata(const QString& value, const QString& key) {
    if (key.isEmpty())
        return;
    // Held from the lookup to the write: Properties has no unique key, so two threads that both
    // found nothing would insert the key twice.
    QMutexLocker lock(&m_mutex);
    const bool exists = !metadataForKey(key).isNull();
    inDatabase([&](SqliteDatabase& db) {
        SqliteStatement write;
        if (value.isNull()) {
            write = db.prepare(QStringLiteral("DELETE FROM Properties WHERE key=?"));
            write.bindText(1, key);
        } else if (exists) {
            write = db.prepare(QStringLiteral("UPDATE Properties SET value=? WHERE key=?"));
            write.bindText(1, value);
            write.bindText(2, key);
        } else {
            write = db.prepare(QStringLiteral("INSERT INTO Properties (key, value) VALUES (?,?)"));
            write.bindText(1, key);
            write.bindText(2, value);
        }
        write.exec();
    });
}

QDateTime AMSyncChangeLog::lastSynced() const {
    QMutexLocker lock(&m_mutex);
    return m_lastSynced;
}

void AMSyncChangeLog::setLastSynced(const QDateTime& date) {
    QMutexLocker lock(&m_mutex);
    if (date == m_lastSynced && date.isValid() == m_lastSynced.isValid())
        return;
    m_lastSynced = date;
    // Whole seconds are stored: 12:00:05.700 stays so in memory but is 12:00:05 after the next
    // start.
    setMetadata(date.isValid() ? QString::number(date.toSecsSinceEpoch()) : QString(), LastSyncedKey);
}

QString AMSyncChangeLog::sessionId() const {
    QMutexLocker lock(&m_mutex);
    return m_sessionId;
}

// Returns true only when the log belonged to another account and was reset; an empty uuid changes
// nothing.
bool AMSyncChangeLog::bindToAccount(const QString& accountUuid) {
    if (accountUuid.isEmpty())
        return false;
    QMutexLocker lock(&m_mutex);
    const QString stored = metadataForKey(AccountIdKey);
    if (stored == accountUuid)
        return false;
    if (stored.isEmpty()) {
        // A log from before accounts were recorded: it can only be the current account's.
        setMetadata(accountUuid, AccountIdKey);
        return false;
    }
    clear();
    setMetadata(QString(), LastGetExistingSyncTokenKey);
    setMetadata(QString(), LastGetDeletedSyncTokenKey);
    setLastSynced(QDateTime());
    m_sessionId = newSessionId();
    setMetadata(m_sessionId, SessionIdKey);
    // Written last: if the program stops during the reset, the old account is still recorded and
    // the next call repeats it.
    setMetadata(accountUuid, AccountIdKey);
    return true;
}

void AMSyncChangeLog::writeRow(const QString& uid, const QString& method, const QDateTime& modified,
                               const QByteArray* object) {
    inDatabase([&](SqliteDatabase& db) {
        // Delete and insert rather than update: the row's new id tells a run that it changed
        // after the run read the log.
        db.execute(QStringLiteral("SAVEPOINT logwrite"));
        {
            // Whatever was logged for the uid goes, post or delete, so the last change wins: a
            // post followed by a delete leaves just the delete.
            SqliteStatement remove = db.prepare(QStringLiteral("DELETE FROM Log WHERE uid=?"));
            remove.bindText(1, uid);
            remove.exec();
        }
        {
            SqliteStatement insert = db.prepare(
                QStringLiteral("INSERT INTO Log (method, modified, uid, object) VALUES (?,?,?,?)"));
            insert.bindText(1, method);
            insert.bindDouble(2, secondsOf(modified));
            insert.bindText(3, uid);
            if (object)
                insert.bind(4, *object);
            else
                insert.bindNull(4);
            insert.exec();
        }
        db.execute(QStringLiteral("RELEASE logwrite"));
    });
}

void AMSyncChangeLog::logPost(const QString& uid, const QJsonObject& values, const QDateTime& modified) {
    const QByteArray json = QJsonDocument(values).toJson(QJsonDocument::Compact);
    writeRow(uid, QStringLiteral("post"), modified, &json);
}

void AMSyncChangeLog::logDelete(const QString& uid, const QDateTime& modified) {
    writeRow(uid, QStringLiteral("delete"), modified, nullptr);
}

void AMSyncChangeLog::logAddedOrUpdatedObject(const ManagedObject* object, const QDateTime& modified) {
    const AMSyncable* syncable = AMSyncable::forObject(object);
    if (!syncable)
        return;
    logPost(syncable->syncID(object), syncable->syncableValues(object), modified);
}

void AMSyncChangeLog::logDeletedObject(const ManagedObject* object, const QDateTime& modified) {
    const AMSyncable* syncable = AMSyncable::forObject(object);
    if (!syncable)
        return;
    logDelete(syncable->syncID(object), modified);
}

// Groups many writes into one commit. Each call needs its endLogging(), and pairs cannot nest.
void AMSyncChangeLog::beginLogging() {
    inDatabase([](SqliteDatabase& db) { db.execute(QStringLiteral("BEGIN")); });
}

void AMSyncChangeLog::endLogging() {
    inDatabase([](SqliteDatabase& db) { db.execute(QStringLiteral("COMMIT")); });
}

// Lists the oldest change first. throughId caps the ids, so rows written after the caller took its
// lastRowId() stay out.
QList<QJsonObject> AMSyncChangeLog::rows(const QString& method, qint64 throughId, qint64* maxId) const {
    QList<QJsonObject> list;
    inDatabase([&](SqliteDatabase& db) {
        SqliteStatement read = db.prepare(QStringLiteral(
            "SELECT modified, uid, object, id FROM Log WHERE method=? AND id<=? ORDER BY modified"));
        read.bindText(1, method);
        read.bindInt64(2, throughId);
        while (read.next()) {
            QJsonObject record;
            // A row whose object text is missing or does not parse posts only uid and time.
            if (!read.isNull(2)) {
                const QJsonDocument document = QJsonDocument::fromJson(read.blob(2));
                if (document.isObject())
                    record = document.object();
            }
            // Inserted after the parsed object, so the log's time and uid replace equal keys in
            // it. The time is rounded down to whole seconds: 1.5 becomes 1.
            record.insert(QStringLiteral("modified"), qint64(std::floor(read.real(0))));
            record.insert(QStringLiteral("uid"), read.text(1));
            list << record;
            if (maxId)
                *maxId = std::max(*maxId, read.int64(3));
        }
    });
    return list;
}

QList<QJsonObject> AMSyncChangeLog::objectsToPost() const {
    return rows(QStringLiteral("post"), std::numeric_limits<qint64>::max(), nullptr);
}

QList<QJsonObject> AMSyncChangeLog::objectsToDelete() const {
    QList<QJsonObject> list = rows(QStringLiteral("delete"), std::numeric_limits<qint64>::max(), nullptr);
    for (QJsonObject& record : list)
        record = QJsonObject{{QStringLiteral("modified"), record.value(QStringLiteral("modified"))},
                             {QStringLiteral("uid"), record.value(QStringLiteral("uid"))}};
    return list;
}

AMSyncChangeLog::Pending AMSyncChangeLog::pendingChanges() const {
    // One lock over the three reads keeps a write from slipping in between, so lastRowId and both
    // lists describe the same state.
    QMutexLocker lock(&m_mutex);
    Pending pending;
    // With rows 5, 6 and 7 this is 7. If the uid of row 6 changes during the run, it moves to row
    // 8: clearThrough(7) spares it and uidsLoggedAfter(7) names it.
    pending.lastRowId = lastRowId();
    pending.posts = rows(QStringLiteral("post"), pending.lastRowId, nullptr);
    pending.deletes = rows(QStringLiteral("delete"), pending.lastRowId, nullptr);
    for (QJsonObject& record : pending.deletes)
        record = QJsonObject{{QStringLiteral("modified"), record.value(QStringLiteral("modified"))},
                             {QStringLiteral("uid"), record.value(QStringLiteral("uid"))}};
    return pending;
}

qint64 AMSyncChangeLog::lastRowId() const {
    qint64 id = 0;
    inDatabase([&](SqliteDatabase& db) {
        SqliteStatement read = db.prepare(QStringLiteral("SELECT MAX(id) FROM Log"));
        // MAX over an empty table gives NULL, so the result stays 0, below the ids SQLite assigns
        // here.
        if (read.next() && !read.isNull(0))
            id = read.int64(0);
    });
    return id;
}

bool AMSyncChangeLog::hasEntries() const {
    bool any = false;
    inDatabase([&](SqliteDatabase& db) {
        SqliteStatement read = db.prepare(QStringLiteral("SELECT 1 FROM Log LIMIT 1"));
        any = read.next();
    });
    return any;
}

// The strict comparison complements the inclusive one in clearThrough(): for the same id, a row
// falls on exactly one side.
QSet<QString> AMSyncChangeLog::uidsLoggedAfter(qint64 rowId) const {
    QSet<QString> uids;
    inDatabase([&](SqliteDatabase& db) {
        SqliteStatement read = db.prepare(QStringLiteral("SELECT uid FROM Log WHERE id>?"));
        read.bindInt64(1, rowId);
        while (read.next())
            uids.insert(read.text(0));
    });
    return uids;
}

// Removes the rows but not SQLite's AUTOINCREMENT counter, so ids handed out earlier stay below
// new ones.
void AMSyncChangeLog::clear() {
    inDatabase([](SqliteDatabase& db) { db.execute(QStringLiteral("DELETE FROM Log")); });
}

void AMSyncChangeLog::clearThrough(qint64 rowId) {
    inDatabase([&](SqliteDatabase& db) {
        SqliteStatement remove = db.prepare(QStringLiteral("DELETE FROM Log WHERE id<=?"));
        remove.bindInt64(1, rowId);
        remove.exec();
    });
}
