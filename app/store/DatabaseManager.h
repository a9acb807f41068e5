#pragma once

#include "Url.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ArrayController;
class BRManagedObjectContext;
class CDBookmark;
class CDEpisode;
class CDFeed;
class OperationQueue;
class StoreDownloads;
class StoreFeeds;
class StoreFiles;
class StoreLists;
class StorePlayback;
class StoreSharing;
class StoreSubscriptions;
class StoreSync;
class SyncDriver;

// The one owner of the object store: the documents folder with the artwork and download folders,
// the store file "DataStore.sqlite" and its one main-thread context, saving (with a sync 5 seconds
// later), suspended saving, the serial sync queue and the one-time migrations. Its parts do the
// work: the files and migrations (StoreFiles), the feeds and episodes (StoreFeeds), the lists and
// bookmarks (StoreLists) and the sync (StoreSync); the manager is their front.
//
// The shared instance is published before its initialisation runs, so code reached from the
// initialisation (smart lists' awake hooks, the download manager, the sync handlers) gets the
// instance under construction.
class DatabaseManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool syncing READ isSyncing WRITE setSyncing NOTIFY syncingChanged)
    Q_PROPERTY(bool syncingEnabled READ isSyncingEnabled WRITE setSyncingEnabled NOTIFY syncingEnabledChanged)
public:
    // The shared instance; the first call makes one without a sync driver unless
    // makeSharedDatabaseManager made it before.
    static DatabaseManager* sharedDatabaseManager();
    // Makes the shared instance with the cloud sync's driver, which it keeps (the composition root
    // does this before anything asks for the store). Without a driver there is no account and
    // nothing is synced. An instance made before gets the driver, with a warning.
    static DatabaseManager* makeSharedDatabaseManager(std::shared_ptr<SyncDriver> driver);
    // The shared instance when it has been made, else null (nothing is made).
    static DatabaseManager* existingDatabaseManager();

    // The documents folder's path (not created here).
    static QString pathToDocuments();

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

    // The parts: files and migrations, feeds and episodes, lists and bookmarks, sync.
    StoreFiles* files() const { return m_files.get(); }
    StoreFeeds* feedStore() const { return m_feeds.get(); }
    StoreLists* listStore() const { return m_lists.get(); }
    StoreSync* syncState() const { return m_sync; }

    // The store's one context, opening (and, for a new file, creating) the store on first use;
    // null when the store could not be opened.
    BRManagedObjectContext* objectContext();
    Url imageCacheURL() const;
    Url fileCacheURL() const;

    bool isSyncing() const;
    void setSyncing(bool syncing);
    QDateTime lastSyncDate() const;
    bool isSyncingEnabled() const;
    void setSyncingEnabled(bool enabled);
    SyncDriver* syncDriver() const;
    // The next sync of every class is a full one (nothing without a sync driver).
    void resetIncrementalSync();

    // saveAndSync(true).
    bool save();
    // Saves the context unless saving is suspended (then nothing at all happens); a failure is
    // logged and the changes stay for the next save. With sync, the sync runs 5 seconds after the
    // last such call, whether the save succeeded or not. True when the context was saved.
    bool saveAndSync(bool sync);
    // Saves the context even while saving is suspended, without a sync: the program is ending, and
    // what the user sees must last (a long import holds saving back until it ends).
    bool saveBeforeQuit();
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

    // The feeds and episodes most subsystems ask for (StoreFeeds has them all).
    CDFeed* feedWithSourceURL(const Url& url);
    void markEpisode(CDEpisode* episode, bool consumed);
    void setEpisodePosition(CDEpisode* episode, double seconds);
    CDEpisode* episodeWithObjectHash(const QString& objectHash);
    QList<CDEpisode*> episodesWithObjectHashes(const QStringList& objectHashes);
    CDEpisode* episodeWithGuid(const QString& guid);
    // The feeds and bookmarks most subsystems ask for (StoreLists has them all).
    QList<CDFeed*> visibleFeeds();
    ArrayController* bookmarksController();
    void removeBookmark(CDBookmark* bookmark);

    static const QString DidAddBookmarkNotification; // "DatabaseManagerDidAddBookmarkNotification"

Q_SIGNALS:
    void syncingChanged(bool syncing);
    void syncingEnabledChanged(bool enabled);

private:
    explicit DatabaseManager(std::shared_ptr<SyncDriver> driver);
    bool saveContext();
    ~DatabaseManager() override;
    void init();

    std::unique_ptr<StoreFiles> m_files;
    std::unique_ptr<StoreLists> m_lists;
    std::unique_ptr<StoreFeeds> m_feeds;
    StoreSync* m_sync = nullptr;
    mutable QMutex m_suspensionMutex;
    qint64 m_suspension = 0;
    std::shared_ptr<StoreSubscriptions> m_subscriptions;
    std::shared_ptr<StoreDownloads> m_downloads;
    std::shared_ptr<StorePlayback> m_playback;
    std::shared_ptr<StoreSharing> m_sharing;
};
