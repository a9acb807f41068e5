// The download manager when the network goes, and its queue across launches.
#include "BRApplication.h"
#include "BRCacheHistory.h"
#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CacheManager.h"
#include "CacheOperation.h"
#include "DatabaseManager.h"
#include "DownloadManagerFixture.h"
#include "LoopbackHttpServer.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using Server = LoopbackHttpServer;
// Settings key of the saved queue: an array with one dictionary per queued episode, whose
// "identifier" is the episode's object hash.
const QString kQueueKey = QStringLiteral("CachingEpisodesKey");

// The shared download manager over the real store, on a network the test switches.
class DownloadQueueTest : public DownloadManagerTest {
protected:
    void SetUp() override {
        DownloadManagerTest::SetUp();
        // The application object is shared by all tests, so each one starts from a known network
        // state; the restore test, for one, ends with the network unreachable.
        app()->setNetworkAccessTechnology(BRApplication::NetworkReachable);
        context = DatabaseManager::sharedDatabaseManager()->objectContext();
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        DownloadManagerTest::TearDown();
        app()->setNetworkAccessTechnology(BRApplication::NetworkReachable);
    }

    static BRApplication* app() { return BRApplication::sharedApplication(); }
    static CacheManager* manager() { return CacheManager::sharedCacheManager(); }

    // An episode of one subscribed feed whose enclosure the server answers as given.
    CDEpisode* episode(int number, const Server::Response& answer) {
        // The feed is made on first use and then shared by all episodes of the test.
        if (!feed) {
            feed = context->insert<CDFeed>(QStringLiteral("Feed"));
            feed->setSubscribed(true);
        }
        const QString path = QStringLiteral("/e%1.mp3").arg(number);
        server.setResponse(path, answer);
        auto* medium = context->insert<CDMedium>(QStringLiteral("Medium"));
        medium->setMimeType(QStringLiteral("audio/mpeg"));
        medium->setFileURL(server.url(path));
        auto* e = context->insert<CDEpisode>(QStringLiteral("Episode"));
        e->setFeed(feed);
        e->setGuid(QString::number(number));
        // Fills up to 32 characters with the letter c, so episode 1 gets 31 of them and a 1.
        // Distinct numbers give distinct hashes, and with them distinct files.
        e->setObjectHash(QStringLiteral("%1").arg(number, 32, 10, QLatin1Char('c')));
        e->addMedium(medium);
        return e;
    }

    static Server::Response slowAnswer() {
        // 2,000,000 bytes at 100,000 a second take about 20 seconds, so a download is still
        // running when the test acts on it.
        Server::Response slow = Server::Response::generated(2000000, "audio/mpeg");
        slow.bytesPerSecond = 100000;
        return slow;
    }

    BRManagedObjectContext* context = nullptr;
    CDFeed* feed = nullptr;
};

TEST_F(DownloadQueueTest, LosingTheNetworkCancelsRunningDownloadsAndKeepsWhatTheyLoaded) {
    const struct {
        const char* name;
        int technology;
        bool cellularAllowed;
        // Whether the change of network is expected to end the running downloads.
        bool cancels;
    } cases[] = {
        {"unreachable", BRApplication::NetworkUnreachable, true, true},
        {"cellular, not allowed", 4, false, true},
        {"cellular, allowed", 4, true, false},
    };
    // Counts on across the rows, so each row gets new episodes and paths and never meets the
    // partial files of the row before.
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::standardUserDefaults().setBool(QStringLiteral("EnableCachingOver3G"),
                                                     c.cellularAllowed);
        CDEpisode* user = episode(++number, slowAnswer());
        CDEpisode* automatic = episode(++number, slowAnswer());
        ASSERT_TRUE(manager()->cacheEpisode(user));
        ASSERT_TRUE(manager()->autoCacheEpisode(automatic, false));
        // Both downloads must have received something first; otherwise there would be no partial
        // file to keep and the later size check would prove nothing.
        ASSERT_TRUE(waitUntil([&] {
            return manager()->cacheProgressForEpisode(user) > 0 &&
                   manager()->cacheProgressForEpisode(automatic) > 0;
        }));

        app()->setNetworkAccessTechnology(c.technology);
        if (!c.cancels) {
            // Checked right after the switch, in the order of queueing: on an allowed cellular
            // network both downloads simply go on.
            EXPECT_EQ(manager()->cachingEpisodes(), (QList<CDEpisode*>{user, automatic}));
            // Nothing has stopped these two, so they are cancelled by hand and waited for; the
            // next row then starts with an idle manager and a reachable network.
            manager()->cancelCachingEpisode(user, false);
            manager()->cancelCachingEpisode(automatic, false);
            ASSERT_TRUE(waitUntil([] { return manager()->heldOperations().isEmpty(); }));
            app()->setNetworkAccessTechnology(BRApplication::NetworkReachable);
            continue;
        }
        // The list of episodes is empty as soon as the network call returns, but the operations
        // behind it need further turns to wind down, hence the wait on the next line.
        EXPECT_TRUE(manager()->cachingEpisodes().isEmpty());
        ASSERT_TRUE(waitUntil([] { return manager()->heldOperations().isEmpty(); }));
        // What was loaded stays for a later download to resume, and the automatic download is
        // not marked as done: it may run again.
        const QList<CDEpisode*> partial = manager()->partiallyCachedEpisodes();
        EXPECT_TRUE(partial.contains(user));
        EXPECT_TRUE(partial.contains(automatic));
        // The bytes must really be on disk under the temporary name, not just be listed as
        // partial.
        EXPECT_GT(QFileInfo(manager()->tempURLForCachedEpisode(user).toLocalFile()).size(), 0);
        EXPECT_FALSE(manager()->episodeIsCached(user));
        EXPECT_FALSE(manager()->cacheHistory()->episodeDidAutoDownload(automatic));
        // Nor does the next launch.
        EXPECT_TRUE(
            waitUntil([] { return UserDefaults::standardUserDefaults().arrayForKey(kQueueKey).isEmpty(); }));

        // The network's return does not queue them again.
        const qsizetype requests = server.requests().size();
        // The request count was taken just before this, so a download that restarted by itself
        // would show as an extra request or as a queued episode.
        app()->setNetworkAccessTechnology(BRApplication::NetworkReachable);
        runPendingEvents();
        EXPECT_TRUE(manager()->cachingEpisodes().isEmpty());
        EXPECT_EQ(server.requests().size(), requests);
    }
}

TEST_F(DownloadQueueTest, TheQueueSavedByOneLaunchIsRestoredByTheNext) {
    // The server holds back its answer, so no download can finish and all five episodes are still
    // queued when the manager is reset.
    Server::Response stalled = slowAnswer();
    stalled.interruption = Server::Interruption::StallBeforeAnswer;
    CDEpisode* user = episode(1, stalled);
    CDEpisode* cellular = episode(2, stalled);
    CDEpisode* automatic = episode(3, stalled);
    CDEpisode* gone = episode(4, stalled);
    CDEpisode* last = episode(5, stalled);
    ASSERT_TRUE(manager()->cacheEpisode(user));
    // The second argument lets this one download ignore the cellular setting; the restored
    // operation must still carry that flag.
    ASSERT_TRUE(manager()->cacheEpisode(cellular, true));
    ASSERT_TRUE(manager()->autoCacheEpisode(automatic, false));
    ASSERT_TRUE(manager()->cacheEpisode(gone));
    ASSERT_TRUE(manager()->cacheEpisode(last));
    // The episodes are saved too, since the restored queue has to find them again in the store by
    // their hashes.
    ASSERT_TRUE(context->save());
    EXPECT_TRUE(
        waitUntil([] { return UserDefaults::standardUserDefaults().arrayForKey(kQueueKey).size() == 5; }));

    // Quit; an episode leaves the store, and the next launch starts without a network: the
    // restored queue takes neither a network test nor a filter.
    CacheManager::resetSharedCacheManagerForTesting();
    // Deleted while no manager exists, so its entry remains in the saved queue and points to
    // nothing.
    context->deleteObject(gone);
    ASSERT_TRUE(context->save());
    app()->setNetworkAccessTechnology(BRApplication::NetworkUnreachable);
    UserDefaults::standardUserDefaults().reopen();

    // The first call since the reset creates the new manager, which reads the queue back here. The
    // order is kept and the missing episode leaves no gap.
    EXPECT_EQ(manager()->cachingEpisodes(), (QList<CDEpisode*>{user, cellular, automatic, last}));
    const auto held = manager()->heldOperations();
    ASSERT_EQ(held.size(), 4);
    // Indexed like the restored queue: user, cellular, automatic, last. Only the third was queued
    // automatically and only the second overrides the cellular setting.
    const bool automaticFlags[] = {false, false, true, false};
    const bool cellularFlags[] = {false, true, false, false};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(held[i]->automatic(), automaticFlags[i]) << i;
        EXPECT_EQ(held[i]->overwriteCellularLock(), cellularFlags[i]) << i;
    }
    // The episode that is gone is dropped by the next save.
    ASSERT_TRUE(
        waitUntil([] { return UserDefaults::standardUserDefaults().arrayForKey(kQueueKey).size() == 4; }));
    const QVariantList saved = UserDefaults::standardUserDefaults().arrayForKey(kQueueKey);
    // The deleted episode was fourth of five, so index 3 now belongs to the one that followed it.
    EXPECT_EQ(saved[3].toMap().value(QStringLiteral("identifier")).toString(), last->objectHash());
}

} // namespace
