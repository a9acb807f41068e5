#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class ManagedObject;
class SqliteDatabase;

// The outbox and bookkeeping of one synced class: an SQLite file ("episode.changelog" and so on)
// with the pending uploads ("post") and deletions ("delete") by sync identifier, the session
// identifier, the sync tokens and the time of the last successful run.
//
// Tables: Properties (key text, value text) and Log (id INTEGER PRIMARY KEY AUTOINCREMENT,
// method TEXT NOT NULL, modified DATE, uid TEXT NOT NULL, object BLOB), one row per uid.
// Every write gives its uid's row a new id, so a run can clear exactly the rows it read and keep
// what was logged while it was on the network.
//
// Safe from any thread: the one connection is used by one caller at a time.
class AMSyncChangeLog {
public:
    static const QString ModelVersionKey;             // "ModelVersion"
    static const QString LastSyncedKey;               // "LastSynced"
    static const QString SessionIdKey;                // "SessionId"
    static const QString LastGetExistingSyncTokenKey; // "LastGetExistingSyncToken"
    static const QString LastGetDeletedSyncTokenKey;  // "LastGetDeletedSyncToken"
    static const QString AccountIdKey;                // "AccountId"

    // Opens (creating when missing) and migrates the file.
    explicit AMSyncChangeLog(const QString& path);
    ~AMSyncChangeLog();
    AMSyncChangeLog(const AMSyncChangeLog&) = delete;
    AMSyncChangeLog& operator=(const AMSyncChangeLog&) = delete;

    QString path() const { return m_path; }
    bool isOpen() const;

    // Null when there is none.
    QString metadataForKey(const QString& key) const;
    // A null value removes the key.
    void setMetadata(const QString& value, const QString& key);

    // Invalid when there was no successful run: the next run is then an initial one.
    QDateTime lastSynced() const;
    void setLastSynced(const QDateTime& date);
    QString sessionId() const;

    // The account the log's tokens and entries belong to. A log of another account starts
    // afresh: entries, tokens and last run are dropped and a new session begins (the next run is
    // an initial one, which uploads everything there is). Returns true when it started afresh.
    bool bindToAccount(const QString& accountUuid);

    // Records an upload of the object's syncable values, or its deletion; `modified` invalid
    // means now. The last write of a uid replaces its earlier row.
    void logAddedOrUpdatedObject(const ManagedObject* object, const QDateTime& modified);
    void logDeletedObject(const ManagedObject* object, const QDateTime& modified);
    void logPost(const QString& uid, const QJsonObject& values, const QDateTime& modified);
    void logDelete(const QString& uid, const QDateTime& modified);
    // One transaction around many writes.
    void beginLogging();
    void endLogging();

    // Sync records, oldest change first: {"modified": whole seconds, "uid", values...}.
    QList<QJsonObject> objectsToPost() const;
    // {"modified", "uid"}, oldest first.
    QList<QJsonObject> objectsToDelete() const;
    bool hasEntries() const;

    // What a run reads: both lists and the highest row id among them (0 when empty).
    struct Pending {
        QList<QJsonObject> posts;
        QList<QJsonObject> deletes;
        qint64 lastRowId = 0;
    };
    Pending pendingChanges() const;
    // The highest row id so far (0 when the log is empty).
    qint64 lastRowId() const;
    // The uids of rows written after the given row id: changes made while a run was out.
    QSet<QString> uidsLoggedAfter(qint64 rowId) const;

    // Empties the log (the metadata stays).
    void clear();
    // Removes the rows up to the id; later ones stay for the next run.
    void clearThrough(qint64 rowId);

private:
    void inDatabase(const std::function<void(SqliteDatabase&)>& block) const;
    void create();
    void migrate();
    void writeRow(const QString& uid, const QString& method, const QDateTime& modified,
                  const QByteArray* object);
    QList<QJsonObject> rows(const QString& method, qint64 throughId, qint64* maxId) const;

    QString m_path;
    mutable QRecursiveMutex m_mutex; // one caller of the connection (and of the two values) at a time
    std::unique_ptr<SqliteDatabase> m_db;
    QDateTime m_lastSynced;
    QString m_sessionId;
};
