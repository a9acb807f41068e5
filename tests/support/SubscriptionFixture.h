/*
 * Runs the shared subscription manager against a store in a temporary home, while recorders take
 * the place of downloads, playback, user notifications and sync. The recorders write what they are
 * asked into one SubscriptionNeighbours owned by the fixture, where tests read it back. SetUp puts
 * the sync driver in place before the store is made, wires the store to the recorders and only
 * then gives the manager its own. Notifications of a refresh are gathered in `posted`, on which
 * refreshAndWait waits. TearDown lets go of the manager before its store.
 */
#pragma once

#include "BRApplication.h"
#include "BRFeed.h"
#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "FakeSecretStore.h"
#include "LoopbackHttpServer.h"
#include "NotificationCenter.h"
#include "StoreDownloads.h"
#include "StoreFeeds.h"
#include "StoreFixture.h"
#include "StorePlayback.h"
#include "StoreSubscriptions.h"
#include "SubscriptionDownloads.h"
#include "SubscriptionManager.h"
#include "SubscriptionTestSupport.h"
#include "SyncDriver.h"
#include "UserDefaults.h"
#include "UserNotificationCenter.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// Records what the subscription manager and the store ask of their neighbours.
struct SubscriptionNeighbours {
    QStringList notices;         // "title|subtitle"
    QStringList sounds;          // interface sounds played
    QStringList autoCached;      // guids handed to the automatic download
    QStringList removedCaches;   // guids whose download was removed
    QList<CDFeed*> removedFeeds; // feeds whose downloads were removed
    QList<CDFeed*> resetFeeds;
    QStringList erasedFromUpNext;
    QStringList calls; // order of the unsubscribe steps
    // What playingEpisode() reports; a test sets it, and stop() puts it back to null.
    CDEpisode* playing = nullptr;
    int syncEpisodes = 0;
};

// Notes each delivery as one string, such as "Show|Episode a1"; the third argument is left out of
// the record.
class RecordingNotificationCenter : public UserNotificationCenter {
public:
    explicit RecordingNotificationCenter(SubscriptionNeighbours* n) : m_n(n) {}
    void deliverNotification(const QString& title, const QString& subtitle, const QString&) override {
        m_n->notices << title + QLatin1Char('|') + subtitle;
    }

private:
    SubscriptionNeighbours* m_n;
};

// One object answers both the subscription manager and the store, so what either asks ends up in
// the same lists. Nothing is downloaded: the queries report no cached episodes, while
// autoCacheEpisode still reports success.
class RecordingDownloads : public SubscriptionDownloads, public StoreDownloads {
public:
    explicit RecordingDownloads(SubscriptionNeighbours* n) : m_n(n) {}
    bool autoCacheEpisode(CDEpisode* episode, bool enableFilters) override {
        // The filters must be on for an automatic download; a call without them fails the test but
        // is recorded all the same.
        EXPECT_TRUE(enableFilters);
        m_n->autoCached << episode->guid();
        return true;
    }
    void removeCacheForEpisode(CDEpisode* episode, bool) override { m_n->removedCaches << episode->guid(); }
    void removeCacheForFeed(CDFeed* feed, bool automatic) override {
        // A removal marked automatic fails the test. The entry in `calls` lets a test compare its
        // place with that of stop().
        EXPECT_FALSE(automatic);
        m_n->removedFeeds << feed;
        m_n->calls << QStringLiteral("removeCacheForFeed");
    }
    void resetAutoCacheForFeed(CDFeed* feed) override { m_n->resetFeeds << feed; }
    QObject* downloadManager() override { return &m_sender; }
    QList<CDEpisode*> cachedEpisodes() override { return {}; }
    qint64 numberOfCachedEpisodes() override { return 0; }
    qint64 numberOfCachedEpisodesForFeed(CDFeed*) override { return 0; }

private:
    SubscriptionNeighbours* m_n;
    QObject m_sender;
};

// Playback reduced to one pointer. stop() writes to the same `calls` list as the removal of a
// feed's downloads, which shows the order of the two.
class RecordingPlayback : public StorePlayback {
public:
    explicit RecordingPlayback(SubscriptionNeighbours* n) : m_n(n) {}
    CDEpisode* playingEpisode() override { return m_n->playing; }
    void stop() override {
        m_n->playing = nullptr;
        m_n->calls << QStringLiteral("stop");
    }
    void eraseEpisodesFromUpNext(const QList<CDEpisode*>& episodes) override {
        for (CDEpisode* episode : episodes)
            m_n->erasedFromUpNext << episode->guid();
    }

private:
    SubscriptionNeighbours* m_n;
};

// Syncing is off and there is no account; of the requests only syncEpisodes() leaves a trace, as a
// count.
class CountingSyncDriver : public SyncDriver {
public:
    explicit CountingSyncDriver(SubscriptionNeighbours* n) : m_n(n) {}
    bool isSyncingEnabled() const override { return false; }
    void enableSyncMachinery(bool) override {}
    void sync() override {}
    void syncAll() override {}
    void resetIncrementalSync() override {}
    void syncEpisodes() override { ++m_n->syncEpisodes; }
    bool hasAccount() const override { return false; }
    void convertLegacyAccount(const QByteArray&) override {}
    bool addEpisodeEvent(const QString&, CDEpisode*) override { return false; }

private:
    SubscriptionNeighbours* m_n;
};

// A temporary home and store, the shared subscription manager and recording neighbours.
class SubscriptionTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Feed passwords go to an in-memory store: no test talks to the desktop's secret service.
        secrets = std::make_shared<FakeSecretStore>();
        // Replaces the driver set by the base class. This must come before the first manager()
        // call below, which makes the store with whatever storeDriver holds at that moment.
        storeDriver = std::make_shared<CountingSyncDriver>(&n);
        // Takes the place of the base class's handler, so a fatal store error counts as a test
        // failure instead of adding to exitStatuses.
        DatabaseManager::setFatalExitHandler([](int status) { ADD_FAILURE() << "store failed: " << status; });
        UserDefaults::standardUserDefaults().setBool(QStringLiteral("UISoundEnabled"), true);
        BRApplication* app = BRApplication::sharedApplication();
        app->setSoundPlayer([this](const QString& name) { n.sounds << name; });
        app->setPlaybackPausedTest([] { return true; });
        app->setNetworkAccessTechnology(BRApplication::NetworkReachable);
        observer = std::make_unique<QObject>();
        for (const QString& name :
             {SubscriptionManager::WillStartRefreshingFeedsNotification,
              SubscriptionManager::DidStartRefreshingFeedsNotification,
              SubscriptionManager::WillParseFeedNotification, SubscriptionManager::DidAddEpisodesNotification,
              SubscriptionManager::DidParseFeedNotification,
              SubscriptionManager::DidFinishRefreshingFeedsNotification})
            NotificationCenter::defaultCenter().addObserver(
                observer.get(), name, [this](const Notification& note) {
                    // Cuts both ends off the name:
                    // "SubscriptionManagerDidFinishRefreshingFeedsNotification" becomes
                    // "DidFinishRefreshingFeeds", the form refreshAndWait looks for.
                    posted << note.name.mid(int(qstrlen("SubscriptionManager")))
                                  .chopped(int(qstrlen("Notification")));
                    // Only the number of added episodes is kept, one entry per notification; a
                    // missing list counts as 0.
                    if (note.name == SubscriptionManager::DidAddEpisodesNotification)
                        addedCounts << note.userInfo.value(QStringLiteral("episodes"))
                                           .value<QList<ManagedObject*>>()
                                           .size();
                });
        wire(manager());
        manager()->objectContext();
        // Connected only now, so a save made while the store was being opened is not counted.
        QObject::connect(context(), &ManagedObjectContext::didSave, observer.get(), [this] { ++saves; });
        subscriptions = SubscriptionManager::sharedSubscriptionManager();
        // The same recorder the store got in wire(), here under its other interface.
        subscriptions->setDownloads(downloads);
        subscriptions->setUserNotifications(std::make_shared<RecordingNotificationCenter>(&n));
    }
    // The store reaches the recording neighbours and the shared subscription manager.
    void wire(DatabaseManager* store) override {
        // Also run by relaunch(), so the new store gets the same recorders and the same in-memory
        // passwords as the one before it.
        store->objectContext()->setSecretStore(secrets);
        store->setDownloads(downloads);
        store->setPlayback(playback);
        store->setSubscriptions(SubscriptionManager::storeSubscriptions());
    }

    void TearDown() override {
        // The manager goes first, while the store it works on still exists.
        SubscriptionManager::resetSharedSubscriptionManagerForTesting();
        observer.reset();
        DatabaseManager::resetSharedDatabaseManagerForTesting();
        // The sound player captured this fixture, and the application object is shared between
        // tests, so an old player would write into a destroyed fixture.
        BRApplication::sharedApplication()->setSoundPlayer({});
        BRApplication::sharedApplication()->setPlaybackPausedTest({});
        StoreTest::TearDown();
    }

    // A parsed feed at the URL with one enclosure per item, as a reader would deliver it.
    static BRFeedPtr parsedFeed(const Url& url, const QList<feedtest::Item>& items,
                                const QString& title = QStringLiteral("Show")) {
        BRFeedPtr feed = BRFeed::feed();
        feed->setTitle(title);
        QList<BREpisodePtr> episodes;
        for (const feedtest::Item& item : items) {
            BREpisodePtr episode = BREpisode::episode();
            episode->setGuid(item.guid);
            episode->setTitle(item.title.isEmpty() ? QStringLiteral("Episode ") + item.guid : item.title);
            episode->setPubDate(item.date);
            BRMediaPtr medium = BRMedia::media();
            medium->setFileURL(
                Url(QStringLiteral("http://127.0.0.1:9/media/") + item.guid + QStringLiteral(".mp3")));
            medium->setByteSize(1000);
            medium->setMimeType(QStringLiteral("audio/mpeg"));
            episode->addMedium(medium);
            episode->setFeed(feed);
            episodes << episode;
        }
        feed->setEpisodes(episodes);
        feed->setSourceURL(url);
        return feed;
    }

    // Subscribes a feed at the URL whose new episodes all stay unplayed.
    CDFeed* subscribe(const Url& url, const QList<feedtest::Item>& items,
                      const QString& title = QStringLiteral("Show")) {
        CDFeed* feed = manager()->feedStore()->subscribeFeed(parsedFeed(url, items, title),
                                                             StoreFeeds::KeepEpisodeStateOption);
        // EXPECT_TRUE does not stop the test: a feed that could not be subscribed is still
        // returned as null.
        EXPECT_TRUE(feed);
        return feed;
    }

    // Gives the first match, passing over episodes that are marked deleted but still listed by the
    // feed; null when there is none.
    CDEpisode* episode(CDFeed* feed, const QString& guid) {
        for (CDEpisode* e : feed->episodes())
            if (e->guid() == guid && !e->isDeleted())
                return e;
        return nullptr;
    }

    // Sorted, so a test can compare with a fixed list whatever order the feed keeps; deleted
    // episodes are left out as in episode().
    QStringList guids(CDFeed* feed) {
        QStringList list;
        for (CDEpisode* e : feed->episodes())
            if (!e->isDeleted())
                list << e->guid();
        list.sort();
        return list;
    }

    // Runs a refresh and waits for its end.
    void refreshAndWait(bool force = true) {
        // An entry from an earlier refresh would end the wait at once, so the list is emptied
        // first. On a timeout ASSERT_TRUE leaves only this function; the calling test goes on with
        // the failure noted.
        posted.clear();
        subscriptions->refreshAllFeedsForce(force);
        ASSERT_TRUE(
            waitUntil([this] { return posted.contains(QStringLiteral("DidFinishRefreshingFeeds")); }));
    }

    std::shared_ptr<FakeSecretStore> secrets;
    // Declared before the recorders below, whose initialisers take its address, and so destroyed
    // after them.
    SubscriptionNeighbours n;
    std::shared_ptr<RecordingDownloads> downloads = std::make_shared<RecordingDownloads>(&n);
    std::shared_ptr<RecordingPlayback> playback = std::make_shared<RecordingPlayback>(&n);
    std::unique_ptr<QObject> observer;
    QStringList posted;
    // Grows over the whole test; refreshAndWait empties only `posted`.
    QList<qsizetype> addedCounts;
    int saves = 0;
    SubscriptionManager* subscriptions = nullptr;
    LoopbackHttpServer server;
};
