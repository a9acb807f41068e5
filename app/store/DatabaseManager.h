#pragma once

#include "Url.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class BREpisode;
class BRFeed;
class BRManagedObjectContext;
class BRMedia;
class CDBookmark;
class CDEpisode;
class CDFeed;
class CDList;
class CDMedium;
class ObjectModel;
class ArrayController;
class OperationQueue;
class PersistentStore;
class StoreDownloads;
class StorePlayback;
class StoreSharing;
class StoreSubscriptions;
class SyncDriver;

// The one owner of the object store: the documents folder with the artwork and download folders,
// the store file "DataStore.sqlite" and its one main-thread context, saving (with a sync 5 seconds
// later), suspended saving, the serial sync queue and the one-time migrations.
//
// The shared instance is published before its initialisation runs, so code reached from the
// initialisation (smart lists' awake hooks, the download manager, the sync handlers) gets the
// instance under construction.
class DatabaseManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool syncing READ isSyncing WRITE setSyncing NOTIFY syncingChanged)
    Q_PROPERTY(bool syncingEnabled READ isSyncingEnabled WRITE setSyncingEnabled NOTIFY syncingEnabledChanged)
public:
    static DatabaseManager* sharedDatabaseManager();
    // The shared instance when it has been made, else null (nothing is made).
    static DatabaseManager* existingDatabaseManager();

    // The documents folder's path (not created here).
    static QString pathToDocuments();
    // parent/name, created with its missing parents; empty (and logged) when parent is empty or
    // the folder cannot be made.
    static QString pathToSubfolder(const QString& name, const QString& parent);

    // Installed by the cloud sync before the first use; kept by the manager.
    static void setSyncDriver(std::shared_ptr<SyncDriver> driver);
    // What ends the process when the store cannot be opened (tests record it instead).
    static void setFatalExitHandler(std::function<void(int status)> handler);
    // For tests: drops the instance (closing the store); the next use makes a new one.
    static void resetSharedDatabaseManagerForTesting();

    // What the store asks of the subsystems above it, handed over by the application's wiring;
    // each is null until then, and the store does without it.
    void setSubscriptions(std::shared_ptr<StoreSubscriptions> subscriptions);
    void setDownloads(std::shared_ptr<StoreDownloads> downloads);
    void setPlayback(std::shared_ptr<StorePlayback> playback);
    void setSharing(std::shared_ptr<StoreSharing> sharing);
    StoreSubscriptions* subscriptions() const { return m_subscriptions.get(); }
    StoreDownloads* downloads() const { return m_downloads.get(); }
    StorePlayback* playback() const { return m_playback.get(); }
    StoreSharing* sharing() const { return m_sharing.get(); }

    // The store's one context, opening (and, for a new file, creating) the store on first use;
    // null when the store could not be opened.
    BRManagedObjectContext* objectContext();
    const ObjectModel* objectModel() const;
    PersistentStore* persistentStoreCoordinator();
    // The store once it is open (null before); object URIs resolve through it.
    PersistentStore* storeCoordinator() const { return m_store.get(); }

    Url databaseURL() const;
    Url imageCacheURL() const;
    Url fileCacheURL() const;

    OperationQueue* syncOperationQueue() const { return m_syncQueue; }
    bool isSyncing() const { return m_syncing; }
    void setSyncing(bool syncing);
    QDateTime lastSyncDate() const { return m_lastSyncDate; }
    void setLastSyncDate(const QDateTime& date) { m_lastSyncDate = date; }
    bool isSyncingEnabled() const { return m_syncingEnabled; }
    void setSyncingEnabled(bool enabled);
    SyncDriver* syncDriver() const { return m_syncDriver.get(); }
    // The next sync of every class is a full one (nothing without a sync driver).
    void resetIncrementalSync();

    // saveAndSync(true).
    void save();
    // Saves the context unless saving is suspended (then nothing at all happens); a failure is
    // logged and the changes stay for the next save. With sync, the sync runs 5 seconds after the
    // last such call, whether the save succeeded or not.
    void saveAndSync(bool sync);
    // Suspends saving until as many ends as begins; nothing is saved when the last one ends.
    void beginInterruptSaving();
    void endInterruptSaving();
    bool isSavingInterrupted() const;

    // Suspends saving for the life of the scope, resumed however the scope is left.
    class InterruptSavingScope {
    public:
        explicit InterruptSavingScope(DatabaseManager* manager) : m_manager(manager) {
            m_manager->beginInterruptSaving();
        }
        ~InterruptSavingScope() { m_manager->endInterruptSaving(); }
        InterruptSavingScope(const InterruptSavingScope&) = delete;
        InterruptSavingScope& operator=(const InterruptSavingScope&) = delete;

    private:
        DatabaseManager* m_manager;
    };

    // Queues the block on the serial sync queue; it runs on the main thread, after every sync
    // operation queued before it and before every one queued after it.
    void enqueueSynchronizationBlock(std::function<void()> block);

    // For tests: the delay between a save and its sync (5 seconds).
    void setSyncDelay(double seconds) { m_syncDelay = seconds; }

    // ---- feeds and episodes (DatabaseManagerFeeds.cpp) ----

    // Option bits of subscribeFeed.
    enum SubscribeOption : qint64 {
        KeepEpisodeStateOption = 2, // new episodes stay unplayed (no newest-day rule)
        KeepFeedPlaceOption = 4,    // the feed keeps its place in the subscriptions list
    };

    // Copies parsed values onto stored objects (the subscription manager's merge uses them too).
    void _copyFeedValuesFrom(const BRFeed& parsed, CDFeed* feed);
    void _copyEpisodeValuesFrom(const BREpisode& parsed, CDEpisode* episode);
    void _copyMediumValuesFrom(const BRMedia& parsed, CDMedium* medium);
    // The stored episode of the parsed episode's objectHash, inserted when there is none, with
    // the parsed values and enclosures, in the feed. Null when that hash belongs to an episode
    // of another feed (logged and left alone).
    CDEpisode* addNewParserEpisode(const BREpisode& parsed, CDFeed* feed, bool* wasNew = nullptr);
    // The same for several parsed episodes with one lookup: the stored episode (or null) of each,
    // in order, and in wasNew whether each was inserted.
    QList<CDEpisode*> addNewParserEpisodes(const QList<std::shared_ptr<BREpisode>>& parsed, CDFeed* feed,
                                           QList<bool>* wasNew = nullptr);

    // Stores the parsed feed as a subscription and saves; null in, null out.
    CDFeed* subscribeFeed(const std::shared_ptr<BRFeed>& parsed, qint64 options);
    CDFeed* subscribeFeed(const std::shared_ptr<BRFeed>& parsed) { return subscribeFeed(parsed, 0); }
    // The feed stays stored with its episodes and settings.
    void unsubscribeFeed(CDFeed* feed);
    // Stores one episode of a feed the user does not subscribe to (kept parked); does not save.
    CDEpisode* addUnsubscribedFeed(const std::shared_ptr<BRFeed>& parsed,
                                   const std::shared_ptr<BREpisode>& episode);
    // Among the subscribed feeds only.
    bool feedExists(CDFeed* feed);
    CDFeed* feedWithSourceURL(const Url& url);
    CDFeed* feedWithTitle(const QString& title);

    // The subscriptions list's order.
    void _updateFeedOrderNums(const QList<CDFeed*>& feeds);
    void reorderFeedFromIndex(qint64 from, qint64 to);
    // With a comparison name ("naturalCaseInsensitiveCompare:") the key's values are compared by it.
    void sortFeedsByKey(const QString& key, bool ascending, const QString& comparatorName = {});

    // Played and starred with their side effects (payment events, sharing, downloads).
    void markEpisode(CDEpisode* episode, bool consumed);
    void markEpisodeAsStarred(CDEpisode* episode, bool starred);
    // Whole seconds, clamped to 0...2^31-1 (NaN gives 0); does not save.
    void setEpisodePosition(CDEpisode* episode, double seconds);
    // Archiving also marks played and removes the episode from Up Next, downloads and lists; saves.
    void setEpisodeArchived(CDEpisode* episode, bool archived);
    // Removes the episode from Up Next, downloads and lists, deletes it and saves.
    void deleteEpisode(CDEpisode* episode);

    CDEpisode* episodeWithObjectHash(const QString& objectHash);
    QList<CDEpisode*> episodesWithObjectHashes(const QStringList& objectHashes);
    CDEpisode* episodeWithGuid(const QString& guid);
    // Unplayed, unarchived episodes of subscribed, unparked feeds.
    quint64 numberOfAllUnseenEpisodes();
    QList<CDEpisode*> allUnseenEpisodesReverseOrder(bool ascending);

    // ---- lists, bookmarks and controllers (DatabaseManagerLists.cpp) ----

    static const QString DidAddBookmarkNotification; // "DatabaseManagerDidAddBookmarkNotification"

    // Subscribed feeds by rank, and all bookmarks by position.
    ArrayController* feedsController();
    ArrayController* bookmarksController();
    // The subscribed feeds by rank (parked ones included), and those that are not parked.
    QList<CDFeed*> feeds();
    QList<CDFeed*> visibleFeeds();
    // Manual and smart lists by rank.
    QList<CDList*> lists();
    QList<CDBookmark*> bookmarks();
    // Ranks the list (already inserted) after every other list and saves.
    void addList(CDList* list);
    void removeList(CDList* list);
    void reorderListFromIndex(qint64 from, qint64 to);
    void _updateListOrderNums(const QList<CDList*>& lists);
    // Announces a bookmark the caller inserted (and saves itself).
    void addBookmark(CDBookmark* bookmark);
    void removeBookmark(CDBookmark* bookmark);

Q_SIGNALS:
    void syncingChanged(bool syncing);
    void syncingEnabledChanged(bool enabled);

private:
    DatabaseManager();
    ~DatabaseManager() override;
    void init();
    bool openStore();
    void insertDefaultSmartLists();
    void migrateDatabase();
    void syncQueueOperationsChanged(int count);
    void networkAccessTechnologyChanged(int technology);
    // Ends the program: `message` to the terminal, the alert to the user.
    void fail(const QString& message, const QString& alertTitle, const QString& alertText);
    // Sets up and fetches the feeds, bookmarks and lists controllers (DatabaseManagerLists.cpp).
    void setUpControllers();
    ArrayController* listsController();
    // addNewParserEpisode with the stored episodes of the hash looked up already.
    CDEpisode* addParserEpisode(const BREpisode& parsed, CDFeed* feed, const QList<CDEpisode*>& stored,
                                bool* wasNew);
    // The stored episodes of the parsed episodes' hashes, in one fetch.
    QHash<QString, QList<CDEpisode*>> storedEpisodesByHash(const QList<std::shared_ptr<BREpisode>>& parsed);
    // Removes the episode from Up Next, downloads and manual lists, saving nothing meanwhile.
    void removeReferencesToEpisode(CDEpisode* episode);

    mutable QMutex m_urlMutex;
    Url m_databaseURL;
    Url m_imageCacheURL;
    Url m_fileCacheURL;
    std::unique_ptr<PersistentStore> m_store;
    BRManagedObjectContext* m_context = nullptr;
    bool m_storeFailed = false;
    OperationQueue* m_syncQueue = nullptr;
    bool m_syncing = false;
    bool m_holdsNetworkActivity = false;
    QDateTime m_lastSyncDate;
    bool m_syncingEnabled = false;
    std::shared_ptr<SyncDriver> m_syncDriver;
    mutable QMutex m_suspensionMutex;
    qint64 m_suspension = 0;
    double m_syncDelay = 5.0;
    ArrayController* m_feedsController = nullptr;
    ArrayController* m_bookmarksController = nullptr;
    ArrayController* m_listsController = nullptr;
    std::shared_ptr<StoreSubscriptions> m_subscriptions;
    std::shared_ptr<StoreDownloads> m_downloads;
    std::shared_ptr<StorePlayback> m_playback;
    std::shared_ptr<StoreSharing> m_sharing;
};
