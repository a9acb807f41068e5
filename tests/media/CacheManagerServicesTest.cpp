/*
 * Checks the download manager through the objects that connect it to the rest of the program.
 * SetUp installs the adapters through which the store and the subscription manager reach it, so a
 * call on either one should show its effect in the shared CacheManager. The remaining tests cover
 * the library view that the downloads use, including feed passwords kept in a fake secret store,
 * and the view handed to the player. Finished downloads are mostly faked by writing a byte to the
 * path where the manager expects the file.
 */
#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CacheManager.h"
#include "CacheManagerStoreDownloads.h"
#include "CacheManagerSubscriptionDownloads.h"
#include "CacheOperation.h"
#include "DatabaseManager.h"
#include "DownloadManagerFixture.h"
#include "FakeSecretStore.h"
#include "LoopbackHttpServer.h"
#include "StoreCacheLibrary.h"
#include "SubscriptionManager.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The download manager wired to the real store and subscription manager, as at start-up.
class CacheManagerServicesTest : public DownloadManagerTest {
protected:
    // The base fixture comes first. The adapters and the secret store are in place before a test
    // makes its first episode or password, so every call already goes through them.
    void SetUp() override {
        DownloadManagerTest::SetUp();
        DatabaseManager::sharedDatabaseManager()->setDownloads(
            std::make_shared<CacheManagerStoreDownloads>());
        SubscriptionManager::sharedSubscriptionManager()->setDownloads(
            std::make_shared<CacheManagerSubscriptionDownloads>());
        context = DatabaseManager::sharedDatabaseManager()->objectContext();
        ASSERT_NE(context, nullptr);
        context->setSecretStore(secrets);
        feed = context->insert<CDFeed>(QStringLiteral("Feed"));
        feed->setSourceURL(server.url(QStringLiteral("/feed.xml")));
        feed->setSubscribed(true);
    }
    // Running downloads are cancelled while the managers still exist. The subscription manager
    // goes before the download manager that its adapter serves, and the base fixture is taken down
    // last.
    void TearDown() override {
        CacheManager::sharedCacheManager()->cancelCaching();
        SubscriptionManager::resetSharedSubscriptionManagerForTesting();
        CacheManager::resetSharedCacheManagerForTesting();
        DownloadManagerTest::TearDown();
    }
    CDEpisode* episode(int i, const QString& path) {
        auto* e = context->insert<CDEpisode>(QStringLiteral("Episode"));
        // Fills up to 32 characters with the letter b, so 1 becomes 31 of them and a 1.
        e->setObjectHash(QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('b')));
        e->setGuid(QString::number(i));
        e->setPubDate(QDateTime::currentDateTimeUtc());
        e->setFeed(feed);
        auto* m = context->insert<CDMedium>(QStringLiteral("Medium"));
        m->setFileURL(server.url(path));
        m->setMimeType(QStringLiteral("audio/mpeg"));
        // Only the size the feed would announce; the server may send a different amount.
        m->setByteSize(1000);
        e->addMedium(m);
        return e;
    }
    CacheManager* manager() { return CacheManager::sharedCacheManager(); }

    // Held here as well as by the context, so a test can read the stored passwords directly.
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    BRManagedObjectContext* context = nullptr;
    CDFeed* feed = nullptr;
};

TEST_F(CacheManagerServicesTest, TheSubscriptionManagersAutomaticDownloadReachesTheDownloadManager) {
    // At this rate the answer takes about 20 seconds, which keeps the episode in the queue while
    // it is checked.
    LoopbackHttpServer::Response slow = LoopbackHttpServer::Response::generated(2000000, "audio/mpeg");
    slow.bytesPerSecond = 100000;
    server.setResponse(QStringLiteral("/a.mp3"), slow);
    CDEpisode* e = episode(1, QStringLiteral("/a.mp3"));

    // The same call is made twice with only this setting changed, so the setting alone decides
    // between refusal and download.
    feed->setBool(false, QStringLiteral("AutoCacheNewAudioEpisodes"));
    EXPECT_FALSE(
        SubscriptionManager::sharedSubscriptionManager()->autoDownloadEpisode(e)); // the feed's switch is off
    EXPECT_FALSE(manager()->isCachingEpisode(e));

    feed->setBool(true, QStringLiteral("AutoCacheNewAudioEpisodes"));
    EXPECT_TRUE(SubscriptionManager::sharedSubscriptionManager()->autoDownloadEpisode(e));
    EXPECT_TRUE(manager()->isCachingEpisode(e));
    manager()->cancelCaching();
    // Waits for both the idle state and the empty list, so no operation is left running when the
    // managers are reset.
    ASSERT_TRUE(waitUntil([&] { return !manager()->isCaching() && manager()->cachingEpisodes().isEmpty(); }));
}

TEST_F(CacheManagerServicesTest, MarkingPlayedInTheStoreRemovesTheDownloadWhenTheFeedAsks) {
    CDEpisode* kept = episode(1, QStringLiteral("/a.mp3"));
    CDEpisode* removed = episode(2, QStringLiteral("/b.mp3"));
    // No server answer is set up: a file at the final path is enough to count as downloaded. Each
    // file is closed at the end of its pass, before the episodes are marked.
    for (CDEpisode* e : {kept, removed}) {
        QFile f(manager()->URLForCachedEpisode(e).toLocalFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // The star is the only difference between the two; both belong to the feed that asks for
    // removal and both are marked as played.
    kept->setStarred(true);
    feed->setBool(true, QStringLiteral("AutoDeleteAfterMarkedAsPlayed"));
    DatabaseManager::sharedDatabaseManager()->markEpisode(kept, true);
    DatabaseManager::sharedDatabaseManager()->markEpisode(removed, true);
    EXPECT_TRUE(manager()->episodeIsCached(kept)); // starred downloads are spared
    EXPECT_FALSE(manager()->episodeIsCached(removed));
}

TEST_F(CacheManagerServicesTest, TheStoreLibraryUsesTheStoresOwnRules) {
    StoreCacheLibrary library;
    CDEpisode* e = episode(1, QStringLiteral("/a.mp3"));
    // The same object must come back, not merely an equal one, because both sides work on one
    // context.
    EXPECT_EQ(library.episodeWithObjectHash(e->objectHash()), e);
    EXPECT_EQ(library.preferedMedium(e), e->preferedMedium());

    // The password lives in the secret store under the user name and the feed's address.
    feed->setUsername(QStringLiteral("ann"));
    library.setFeedPassword(feed, QStringLiteral("s3cret"));
    // Looked up in the fake store itself, which fixes the key as user name plus feed address;
    // reading back through the library alone would pass with any key.
    EXPECT_EQ(secrets->passwords.value({QStringLiteral("ann"), feed->sourceURL().absoluteString()}),
              QStringLiteral("s3cret"));
    EXPECT_EQ(library.feedPassword(feed), QStringLiteral("s3cret"));
}

} // namespace

// The player asks the shared download manager through this view, so a downloaded episode plays
// from its file and the end of playback can remove it.
TEST_F(CacheManagerServicesTest, ThePlayersViewAnswersForTheSharedManager) {
    CDEpisode* e = episode(1, QStringLiteral("/a.mp3"));
    const std::shared_ptr<PlaybackDownloads> downloads = sharedPlaybackDownloads();
    EXPECT_FALSE(downloads->episodeIsCached(e));
    // Without this, two empty URLs would satisfy the comparison below.
    ASSERT_FALSE(downloads->URLForCachedEpisode(e).isEmpty());
    EXPECT_EQ(downloads->URLForCachedEpisode(e), manager()->URLForCachedEpisode(e));
    QFile f(manager()->URLForCachedEpisode(e).toLocalFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    // Closed by hand because the object lives to the end of the test and the byte may sit in its
    // buffer until then.
    f.close();
    EXPECT_TRUE(downloads->episodeIsCached(e));
    // Removal goes through the view, and the check below asks the manager itself, so both must
    // mean the same file.
    downloads->removeCacheForEpisode(e, false);
    EXPECT_FALSE(manager()->episodeIsCached(e));
}
