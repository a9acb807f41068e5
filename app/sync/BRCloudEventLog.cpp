/*
 * Keeps events and small key-value metadata in an SQLite file with two tables, Log and Properties.
 * The constructor opens the file, creates Properties if it is absent and then brings the schema up
 * to kModelVersion. If opening fails, the object remains with a closed database: logDictionary
 * returns false and the readers return nothing. A consumer reads entries with their ids and later
 * removes exactly those ids.
 */
#include "BRCloudEventLog.h"

#include "SqliteDatabase.h"
#include "SyncLogging.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {
constexpr int kModelVersion = 1;
}

BRCloudEventLog::BRCloudEventLog(const QString& path)
    : m_path(path), m_db(std::make_unique<SqliteDatabase>()) {
    QMutexLocker lock(&m_mutex);
    Error error;
    if (!m_db->open(path, true, &error)) {
        qCCritical(lcSync).noquote() << "cannot open the event log:" << error.toString();
        return;
    }
    // Order matters: migrate reads the ModelVersion row that create writes.
    create();
    migrate();
}

BRCloudEventLog::~BRCloudEventLog() = default;

void BRCloudEventLog::create() {
    SqliteStatement exists = m_db->prepare(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='Properties'"));
    if (exists.next())
        return;
    // One transaction, so a crash cannot leave the table without its version row. Version 0 then
    // makes migrate create the Log table.
    m_db->execute(QStringLiteral("BEGIN"));
    m_db->execute(QStringLiteral("CREATE TABLE Properties (key text, value text)"));
    SqliteStatement insert =
        m_db->prepare(QStringLiteral("INSERT INTO Properties (key, value) VALUES (?,?)"));
    insert.bindText(1, QStringLiteral("ModelVersion"));
    insert.bindText(2, QStringLiteral("0"));
    insert.exec();
    m_db->execute(QStringLiteral("COMMIT"));
}

void BRCloudEventLog::migrate() {
    qint64 version = 0;
    {
        SqliteStatement read =
            m_db->prepare(QStringLiteral("SELECT value FROM Properties WHERE key='ModelVersion'"));
        if (read.next())
            version = read.text(0).toLongLong();
    }
    if (version == kModelVersion)
        return;
    m_db->execute(QStringLiteral("BEGIN"));
    // Steps run by stored version: a new file goes from 0 to 1 here, and the next launch returns
    // above.
    if (version <= 0) {
        m_db->execute(QStringLiteral(
            "CREATE TABLE Log (id INTEGER PRIMARY KEY AUTOINCREMENT, modified DATE, object BLOB)"));
        SqliteStatement update =
            m_db->prepare(QStringLiteral("UPDATE Properties SET value=? WHERE key='ModelVersion'"));
        update.bindText(1, QString::number(kModelVersion));
        update.exec();
    }
    m_db->execute(QStringLiteral("COMMIT"));
}

bool BRCloudEventLog::logDictionary(const QVariant& object) {
    const QJsonDocument json = QJsonDocument::fromVariant(object);
    // Only maps and lists become a document; a bare string or number is refused here, before the
    // lock and the file are touched.
    if (json.isNull()) {
        qCCritical(lcSync) << "error serializing changed object: not a JSON object";
        return false;
    }
    QMutexLocker lock(&m_mutex);
    if (!m_db->isOpen())
        return false;
    SqliteStatement insert = m_db->prepare(QStringLiteral("INSERT INTO Log (modified, object) VALUES (?,?)"));
    // Seconds with a fraction: 1500 ms is stored as 1.5.
    insert.bindDouble(1, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    insert.bind(2, json.toJson(QJsonDocument::Compact));
    return insert.exec();
}

QList<BRCloudEventLog::Entry> BRCloudEventLog::loggedEntries() {
    QList<Entry> entries;
    QMutexLocker lock(&m_mutex);
    if (!m_db->isOpen())
        return entries;
    // Recorded order: the time, then the row number for events of the same instant.
    SqliteStatement select =
        m_db->prepare(QStringLiteral("SELECT id, object FROM Log ORDER BY modified, id"));
    while (select.next()) {
        // Result columns count from 0 and bound parameters from 1, so 1 is the object here. A row
        // that does not decode is skipped but stays in the table.
        const QJsonDocument json = QJsonDocument::fromJson(select.blob(1));
        if (json.isNull())
            continue;
        entries.append(Entry{select.int64(0), json.toVariant()});
    }
    return entries;
}

QVariantList BRCloudEventLog::loggedObjects() {
    QVariantList objects;
    for (const Entry& entry : loggedEntries())
        objects.append(entry.object);
    return objects;
}

void BRCloudEventLog::removeEntries(const QList<qint64>& ids) {
    QMutexLocker lock(&m_mutex);
    if (!m_db->isOpen() || ids.isEmpty())
        return;
    // One transaction for the whole list, so an interruption leaves either all of the ids removed
    // or none.
    m_db->execute(QStringLiteral("BEGIN"));
    for (qint64 id : ids) {
        SqliteStatement remove = m_db->prepare(QStringLiteral("DELETE FROM Log WHERE id=?"));
        remove.bindInt64(1, id);
        remove.exec();
    }
    m_db->execute(QStringLiteral("COMMIT"));
}

void BRCloudEventLog::clear() {
    QMutexLocker lock(&m_mutex);
    if (m_db->isOpen())
        m_db->execute(QStringLiteral("DELETE FROM Log"));
}

QString BRCloudEventLog::metadataForKey(const QString& key) {
    QMutexLocker lock(&m_mutex);
    if (key.isEmpty() || !m_db->isOpen())
        return {};
    SqliteStatement read = m_db->prepare(QStringLiteral("SELECT value FROM Properties WHERE key=?"));
    read.bindText(1, key);
    return read.next() ? read.text(0) : QString();
}

void BRCloudEventLog::setMetadata(const QString& value, const QString& key) {
    if (key.isEmpty() || value.isNull())
        return;
    // Must come before the lock: metadataForKey takes the same mutex, which is not recursive, and
    // would deadlock.
    const bool exists = !metadataForKey(key).isNull();
    QMutexLocker lock(&m_mutex);
    // Both statements take the value first and the key second, so the binds below fit either.
    SqliteStatement write =
        m_db->prepare(exists ? QStringLiteral("UPDATE Properties SET value=? WHERE key=?")
                             : QStringLiteral("INSERT INTO Properties (value, key) VALUES (?,?)"));
    write.bindText(1, value);
    write.bindText(2, key);
    write.exec();
}
