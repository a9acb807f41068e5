#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <memory>

class SqliteDatabase;

// The durable outbox of payment events ("episodeEvent.log"): JSON objects kept across launches
// until the service has taken them. Any thread may call it; calls are serialised.
class BRCloudEventLog {
public:
    struct Entry {
        qint64 id = 0;
        QVariant object;
    };

    explicit BRCloudEventLog(const QString& path);
    ~BRCloudEventLog();

    const QString& path() const { return m_path; }

    // Appends the object as compact JSON with the time; false when it is no JSON or the file failed.
    bool logDictionary(const QVariant& object);
    // Every entry whose text decodes, oldest first.
    QList<Entry> loggedEntries();
    QVariantList loggedObjects();
    // Removes the entries the service took; entries recorded since stay.
    void removeEntries(const QList<qint64>& ids);
    // Removes every entry; the schema stays.
    void clear();

    QString metadataForKey(const QString& key);
    void setMetadata(const QString& value, const QString& key);

private:
    void create();
    void migrate();

    QString m_path;
    QMutex m_mutex;
    std::unique_ptr<SqliteDatabase> m_db;
};
