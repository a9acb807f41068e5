#pragma once

#include "Error.h"
#include "ObjectID.h"
#include "Url.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class AMSyncChangeLog;
class AMSyncOperation;
class AMSyncable;
class BRCloudManager;
class BRManagedObjectContext;
class CDFeed;
class ManagedObject;
class ManagedObjectContext;
class OperationQueue;
class PlaybackDownloads;
struct ObjectsChange;

// The account a run syncs with: the uuid and access token sent as Basic credentials.
struct BRSyncCredentials {
    QString uuid;
    QString accessToken;
};

// What the sync driver asks of each synced class.
class BRSyncHandler {
public:
    virtual ~BRSyncHandler() = default;

    // True when the change log holds anything to upload or delete.
    virtual bool hasLocalChanges() const = 0;
    // Drops the change log and removes its file; the handler records nothing afterwards.
    virtual void deleteChangeLog() = 0;
    // The next run is an initial one; pending entries and tokens stay.
    virtual void resetChangeLog() = 0;
    // Builds one run and adds it to the queue (main thread). The callback, when given, is called
    // on the main thread when the run reads every object of the class.
    virtual void syncWithAccount(const BRSyncCredentials& account, OperationQueue* queue,
                                 std::function<void()> accessedAllObjectsCallback) = 0;
    // "brimlet-v4.episode", "brimlet-v4.feed" or "brimlet-v4.bookmark".
    virtual QString objectClassIdentifier() const = 0;
};

// What the handlers ask of the rest of the application: the standard environment answers from the
// shared managers, tests from stand-ins.
class BRSyncServices {
public:
    virtual ~BRSyncServices() = default;
    // The time recorded with a local change: the server's clock.
    virtual QDateTime currentServerDate() const = 0;
    // Errors of the runs (level 0: the request failed, 1: the answer was not acceptable). Called
    // on the run's thread.
    virtual void handleSyncError(int level, const Error& error) = 0;
    // Saves the main context to the store after a run.
    virtual void saveMainContext() = 0;
    // Subscribes a feed that another device subscribed; the completion runs on the main thread.
    // A completion that is dropped without being called counts as a cancelled subscription.
    virtual void subscribeFeedWithURL(const Url& url, qint64 options,
                                      std::function<void(CDFeed* feed, const Error& error)> completion) = 0;
    virtual bool urlIsBrimletCloudURL(const Url& url) const = 0;
};

// What the handlers work with. The driver fills it from the shared managers (standard()); tests
// give their own store, service and stand-ins.
struct BRSyncEnvironment {
    // The store's main context: its changes are recorded, runs save into it.
    ManagedObjectContext* mainContext = nullptr;
    // Where the change logs live.
    QString documentsPath;
    // The sync service's address (SyncSettings::syncServiceURL).
    QString serviceURL;
    // Passed to the runs' uploads (SyncSettings::syncingOverCellular).
    bool allowsCellularAccess = false;
    // Seconds without transfer before a sync request fails; 0: the protocol's own.
    double requestTimeout = 0;
    // Removes the download of an episode marked played by another device (may be null).
    PlaybackDownloads* downloads = nullptr;
    // The rest of the application. Without it the time recorded is now, the main context saves
    // itself, errors go unreported and no feed is subscribed after a sync.
    std::shared_ptr<BRSyncServices> services;
    // How long the end of a feed run waits for the subscriptions it started.
    double subscriptionWaitSeconds = 120.0;

    // The shared store manager's context and documents folder, the subscription manager, the
    // cloud manager's clock and error handling, the service address and cellular switch from the
    // user defaults.
    static BRSyncEnvironment standard(BRCloudManager* cloud);
};

// The common part of the three handlers: records the main context's local changes in the change
// log and builds the runs. Changes the sync itself brings in (origin "sync") are never recorded.
class BRSyncHandlerBase : public QObject, public BRSyncHandler {
    Q_OBJECT
public:
    ~BRSyncHandlerBase() override;

    bool hasLocalChanges() const override;
    void deleteChangeLog() override;
    void resetChangeLog() override;
    void syncWithAccount(const BRSyncCredentials& account, OperationQueue* queue,
                         std::function<void()> accessedAllObjectsCallback) override;
    QString objectClassIdentifier() const override { return m_identifier; }

    std::shared_ptr<AMSyncChangeLog> changeLog() const { return m_changeLog; }
    QString changeLogURL() const;
    const BRSyncEnvironment& environment() const { return m_environment; }

    void managedObjectContextObjectsDidChangeNotification(const ObjectsChange& change);

protected:
    BRSyncHandlerBase(const QString& identifier, const QString& fileName, const AMSyncable& syncable,
                      BRSyncEnvironment environment, QObject* parent);

    // One run's state: its child context (origin "sync") and, for an initial episode run, the
    // episodes of that context by objectHash.
    struct Run {
        std::shared_ptr<BRManagedObjectContext> child;
        QHash<QString, ManagedObject*> objectIndex;
        // Every object of the class is in the index (a first run), or at least those of these uids.
        bool indexComplete = false;
        QSet<QString> lookedUp;
        // A first run saves as it goes (see didApplyBatch); what it saved so far.
        bool initial = false;
        QList<ObjectID> savedIDs;
    };

    // How many changed objects a first run gathers before it saves them.
    static constexpr int kInitialRunSaveThreshold = 500;

    // What one inserted or updated object of the class records: post, delete or nothing.
    enum class Record { Nothing, Post, Delete };
    virtual Record recordForInsertedObject(const ManagedObject* object) const;
    virtual Record recordForUpdatedObject(const ManagedObject* object,
                                          const QSet<QString>& changedKeys) const;

    // Hooks of a run, on the main thread.
    virtual void prepareRun(const std::shared_ptr<Run>& run, bool initial);
    virtual ManagedObject* objectWithUID(const std::shared_ptr<Run>& run, const QString& uid, bool create);
    virtual void removeObjectWithUID(const std::shared_ptr<Run>& run, const QString& uid);
    // The uids of a batch of records about to be applied.
    virtual void prefetch(const std::shared_ptr<Run>& run, const QStringList& uids);
    // After each batch of records (main thread). A first run, which may bring the whole library,
    // saves every kInitialRunSaveThreshold changed objects so that no one save holds the main
    // thread for long; it fetches everything again if it fails, so nothing is lost by that.
    void didApplyBatch(const std::shared_ptr<Run>& run, AMSyncOperation* operation);
    // After a run that changed local objects, on the main thread. Returns what the run's worker
    // thread must still wait for before the sync queue moves on (or nothing).
    virtual std::function<void()> runDidChangeObjects(const std::shared_ptr<Run>& run,
                                                      AMSyncOperation* operation) = 0;

    // Commits the run's changes into the main context and saves it (main thread). Objects changed
    // on this device while the run was out keep the local change.
    void saveRunResults(const std::shared_ptr<Run>& run, AMSyncOperation* operation);

    const AMSyncable& m_syncable;
    BRSyncEnvironment m_environment;

private:
    QDateTime currentServerDate() const;
    void saveMainContext();

    QString m_identifier;
    QString m_fileName;
    std::shared_ptr<AMSyncChangeLog> m_changeLog;
};

class BRSyncEpisodeHandler : public BRSyncHandlerBase {
    Q_OBJECT
public:
    explicit BRSyncEpisodeHandler(BRSyncEnvironment environment, QObject* parent = nullptr);

protected:
    Record recordForUpdatedObject(const ManagedObject* object,
                                  const QSet<QString>& changedKeys) const override;
    void prepareRun(const std::shared_ptr<Run>& run, bool initial) override;
    ManagedObject* objectWithUID(const std::shared_ptr<Run>& run, const QString& uid, bool create) override;
    void removeObjectWithUID(const std::shared_ptr<Run>& run, const QString& uid) override;
    void prefetch(const std::shared_ptr<Run>& run, const QStringList& uids) override;
    std::function<void()> runDidChangeObjects(const std::shared_ptr<Run>& run,
                                              AMSyncOperation* operation) override;
};

class BRSyncFeedHandler : public BRSyncHandlerBase {
    Q_OBJECT
public:
    // Subscription options for feeds subscribed elsewhere: episodes keep their state, the feed
    // keeps its place.
    static constexpr qint64 kSubscribeOptions = 6;

    explicit BRSyncFeedHandler(BRSyncEnvironment environment, QObject* parent = nullptr);

protected:
    Record recordForUpdatedObject(const ManagedObject* object,
                                  const QSet<QString>& changedKeys) const override;
    std::function<void()> runDidChangeObjects(const std::shared_ptr<Run>& run,
                                              AMSyncOperation* operation) override;
};

class BRSyncBookmarkHandler : public BRSyncHandlerBase {
    Q_OBJECT
public:
    explicit BRSyncBookmarkHandler(BRSyncEnvironment environment, QObject* parent = nullptr);

protected:
    Record recordForInsertedObject(const ManagedObject* object) const override;
    std::function<void()> runDidChangeObjects(const std::shared_ptr<Run>& run,
                                              AMSyncOperation* operation) override;
};
