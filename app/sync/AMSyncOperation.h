#pragma once

#include "AMSyncChangeLog.h"
#include "Error.h"
#include "HVHTTPOperation.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AMSyncable;
class ManagedObject;

// One sync run of one object class against the sync service, on a worker thread: uploads the
// device's changes, fetches and applies the service's changes and deletions, and records the run
// in the change log. A first run (no last sync) uploads pending changes, then everything there
// is; a later run sends only the log's entries.
//
// The blocks that touch stored objects, the error block and the end-of-run bookkeeping run on the
// main thread while the worker waits; the finish block runs on the worker. A run reports a change
// only when it succeeded. A failed run leaves the log, the tokens and the last sync as they were.
// Values the service sends for an object changed on this device since the run read the log are
// not applied: the local change goes up next run.
class AMSyncOperation : public HVHTTPOperation {
    Q_OBJECT
public:
    using ReturnAllObjectsBlock = std::function<QList<ManagedObject*>()>;
    using ObjectWithUIDBlock = std::function<ManagedObject*(const QString& uid, bool create)>;
    using RemoveObjectWithUIDBlock = std::function<void(const QString& uid)>;
    using DidEncounterErrorBlock = std::function<void(int level, const Error& error)>;
    using DidFinishBlock = std::function<void(bool changed)>;
    using FlushLocalChangesBlock = std::function<void()>;
    using PrefetchBlock = std::function<void(const QStringList& uids)>;
    using ReturnObjectsPageBlock = std::function<QList<ManagedObject*>(const QString& after, int limit)>;

    // Records per data.json request.
    static constexpr int kBatchSize = 50;
    // Objects read per turn of the main thread when the run reads all of them.
    static constexpr int kSnapshotPage = 1000;
    // The largest answer a request takes in (bytes): the uid list of a very large library is a few
    // megabytes; a service sending more is broken or hostile and would fill memory.
    static constexpr quint64 kAnswerSizeLimit = 64 * 1048576;

    AMSyncOperation(const QString& objectClass, std::shared_ptr<AMSyncChangeLog> changeLog,
                    const AMSyncable& syncable);
    ~AMSyncOperation() override;

    QString objectClass() const { return m_objectClass; }
    std::shared_ptr<AMSyncChangeLog> changeLog() const { return m_changeLog; }
    // The service's address: scheme, host and port ("https://sync.example"); the collection is
    // "<service>/sync/<objectClass>".
    QString serviceURL() const { return m_serviceURL; }
    void setServiceURL(const QString& url) { m_serviceURL = url; }
    bool allowsCellularAccess() const { return m_allowsCellularAccess; }
    void setAllowsCellularAccess(bool allows) { m_allowsCellularAccess = allows; }
    // Seconds without transfer before a request fails; 0: 30 for uploads, 60 for fetches.
    void setRequestTimeout(double seconds) { m_requestTimeout = seconds; }

    void setReturnAllObjectsBlock(ReturnAllObjectsBlock block) { m_returnAllObjects = std::move(block); }
    // When set, all objects are read through it a page at a time (AMSyncable::syncableObjectsAfter)
    // instead of in one go, so that a large library does not hold the main thread.
    void setReturnObjectsPageBlock(ReturnObjectsPageBlock block) { m_returnObjectsPage = std::move(block); }
    void setObjectWithUID(ObjectWithUIDBlock block) { m_objectWithUID = std::move(block); }
    void setRemoveObjectWithUID(RemoveObjectWithUIDBlock block) { m_removeObjectWithUID = std::move(block); }
    void setDidEncounterError(DidEncounterErrorBlock block) { m_didEncounterError = std::move(block); }
    void setDidFinishBlock(DidFinishBlock block) { m_didFinish = std::move(block); }
    // Runs on the main thread before the service's values are applied, so that local changes not
    // yet announced reach the change log first.
    void setFlushLocalChangesBlock(FlushLocalChangesBlock block) { m_flushLocalChanges = std::move(block); }
    // Runs on the main thread with the uids of each batch of records before they are applied, so
    // that their objects can be looked up in one go.
    void setPrefetchBlock(PrefetchBlock block) { m_prefetch = std::move(block); }
    // Runs on the main thread after each batch of records has been applied.
    void setDidApplyBatchBlock(std::function<void()> block) { m_didApplyBatch = std::move(block); }

    // The highest log row the run read (valid once the run has read the log).
    qint64 readMark() const { return m_readMark; }

protected:
    void main() override;

private:
    QString baseURL() const;
    struct Tokens {
        QString existing;
        QString deleted;
        bool hasExisting = false;
        bool hasDeleted = false;
    };

    void handleError(const Error& error, int level);
    bool determineHasObjectsAvailable(bool* available);
    bool postObjects(const QList<QJsonObject>& objects);
    bool deleteObjects(const QList<QJsonObject>& objects);
    bool send(const QByteArray& method, const QList<QJsonObject>& objects);
    bool getObjectsHadChanges(bool* changed, bool incremental, Tokens* tokens);
    void progressiveSync();
    void initialSync();
    // The local changes so far, after the handler's flush (asked of the main thread).
    AMSyncChangeLog::Pending pendingLocalChanges();
    // Sends the posts and then the deletions; on a failure logs it and ends the run as failed.
    bool sendOrCancel(const QList<QJsonObject>& posts, const QList<QJsonObject>& deletes);
    // Logs why the run stops ("error <what>, canceling sync.") and ends it as failed.
    void cancel(const QString& what);

    // Main thread.
    QList<QJsonObject> snapshot();
    QList<QJsonObject> recordsFor(const QList<ManagedObject*>& objects) const;
    // Worker thread: the snapshot, a page per turn of the main thread when pages are offered.
    QList<QJsonObject> takeSnapshot();
    bool applyRecords(const QJsonArray& records);
    bool applyDeletions(const QJsonArray& uids);
    void finishRun(const Tokens& tokens);
    void finish(bool changed);
    // GET with the query; false after reporting a failed request.
    bool get(const QString& resource, const QList<QPair<QString, QString>>& query, QByteArray* body,
             HVHTTPResponse* response);
    double timeoutFor(double standard) const { return m_requestTimeout > 0 ? m_requestTimeout : standard; }

    QString m_objectClass;
    std::shared_ptr<AMSyncChangeLog> m_changeLog;
    const AMSyncable& m_syncable;
    QString m_serviceURL;
    bool m_allowsCellularAccess = true;
    double m_requestTimeout = 0;
    qint64 m_readMark = 0;
    ReturnAllObjectsBlock m_returnAllObjects;
    ReturnObjectsPageBlock m_returnObjectsPage;
    ObjectWithUIDBlock m_objectWithUID;
    RemoveObjectWithUIDBlock m_removeObjectWithUID;
    DidEncounterErrorBlock m_didEncounterError;
    DidFinishBlock m_didFinish;
    FlushLocalChangesBlock m_flushLocalChanges;
    PrefetchBlock m_prefetch;
    std::function<void()> m_didApplyBatch;
};
