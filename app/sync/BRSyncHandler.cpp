/*
 * Records local changes in one change log per class and sets up the runs that exchange them with
 * the service. Change notifications of the main context become log entries; syncWithAccount()
 * queues an operation whose blocks find, create and remove objects in a child context. Results are
 * saved from the child to the main context and then to the store, with newer local changes kept.
 * The episode, feed and bookmark subclasses decide what is logged and what follows a run. A Run
 * object shared by the blocks holds the child context and the lookup caches.
 */
#include "BRSyncHandler.h"

#include "AMSyncChangeLog.h"
#include "AMSyncOperation.h"
#include "AMSyncable.h"
#include "BRCloudManager.h"
#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDSmartPlaylist.h"
#include "DatabaseManager.h"
#include "MainThread.h"
#include "OperationQueue.h"
#include "PlaybackDownloads.h"
#include "ServicesLogging.h"
#include "StoreSettings.h"
#include "SubscriptionManager.h"
#include "SyncLogging.h"
#include "SyncSettings.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>

#include <atomic>

namespace {

// A child context of the main context whose changes are announced as the sync's. It goes on the
// main thread, whichever thread lets go of it last.
std::shared_ptr<BRManagedObjectContext> makeChildContext(ManagedObjectContext* parent) {
    auto* child = new BRManagedObjectContext(parent);
    // The change handler below skips changes of this origin. Without the mark, what a run brings
    // in would be logged as a local change and sent up again.
    child->setChangeOrigin(ChangeOrigin::Sync);
    return std::shared_ptr<BRManagedObjectContext>(child,
                                                   [](BRManagedObjectContext* c) { c->deleteLater(); });
}

bool meets(const QSet<QString>& changedKeys, const QStringList& keys) {
    for (const QString& key : keys)
        if (changedKeys.contains(key))
            return true;
    return false;
}

} // namespace

// ---- environment ----

namespace {

// The handlers' view of the shared managers.
class BRSyncStandardServices : public BRSyncServices {
public:
    // The manager is not owned and is used without a check, so it must exist and outlive this
    // object.
    explicit BRSyncStandardServices(BRCloudManager* cloud) : m_cloud(cloud) {}

    QDateTime currentServerDate() const override { return m_cloud->currentServerDate(); }
    void handleSyncError(int level, const Error& error) override { m_cloud->handleSyncError(error, level); }
    void saveMainContext() override { DatabaseManager::sharedDatabaseManager()->saveAndSync(false); }
    void subscribeFeedWithURL(const Url& url, qint64 options,
                              std::function<void(CDFeed*, const Error&)> completion) override {
        SubscriptionManager::sharedSubscriptionManager()->subscribeFeedWithURL(url, options,
                                                                               std::move(completion));
    }
    bool urlIsBrimletCloudURL(const Url& url) const override {
        return SubscriptionManager::sharedSubscriptionManager()->urlIsBrimletCloudURL(url);
    }

private:
    BRCloudManager* m_cloud;
};

} // namespace

// The service URL and the cellular setting are read once, when the environment is made; a copy of
// the environment keeps those values even if the settings change later.
BRSyncEnvironment BRSyncEnvironment::standard(BRCloudManager* cloud) {
    BRSyncEnvironment environment;
    DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
    environment.mainContext = store->objectContext();
    environment.documentsPath = DatabaseManager::pathToDocuments();
    environment.serviceURL = SyncSettings::syncServiceURL();
    environment.allowsCellularAccess = SyncSettings::syncingOverCellular();
    environment.services = std::make_shared<BRSyncStandardServices>(cloud);
    return environment;
}

// ---- base ----

BRSyncHandlerBase::BRSyncHandlerBase(const QString& identifier, const QString& fileName,
                                     const AMSyncable& syncable, BRSyncEnvironment environment,
                                     QObject* parent)
    : QObject(parent), m_syncable(syncable), m_environment(std::move(environment)), m_identifier(identifier),
      m_fileName(fileName) {
    // The directory has to exist before the change log opens its file in it.
    QDir().mkpath(m_environment.documentsPath);
    m_changeLog = std::make_shared<AMSyncChangeLog>(changeLogURL());
    if (m_environment.mainContext)
        connect(m_environment.mainContext, &ManagedObjectContext::objectsDidChange, this,
                &BRSyncHandlerBase::managedObjectContextObjectsDidChangeNotification);
}

BRSyncHandlerBase::~BRSyncHandlerBase() = default;

// Without services the device's own clock in UTC stands in for the server's, so log entries still
// get a time.
QDateTime BRSyncHandlerBase::currentServerDate() const {
    return m_environment.services ? m_environment.services->currentServerDate()
                                  : QDateTime::currentDateTimeUtc();
}

// With services the save goes through the database manager; without them the main context is saved
// directly, and without either nothing happens.
void BRSyncHandlerBase::saveMainContext() {
    if (m_environment.services)
        m_environment.services->saveMainContext();
    else if (m_environment.mainContext)
        m_environment.mainContext->save();
}

QString BRSyncHandlerBase::changeLogURL() const {
    return QDir(m_environment.documentsPath).filePath(m_fileName);
}

// False once deleteChangeLog() has dropped the log, so a handler being switched off no longer
// reports changes.
bool BRSyncHandlerBase::hasLocalChanges() const {
    return m_changeLog && m_changeLog->hasEntries();
}

void BRSyncHandlerBase::deleteChangeLog() {
    // A run still holding the log keeps its connection until it ends; the file goes now.
    m_changeLog.reset();
    const QString path = changeLogURL();
    // These suffixes are SQLite's side files. They go together with the main file, since a
    // leftover journal or write-ahead log could be taken for part of a new database of the same
    // name.
    for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"),
                                path + QStringLiteral("-journal")}) {
        QFile f(file);
        if (f.exists() && !f.remove())
            qCWarning(lcApplication).noquote()
                << QStringLiteral("could not delete change log: %1").arg(f.errorString());
    }
}

// Removes only the time of the last sync; the logged entries are left in place. syncWithAccount()
// takes the invalid time as the sign of an initial run.
void BRSyncHandlerBase::resetChangeLog() {
    if (m_changeLog)
        m_changeLog->setLastSynced(QDateTime());
}

// A new object that still has default values holds nothing worth sending. It is logged later, when
// an update touches a synced property.
BRSyncHandlerBase::Record BRSyncHandlerBase::recordForInsertedObject(const ManagedObject* object) const {
    return m_syncable.hasDefaultValues(object) ? Record::Nothing : Record::Post;
}

BRSyncHandlerBase::Record BRSyncHandlerBase::recordForUpdatedObject(const ManagedObject*,
                                                                    const QSet<QString>& changedKeys) const {
    return meets(changedKeys, m_syncable.syncablePropertyKeys()) ? Record::Post : Record::Nothing;
}

void BRSyncHandlerBase::managedObjectContextObjectsDidChangeNotification(const ObjectsChange& change) {
    // What a run brings in is the service's state, not a change of this device.
    if (!m_changeLog || change.isFromSync())
        return;
    // Compares addresses, not contents: m_syncable must be the very object that
    // AMSyncable::forObject() returns for the class. Objects of other classes are left to their
    // own handlers.
    const auto ofClass = [&](const ManagedObject* o) { return AMSyncable::forObject(o) == &m_syncable; };
    QList<QPair<const ManagedObject*, Record>> records;
    for (const ManagedObject* object : change.inserted)
        if (ofClass(object))
            records << qMakePair(object, recordForInsertedObject(object));
    for (const ManagedObject* object : change.updated)
        if (ofClass(object))
            records << qMakePair(object, recordForUpdatedObject(object, change.changedKeysFor(object)));
    // A deletion is logged without asking a record function, even for an object that had default
    // values.
    for (const ManagedObject* object : change.deleted)
        if (ofClass(object))
            records << qMakePair(object, Record::Delete);
    if (records.isEmpty())
        return;
    // Taken once, so that the entries of one notification share the same time.
    const QDateTime now = currentServerDate();
    m_changeLog->beginLogging(); // one transaction for the whole notification
    for (const auto& [object, what] : std::as_const(records)) {
        if (what == Record::Post)
            m_changeLog->logAddedOrUpdatedObject(object, now);
        else if (what == Record::Delete)
            m_changeLog->logDeletedObject(object, now);
    }
    m_changeLog->endLogging();
}

void BRSyncHandlerBase::prepareRun(const std::shared_ptr<Run>&, bool) {}

void BRSyncHandlerBase::removeObjectWithUID(const std::shared_ptr<Run>& run, const QString& uid) {
    m_syncable.removeSyncableObjectWithSyncID(uid, run->child.get());
}

void BRSyncHandlerBase::prefetch(const std::shared_ptr<Run>&, const QStringList&) {}

// The base version looks up one object at a time in the run's child context. With create set, an
// object that is not stored is made there, so the main context sees it only after a save.
ManagedObject* BRSyncHandlerBase::objectWithUID(const std::shared_ptr<Run>& run, const QString& uid,
                                                bool create) {
    return m_syncable.syncableObjectWithSyncID(uid, create, run->child.get());
}

// Prepares a run and queues it; nothing is exchanged before the queue gets to it. The call does
// nothing without a log, a queue or a main context. The blocks set here are the operation's only
// way to the store, and they hold the Run, so its child context lives as long as the operation
// does.
void BRSyncHandlerBase::syncWithAccount(const BRSyncCredentials& account, OperationQueue* queue,
                                        std::function<void()> accessedAllObjectsCallback) {
    if (!m_changeLog || !queue || !m_environment.mainContext)
        return;
    // Tokens and entries of another account mean nothing to this one.
    m_changeLog->bindToAccount(account.uuid);

    auto run = std::make_shared<Run>();
    run->child = makeChildContext(m_environment.mainContext);
    // Read after bindToAccount(), so that the answer is for this account and not for the one the
    // log belonged to before.
    run->initial = !m_changeLog->lastSynced().isValid();
    prepareRun(run, run->initial);

    auto operation = std::make_shared<AMSyncOperation>(m_identifier, m_changeLog, m_syncable);
    operation->setServiceURL(m_environment.serviceURL);
    operation->setUsername(account.uuid);
    operation->setPassword(account.accessToken);
    operation->setAllowsCellularAccess(m_environment.allowsCellularAccess);
    operation->setRequestTimeout(m_environment.requestTimeout);

    // The machinery can be switched off while a run is queued or under way, which destroys the
    // handler. The blocks therefore check the weak pointer and, for lookups and removals, fall
    // back to the class's syncable.
    QPointer<BRSyncHandlerBase> weak = this;
    const AMSyncable* syncable = &m_syncable;
    operation->setReturnAllObjectsBlock([run, syncable, accessedAllObjectsCallback] {
        if (accessedAllObjectsCallback)
            accessedAllObjectsCallback();
        return syncable->allSyncableObjectsWithContext(run->child.get());
    });
    // Paged reading asks for objects many times, but the caller is told once: with three pages
    // only the first call runs the callback. The flag is shared so that copies of the block see
    // the same value.
    auto firstPage = std::make_shared<bool>(true);
    operation->setReturnObjectsPageBlock(
        [run, syncable, accessedAllObjectsCallback, firstPage](const QString& after, int limit) {
            if (*firstPage && accessedAllObjectsCallback)
                accessedAllObjectsCallback();
            *firstPage = false;
            return syncable->syncableObjectsAfter(run->child.get(), after, limit);
        });
    operation->setObjectWithUID([run, weak, syncable](const QString& uid, bool create) -> ManagedObject* {
        if (weak)
            return weak->objectWithUID(run, uid, create);
        return syncable->syncableObjectWithSyncID(uid, create, run->child.get());
    });
    operation->setRemoveObjectWithUID([run, weak, syncable](const QString& uid) {
        if (weak)
            weak->removeObjectWithUID(run, uid);
        else
            syncable->removeSyncableObjectWithSyncID(uid, run->child.get());
    });
    operation->setPrefetchBlock([run, weak](const QStringList& uids) {
        if (weak)
            weak->prefetch(run, uids);
    });
    // A plain pointer is enough, since the operation owns the block and is alive when it runs. A
    // shared pointer here would make the operation hold itself and never be freed.
    AMSyncOperation* self = operation.get();
    operation->setDidApplyBatchBlock([run, weak, self] {
        if (weak)
            weak->didApplyBatch(run, self);
    });
    const std::shared_ptr<BRSyncServices> services = m_environment.services;
    // Captures the services and not the handler, so errors are still reported when the handler is
    // already gone.
    operation->setDidEncounterError([services](int level, const Error& error) {
        if (services)
            services->handleSyncError(level, error);
    });
    QPointer<ManagedObjectContext> mainContext = m_environment.mainContext;
    // Pending changes of the main context become notifications and so log entries, which lets the
    // run see edits made just before it.
    operation->setFlushLocalChangesBlock([mainContext] {
        if (mainContext)
            mainContext->processPendingChanges();
    });
    AMSyncOperation* raw = operation.get();
    // Split in two: runDidChangeObjects() works on the main thread, and the function it may return
    // is called after that section has ended. Waiting inside it would block the main thread that
    // the awaited work may need.
    operation->setDidFinishBlock([run, weak, raw](bool changed) {
        if (!changed)
            return; // the child context goes with the run, unsaved
        std::function<void()> wait;
        runOnMainBlocking([&] {
            if (weak)
                wait = weak->runDidChangeObjects(run, raw);
        });
        if (wait)
            wait();
    });
    queue->addOperation(operation);
}

// Saves a long initial run in portions, so its changes don't pile up in the child context until
// the end. Other runs are saved once, when they finish. The test counts inserted and updated
// objects together, and a sum equal to the threshold already saves.
void BRSyncHandlerBase::didApplyBatch(const std::shared_ptr<Run>& run, AMSyncOperation* operation) {
    ManagedObjectContext* child = run->child.get();
    if (!run->initial ||
        child->insertedObjects().size() + child->updatedObjects().size() < kInitialRunSaveThreshold)
        return;
    // Collected before the save, which empties these lists. The episode handler needs the ids at
    // the end of the run to treat objects saved early like the rest.
    for (const QList<ManagedObject*>& objects : {child->insertedObjects(), child->updatedObjects()})
        for (ManagedObject* object : objects)
            run->savedIDs << object->objectID();
    saveRunResults(run, operation);
}

// The order matters: local changes are logged, conflicting results are dropped from the child,
// then the child is saved into the main context and that into the store. Say the service sends
// position 120, but the user moved to 300 after the run read the log: the episode's uid is among
// those logged since, the 120 is dropped, and 300 stays in the main context and in the log.
void BRSyncHandlerBase::saveRunResults(const std::shared_ptr<Run>& run, AMSyncOperation* operation) {
    ManagedObjectContext* child = run->child.get();
    // Local changes not yet announced reach the log first; an object changed here while the run
    // was out keeps the local value, which goes up next run.
    if (m_environment.mainContext)
        m_environment.mainContext->processPendingChanges();
    if (m_changeLog) {
        const QSet<QString> changedHere = m_changeLog->uidsLoggedAfter(operation->readMark());
        if (!changedHere.isEmpty())
            for (ManagedObject* object : child->updatedObjects())
                if (AMSyncable::forObject(object) == &m_syncable &&
                    changedHere.contains(m_syncable.syncID(object)))
                    child->refreshObject(object, false);
    }
    child->save();
    saveMainContext();
}

// ---- episodes ----

BRSyncEpisodeHandler::BRSyncEpisodeHandler(BRSyncEnvironment environment, QObject* parent)
    : BRSyncHandlerBase(QStringLiteral("brimlet-v4.episode"), QStringLiteral("episode.changelog"),
                        AMSyncable::episodes(), std::move(environment), parent) {}

// An episode changed back to default values needs no record on the service, so the update is
// logged as a deletion. Changes to properties that are not synced are ignored before that test.
BRSyncHandlerBase::Record
BRSyncEpisodeHandler::recordForUpdatedObject(const ManagedObject* object,
                                             const QSet<QString>& changedKeys) const {
    if (!meets(changedKeys, m_syncable.syncablePropertyKeys()))
        return Record::Nothing;
    return m_syncable.hasDefaultValues(object) ? Record::Delete : Record::Post;
}

void BRSyncEpisodeHandler::prepareRun(const std::shared_ptr<Run>&, bool) {
    // A first run may bring a record for every episode; each batch's episodes are looked up in
    // one fetch (prefetch) rather than one by one, and reading them all up front would hold the
    // main thread for a large library.
}

// Fills the run's index for one batch. If a is indexed and the batch names a, b and c, only b and
// c are fetched; if just b is found, the index holds a and b, and c is known to be absent.
void BRSyncEpisodeHandler::prefetch(const std::shared_ptr<Run>& run, const QStringList& uids) {
    if (run->indexComplete)
        return;
    QStringList missing;
    for (const QString& uid : uids)
        if (!run->objectIndex.contains(uid) && !run->lookedUp.contains(uid))
            missing << uid;
    if (missing.isEmpty())
        return;
    const QList<ManagedObject*> found = run->child->executeFetchRequest(
        FetchRequest(QStringLiteral("Episode"),
                     Predicate::compare(QStringLiteral("objectHash"), Predicate::Operator::In, missing)));
    for (ManagedObject* episode : found)
        run->objectIndex.insert(static_cast<CDEpisode*>(episode)->objectHash(), episode);
    // Marks found and missing hashes alike. For a missing one, this is what lets objectWithUID()
    // skip another fetch.
    for (const QString& uid : std::as_const(missing))
        run->lookedUp.insert(uid);
}

// Has three outcomes: an indexed episode is returned as is, a hash not yet looked up goes to the
// single lookup of the base class, and a hash known to be absent gives a placeholder or, without
// create, null.
ManagedObject* BRSyncEpisodeHandler::objectWithUID(const std::shared_ptr<Run>& run, const QString& uid,
                                                   bool create) {
    if (ManagedObject* indexed = run->objectIndex.value(uid))
        return indexed;
    if (!run->indexComplete && !run->lookedUp.contains(uid))
        return BRSyncHandlerBase::objectWithUID(run, uid, create);
    // Known not to be stored: a placeholder carrying the hash, which the feed fills in later.
    if (!create)
        return nullptr;
    auto* episode = run->child->insert<CDEpisode>(QStringLiteral("Episode"));
    episode->setObjectHash(uid);
    // Indexed at once, so that a second record with the same hash in this run finds this
    // placeholder and does not insert a duplicate.
    run->objectIndex.insert(uid, episode);
    return episode;
}

// A removed record does not delete the episode; it sets it to played, with no star, archive mark
// or position. Create is true, so an episode not stored yet gets a placeholder that carries this
// state.
void BRSyncEpisodeHandler::removeObjectWithUID(const std::shared_ptr<Run>& run, const QString& uid) {
    auto* episode = static_cast<CDEpisode*>(objectWithUID(run, uid, true));
    if (!episode)
        return;
    episode->setConsumed(true);
    episode->setStarred(false);
    episode->setArchived(false);
    episode->setPosition(0);
}

std::function<void()> BRSyncEpisodeHandler::runDidChangeObjects(const std::shared_ptr<Run>& run,
                                                                AMSyncOperation* operation) {
    ManagedObjectContext* child = run->child.get();
    // Starts with the ids of earlier partial saves and adds the remaining ones before
    // saveRunResults() empties the child's lists. Ids are used because the objects belong to the
    // child context, while the work below needs those of the main context.
    QList<ObjectID> ids = run->savedIDs;
    for (const QList<ManagedObject*>& objects :
         {child->insertedObjects(), child->updatedObjects(), child->deletedObjects()})
        for (ManagedObject* object : objects)
            ids << object->objectID();
    saveRunResults(run, operation);

    ManagedObjectContext* main = m_environment.mainContext;
    if (!main)
        return {};
    if (m_environment.downloads) {
        for (const ObjectID& id : std::as_const(ids)) {
            // The cast gives null for an object that no longer exists or is of another class. A
            // placeholder without a feed is skipped as well, since the setting asked for below
            // belongs to the feed.
            auto* episode = dynamic_cast<CDEpisode*>(main->existingObjectWithID(id));
            if (!episode || !episode->feed())
                continue;
            // A download is removed only if the feed's setting asks for it and the episode is
            // played and not starred; a star keeps the file.
            if (StoreSettings::autoDeleteAfterMarkedAsPlayed(episode->feed()) && episode->consumed() &&
                !episode->starred())
                m_environment.downloads->removeCacheForEpisode(episode, true);
        }
    }
    // A run can change the played state of many episodes, so cached counts of the subscribed feeds
    // and the order of the smart playlists are renewed after the save, when the main context has
    // the new values.
    for (ManagedObject* feed : main->executeFetchRequest(FetchRequest(
             QStringLiteral("Feed"), Predicate::fromFormat(QStringLiteral("subscribed == true")))))
        static_cast<CDFeed*>(feed)->invalidateCounts();
    for (ManagedObject* list : main->executeFetchRequest(FetchRequest(QStringLiteral("SmartPlaylist"))))
        static_cast<CDSmartPlaylist*>(list)->notifySortedEpisodesChanged();
    return {};
}

// ---- feeds ----

BRSyncFeedHandler::BRSyncFeedHandler(BRSyncEnvironment environment, QObject* parent)
    : BRSyncHandlerBase(QStringLiteral("brimlet-v4.feed"), QStringLiteral("feed.changelog"),
                        AMSyncable::feeds(), std::move(environment), parent) {}

// Unlike for episodes, the default test comes first: any update that finds a feed with default
// values logs a deletion. A change of "subscribed" is posted even if it is not among the syncable
// keys.
BRSyncHandlerBase::Record BRSyncFeedHandler::recordForUpdatedObject(const ManagedObject* object,
                                                                    const QSet<QString>& changedKeys) const {
    if (m_syncable.hasDefaultValues(object))
        return Record::Delete;
    if (meets(changedKeys, m_syncable.syncablePropertyKeys()) ||
        changedKeys.contains(QStringLiteral("subscribed")))
        return Record::Post;
    return Record::Nothing;
}

namespace {

// The subscriptions a feed run started and is waiting for. Each one counts once: when its
// completion runs, or when the completion is dropped unrun (a cancelled subscription).
struct PendingSubscriptions {
    std::atomic<int> count{0};
    // Released once, by the completion that brings the count to zero. A release that comes before
    // the wait is kept, so the waiter then goes on at once.
    QSemaphore done;
};

class SubscriptionCompletion {
public:
    explicit SubscriptionCompletion(std::shared_ptr<PendingSubscriptions> pending)
        : m_pending(std::move(pending)) {}
    // Runs when the last holder lets go of the completion, which covers a subscription dropped
    // without an answer. After a normal completion it has no effect.
    ~SubscriptionCompletion() { complete(); }
    SubscriptionCompletion(const SubscriptionCompletion&) = delete;
    SubscriptionCompletion& operator=(const SubscriptionCompletion&) = delete;
    void complete() {
        // exchange() lets only the first call through, so the explicit call and the destructor
        // together count once, even from different threads.
        if (m_done.exchange(true))
            return;
        // fetch_sub() returns the value before the subtraction. With two subscriptions the calls
        // return 2 and then 1, and only the second releases the semaphore.
        if (m_pending->count.fetch_sub(1) == 1)
            m_pending->done.release();
    }

private:
    std::shared_ptr<PendingSubscriptions> m_pending;
    std::atomic<bool> m_done{false};
};

} // namespace

// Subscribes to feeds that the run brought in but that are not yet subscribed here, then saves.
// The returned function waits for those subscriptions, so the sync queue does not move on while
// they are still loading.
std::function<void()> BRSyncFeedHandler::runDidChangeObjects(const std::shared_ptr<Run>& run,
                                                             AMSyncOperation* operation) {
    auto pending = std::make_shared<PendingSubscriptions>();
    ManagedObjectContext* child = run->child.get();
    const QList<ManagedObject*> unsubscribed = child->executeFetchRequest(
        FetchRequest(QStringLiteral("Feed"), Predicate::fromFormat(QStringLiteral("subscribed == false"))));
    QList<CDFeed*> toSubscribe;
    for (ManagedObject* object : unsubscribed)
        if (static_cast<CDFeed*>(object)->needsFulfillmentAfterSync())
            toSubscribe << static_cast<CDFeed*>(object);
    // Set in full before the first subscription starts. Counting up inside the loop could let an
    // early completion reach zero while others are still to be started.
    pending->count = int(toSubscribe.size());
    // The completions use this copy and not the handler, which may be gone by the time they run.
    const BRSyncEnvironment environment = m_environment;
    for (CDFeed* feed : std::as_const(toSubscribe)) {
        auto completion = std::make_shared<SubscriptionCompletion>(pending);
        if (!environment.services) {
            completion->complete();
            continue;
        }
        // The feed pointer captured below belongs to the run's child context; holding the run
        // keeps that context, and so the feed, alive until the completion is dropped.
        auto keepRun = run;
        environment.services->subscribeFeedWithURL(
            feed->sourceURL(), kSubscribeOptions,
            [completion, keepRun, feed, environment](CDFeed* subscribed, const Error& error) {
                if (error)
                    qCWarning(lcApplication).noquote()
                        << QStringLiteral("error subscribing to feed after sync: %1").arg(error.toString());
                feed->setNeedsFulfillmentAfterSync(false);
                if (subscribed && environment.services->urlIsBrimletCloudURL(subscribed->sourceURL()))
                    StoreSettings::setShowUnavailableEpisodes(subscribed, false);
                completion->complete();
            });
    }
    saveRunResults(run, operation);
    // The subscriptions may already have completed, or there were none; then there is nothing to
    // wait for.
    if (pending->count.load() <= 0)
        return {};
    // Copied into locals because the returned function runs outside the main-thread section and
    // must not touch the handler. The limit is in seconds and the semaphore takes milliseconds, so
    // 1.5 becomes 1500.
    const double limit = environment.subscriptionWaitSeconds;
    const QString identifier = objectClassIdentifier();
    return [pending, limit, identifier] {
        // Bounded: a subscription that never reports must not hold the sync queue for ever.
        if (!pending->done.tryAcquire(1, int(limit * 1000)))
            qCWarning(lcSync).noquote()
                << QStringLiteral("<%1> subscriptions after sync still running; going on").arg(identifier);
    };
}

// ---- bookmarks ----

BRSyncBookmarkHandler::BRSyncBookmarkHandler(BRSyncEnvironment environment, QObject* parent)
    : BRSyncHandlerBase(QStringLiteral("brimlet-v4.bookmark"), QStringLiteral("bookmark.changelog"),
                        AMSyncable::bookmarks(), std::move(environment), parent) {}

// A new bookmark is logged even with default values, unlike other classes: that it exists is
// already worth syncing.
BRSyncHandlerBase::Record BRSyncBookmarkHandler::recordForInsertedObject(const ManagedObject*) const {
    return Record::Post;
}

// Saving is all that bookmarks need; the empty function tells the finish block that there is
// nothing to wait for.
std::function<void()> BRSyncBookmarkHandler::runDidChangeObjects(const std::shared_ptr<Run>& run,
                                                                 AMSyncOperation* operation) {
    saveRunResults(run, operation);
    return {};
}
