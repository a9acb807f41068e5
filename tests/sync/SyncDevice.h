#pragma once

#include "AMSyncChangeLog.h"
#include "BRManagedObjectContext.h"
#include "BRSyncHandler.h"
#include "CDBookmark.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "MainThread.h"
#include "OperationQueue.h"
#include "PersistentStore.h"
#include "PlaybackDownloads.h"
#include "StoreModel.h"
#include "SyncServiceStandIn.h"
#include "TempHome.h"
#include "Wait.h"

#include <QDir>
#include <QList>
#include <QPair>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

inline const QString kAccount = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
inline const QString kToken = QStringLiteral("token-one");
inline const QString kEpisodeClass = QStringLiteral("brimlet-v4.episode");
inline const QString kFeedClass = QStringLiteral("brimlet-v4.feed");
inline const QString kBookmarkClass = QStringLiteral("brimlet-v4.bookmark");

// Records the automatic removals the episode handler asks for.
class FakeSyncDownloads : public PlaybackDownloads {
public:
    QStringList removed; // objectHash of each episode
    bool episodeIsCached(CDEpisode*) override { return true; }
    Url URLForCachedEpisode(CDEpisode*) override { return {}; }
    void removeCacheForEpisode(CDEpisode* episode, bool automatic) override {
        // A removal that is not automatic leaves no entry, so an empty list does not show that no
        // removal was asked for.
        if (automatic)
            removed << episode->objectHash();
    }
};

// Declared early because the services hold a pointer to the device. The members that use the
// device are defined further down, where its full type is known.
class SyncDevice;

// The rest of the application as one device's handlers see it: errors and subscriptions are
// recorded by the device, the main context saves itself, the clock is the local one.
class SyncDeviceServices : public BRSyncServices {
public:
    explicit SyncDeviceServices(SyncDevice* device) : m_device(device) {}
    QDateTime currentServerDate() const override { return QDateTime::currentDateTimeUtc(); }
    void handleSyncError(int level, const Error& error) override;
    void saveMainContext() override;
    void subscribeFeedWithURL(const Url& url, qint64 options,
                              std::function<void(CDFeed*, const Error&)> completion) override;
    bool urlIsBrimletCloudURL(const Url&) const override { return false; }

private:
    // Not owned. The device holds this object through its environment, so an owning pointer back
    // would form a cycle.
    SyncDevice* m_device;
};

// One device: its own store file, main context, sync queue and the three handlers, syncing with
// the stand-in service. Feeds that arrive subscribed elsewhere are "subscribed" by a stand-in
// that marks the stored feed subscribed on the next turn of the main loop.
class SyncDevice {
public:
    // Subscribe and Fail both run the completion, later and on the main thread. Drop and Never
    // both leave it uncalled, but Drop releases this copy and whatever it captured at once, while
    // Never keeps it alive until the device is destroyed.
    enum class SubscribeMode { Subscribe, Fail, Drop, Never };

    SyncDevice(const QString& folder, const QString& serviceURL) : m_folder(folder) {
        // Creates missing parents and accepts a folder that already exists, so a new device can be
        // built on the folder of an earlier one and open the same store file.
        QDir().mkpath(folder);
        Error error;
        store = PersistentStore::open(QDir(folder).filePath(QStringLiteral("DataStore.sqlite")),
                                      StoreModel::model1(), &error);
        context = std::make_unique<BRManagedObjectContext>(store.get());
        queue = std::make_unique<OperationQueue>(QStringLiteral("sync"), 1);
        environment.mainContext = context.get();
        environment.documentsPath = folder;
        environment.serviceURL = serviceURL;
        environment.requestTimeout = 5;
        environment.downloads = &downloads;
        environment.services = std::make_shared<SyncDeviceServices>(this);
        // Comes last because the handlers are built from the environment filled in above.
        createHandlers();
    }
    ~SyncDevice() {
        // The order matters here. Running operations may still use the handlers, so the queue
        // drains first. Held completions and handlers then go, and the final event pass delivers
        // calls already posted to the main thread while the context and store still exist.
        queue->waitUntilAllOperationsAreFinished();
        m_neverCompleted.clear();
        handlers.clear();
        episodes = feeds = bookmarks = nullptr;
        runPendingEvents();
    }

    // The stand-in subscription: how it answers depends on subscribeMode.
    void subscribeFeedWithURL(const Url& url, qint64 options,
                              std::function<void(CDFeed*, const Error&)> completion) {
        // Recorded before the mode is looked at, so failed, dropped and held requests count as
        // well.
        subscriptions << qMakePair(url.string(), options);
        switch (subscribeMode) {
        case SubscribeMode::Never:
            m_neverCompleted << completion; // held, never called
            return;
        case SubscribeMode::Drop:
            return; // dropped unrun: a cancelled subscription
        case SubscribeMode::Fail:
            runOnMain([completion] {
                completion(nullptr, Error(kURLErrorDomain, -1001, QStringLiteral("timed out")));
            });
            return;
        case SubscribeMode::Subscribe:
            runOnMain([this, url, completion] {
                // Looked up when the posted call runs, not when the request is made. If no such
                // feed is stored by then, the completion receives a null feed together with an
                // empty error.
                CDFeed* feed = feedWithURL(url.string());
                if (feed) {
                    feed->setSubscribed(true);
                    // Saved before the completion runs, so the completion finds the subscribed
                    // flag already stored.
                    context->save();
                }
                completion(feed, Error());
            });
            return;
        }
    }

    void createHandlers() {
        // The old set is destroyed before a new one is built on the same environment. A test may
        // call this again to get fresh handlers over the same store, but handler pointers taken
        // earlier are then invalid.
        handlers.clear();
        auto e = std::make_unique<BRSyncEpisodeHandler>(environment);
        auto f = std::make_unique<BRSyncFeedHandler>(environment);
        auto b = std::make_unique<BRSyncBookmarkHandler>(environment);
        // Taken before the moves below. Moving a unique_ptr leaves the handler at the same
        // address, so these pointers stay good as long as the vector keeps the handlers.
        episodes = e.get();
        feeds = f.get();
        bookmarks = b.get();
        handlers.push_back(std::move(e));
        handlers.push_back(std::move(f));
        handlers.push_back(std::move(b));
    }

    // Every handler runs once, in order; returns when the queue is empty.
    void syncAll(const BRSyncCredentials& account = {kAccount, kToken}) {
        // Changes made since the last save would otherwise still be unannounced, and this run
        // could miss them.
        context->processPendingChanges();
        for (auto& handler : handlers)
            handler->syncWithAccount(account, queue.get(), {});
        wait();
    }
    // Runs one handler alone, normally one of episodes, feeds or bookmarks.
    void sync(BRSyncHandlerBase* handler, const BRSyncCredentials& account = {kAccount, kToken}) {
        context->processPendingChanges();
        handler->syncWithAccount(account, queue.get(), {});
        wait();
    }
    void wait() {
        // A timeout is recorded as a failure but does not end the test.
        EXPECT_TRUE(waitUntil([this] { return queue->operationCount() == 0; }));
        // Operations may post their last results to the main thread, so an empty queue alone does
        // not mean the run is over.
        runPendingEvents();
    }
    // Changes made now are announced (and so logged) before the next step.
    void save() {
        context->processPendingChanges();
        context->save();
    }

    // Like the other add helpers, this only inserts into the context; nothing is written until a
    // save.
    CDFeed* addFeed(const QString& url, bool subscribed = true) {
        auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
        feed->setSourceURL(Url(url));
        feed->setTitle(url);
        feed->setSubscribed(subscribed);
        return feed;
    }
    // An unplayed episode, as a fresh feed delivers it.
    CDEpisode* addEpisode(CDFeed* feed, const QString& guid) {
        auto* episode = context->insert<CDEpisode>(QStringLiteral("Episode"));
        episode->setGuid(guid);
        episode->setTitle(guid);
        // Built from the feed's URL and the guid alone, so two devices that add the same guid to a
        // feed with the same URL hold episodes that match by hash. The feed therefore needs its
        // URL first.
        episode->setObjectHash(CDEpisode::computeObjectHash(feed->sourceURL_(), guid));
        episode->setFeed(feed);
        return episode;
    }
    // The episode hash and feed URL are fixed, so a bookmark needs no stored episode or feed. The
    // uid is not set here; tests read it from the returned object.
    CDBookmark* addBookmark(const QString& title, double position) {
        auto* bookmark = context->insert<CDBookmark>(QStringLiteral("Bookmark"));
        bookmark->setTitle(title);
        bookmark->setPosition(position);
        bookmark->setEpisodeHash(QStringLiteral("0123456789abcdef0123456789abcdef"));
        bookmark->setFeedURL(Url(QStringLiteral("http://feeds.example/a.xml")));
        return bookmark;
    }

    // An empty predicate fetches the whole entity. T has to fit the entity name, since nothing
    // here compares the two.
    template <class T> QList<T*> all(const QString& entity, const QString& predicate = {}) {
        return context->fetch<T>(
            FetchRequest(entity, predicate.isEmpty() ? Predicate() : Predicate::fromFormat(predicate)));
    }
    CDFeed* feedWithURL(const QString& url) {
        // Built by comparison, not from a format string, so characters in the value are never
        // parsed as predicate syntax. The two lookups below do the same; each gives null for no
        // match and the last result for several.
        const auto found = context->fetch<CDFeed>(
            FetchRequest(QStringLiteral("Feed"),
                         Predicate::compare(QStringLiteral("sourceURL_"), Predicate::Operator::Equal, url)));
        return found.isEmpty() ? nullptr : found.last();
    }
    CDEpisode* episodeWithHash(const QString& hash) {
        const auto found = context->fetch<CDEpisode>(
            FetchRequest(QStringLiteral("Episode"),
                         Predicate::compare(QStringLiteral("objectHash"), Predicate::Operator::Equal, hash)));
        return found.isEmpty() ? nullptr : found.last();
    }
    CDBookmark* bookmarkWithUid(const QString& uid) {
        const auto found = context->fetch<CDBookmark>(
            FetchRequest(QStringLiteral("Bookmark"),
                         Predicate::compare(QStringLiteral("uid"), Predicate::Operator::Equal, uid)));
        return found.isEmpty() ? nullptr : found.last();
    }

    // Members are destroyed in reverse order, so the context goes before the store whose raw
    // pointer it was given. Keep the store first.
    std::unique_ptr<PersistentStore> store;
    std::unique_ptr<BRManagedObjectContext> context;
    std::unique_ptr<OperationQueue> queue;
    BRSyncEnvironment environment;
    FakeSyncDownloads downloads;
    std::vector<std::unique_ptr<BRSyncHandlerBase>> handlers;
    // Shortcuts into the vector above, which owns the handlers; createHandlers replaces them.
    BRSyncHandlerBase* episodes = nullptr;
    BRSyncHandlerBase* feeds = nullptr;
    BRSyncHandlerBase* bookmarks = nullptr;
    // Level and error of each report, in order of arrival.
    QList<QPair<int, Error>> errors;
    QList<QPair<QString, qint64>> subscriptions;
    SubscribeMode subscribeMode = SubscribeMode::Subscribe;

private:
    QString m_folder;
    QList<std::function<void(CDFeed*, const Error&)>> m_neverCompleted;
};

inline void SyncDeviceServices::handleSyncError(int level, const Error& error) {
    m_device->errors << qMakePair(level, error);
}
inline void SyncDeviceServices::saveMainContext() {
    m_device->context->save();
}
inline void SyncDeviceServices::subscribeFeedWithURL(const Url& url, qint64 options,
                                                     std::function<void(CDFeed*, const Error&)> completion) {
    m_device->subscribeFeedWithURL(url, options, std::move(completion));
}

// A temporary home and a stand-in service that knows the test account.
class SyncTest : public ::testing::Test {
protected:
    SyncTest() { service.addAccount(kAccount, kToken); }
    std::unique_ptr<SyncDevice> makeDevice(const QString& name) {
        // The name becomes a folder under the temporary home: different names give separate
        // devices, and the same name leads back to the same store.
        return std::make_unique<SyncDevice>(QDir(home.path()).filePath(name), service.serviceURL());
    }

    // Fixtures derived from this one keep their devices in their own members, which are destroyed
    // before the service and the home folder.
    TempHome home;
    SyncServiceStandIn service;
};
