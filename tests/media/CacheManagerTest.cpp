/*
 * Runs the shared download manager against a loopback server and checks the whole life of a
 * download: queueing, the limit on parallel transfers, success, failure, cancelling, and the
 * removal of files. The fixture supplies a subscribed feed, builds episodes with one enclosure
 * each, and records the manager's notifications by name. Tests queue episodes, let the event loop
 * run until a condition holds, and then compare notifications, files, settings and power
 * assertions. Tests about removal skip the network and write finished files straight into the
 * manager's storage.
 */
#include "CacheManager.h"
#include "BRCacheHistory.h"
#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CacheOperation.h"
#include "DatabaseManager.h"
#include "DownloadManagerFixture.h"
#include "LoopbackHttpServer.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

namespace {
using Server = LoopbackHttpServer;

// Adds a feed, an episode builder and a notification log to the download fixture.
class CacheManagerTest : public DownloadManagerTest {
protected:
    void SetUp() override {
        DownloadManagerTest::SetUp();
        context = DatabaseManager::sharedDatabaseManager()->objectContext();
        ASSERT_NE(context, nullptr);
        feed = context->insert<CDFeed>(QStringLiteral("Feed"));
        feed->setSourceURL(server.url(QStringLiteral("/feed.xml")));
        feed->setSubscribed(true);
        // Logs the manager's notifications except the update one, so that tests can count events
        // and compare the log with an exact list.
        NotificationCenter::defaultCenter().addObserver(&observer, QString(), [this](const Notification& n) {
            if (n.name.startsWith(QLatin1String("CacheManager")) &&
                n.name != QLatin1String("CacheManagerDidUpdateNotification"))
                posted.append(n.name);
        });
    }
    CDEpisode* episode(int i, const QString& path, const QString& mime = QStringLiteral("audio/mpeg")) {
        auto* e = context->insert<CDEpisode>(QStringLiteral("Episode"));
        e->setObjectHash(QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('a')));
        e->setGuid(QString::number(i));
        e->setFeed(feed);
        auto* m = context->insert<CDMedium>(QStringLiteral("Medium"));
        m->setFileURL(path.startsWith(QLatin1Char('/')) ? server.url(path) : Url(path));
        m->setMimeType(mime);
        m->setByteSize(1000);
        e->addMedium(m);
        return e;
    }
    CacheManager* manager() { return CacheManager::sharedCacheManager(); }
    int count(const QString& name) const { return int(posted.count(name)); }
    // A finished download placed by hand.
    void place(CDEpisode* e, qint64 bytes) {
        // The file is closed on return, so its full size is on disk for the checks that follow. A
        // failed assertion leaves only this helper, not the calling test.
        QFile f(manager()->URLForCachedEpisode(e).toLocalFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }

    BRManagedObjectContext* context = nullptr;
    CDFeed* feed = nullptr;
    QObject observer;
    // Names in the order of arrival; a test clears it to look at a single step.
    QStringList posted;
};

TEST_F(CacheManagerTest, RunsThreeAtATimeAndReturnsToIdleWhenAllHaveEnded) {
    // 60,000 bytes at 200,000 a second take about 0.3 seconds: short enough to finish all four,
    // long enough for the fourth still to be waiting when that is checked.
    Server::Response slow = Server::Response::generated(60000, "audio/mpeg");
    slow.bytesPerSecond = 200000;
    QList<CDEpisode*> episodes;
    for (int i = 0; i < 4; ++i) {
        server.setResponse(QStringLiteral("/e%1.mp3").arg(i), slow);
        episodes.append(episode(i, QStringLiteral("/e%1.mp3").arg(i)));
        // Marked as played beforehand, so finding it unplayed at the end shows that the download
        // changed it.
        episodes.last()->setConsumed(true);
    }
    UserDefaults::standardUserDefaults().setBool(QStringLiteral("EnableManualDownloadFinishedNotification"),
                                                 true);
    for (CDEpisode* e : episodes)
        EXPECT_TRUE(manager()->cacheEpisode(e));
    EXPECT_FALSE(manager()->cacheEpisode(episodes[0])); // already queued
    // The first episode starts the run and the other three join it. The refused repeat posts
    // nothing, which keeps the counts at one and three.
    EXPECT_EQ(count(QStringLiteral("CacheManagerDidStartCachingNotification")), 1);
    EXPECT_EQ(count(QStringLiteral("CacheManagerDidAddEpisodeToCachingQueueNotification")), 3);
    EXPECT_EQ(manager()->cachingEpisodes().size(), 4);
    // One assertion covers the whole run, however many downloads are in it.
    EXPECT_EQ(assertions->count(PowerAssertions::Type::PreventUserIdleSystemSleep), 1);
    // The queue reaches the settings in one write a moment later (or at once when asked to).
    EXPECT_TRUE(
        UserDefaults::standardUserDefaults().arrayForKey(QStringLiteral("CachingEpisodesKey")).isEmpty());
    // Forces the delayed write now; the check above has just shown that the settings were still
    // empty.
    manager()->writeBookkeeping();
    EXPECT_EQ(UserDefaults::standardUserDefaults().arrayForKey(QStringLiteral("CachingEpisodesKey")).size(),
              4);

    ASSERT_TRUE(waitUntil([&] { return server.requests().size() >= 3; }));
    // Gives a wrongly started fourth request time to reach the server. The pause must stay well
    // below the 0.3 seconds a transfer takes, or a finished one would rightly let the fourth
    // begin.
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests(QStringLiteral("/e3.mp3")).size(), 0); // the fourth waits

    ASSERT_TRUE(
        waitUntil([&] { return count(QStringLiteral("CacheManagerDidEndCachingNotification")) == 1; }));
    // One per episode, as against the single end notification for the run.
    EXPECT_EQ(count(QStringLiteral("CacheManagerDidFinishCachingEpisodeNotification")), 4);
    for (CDEpisode* e : episodes) {
        EXPECT_TRUE(manager()->episodeIsCached(e));
        EXPECT_TRUE(manager()->episodeIsCached(e, true));
        EXPECT_FALSE(e->consumed()); // a user download counts as unplayed
        EXPECT_TRUE(e->lastDownloaded().isValid());
    }
    EXPECT_TRUE(manager()->cachingEpisodes().isEmpty());
    // The user hears about the run once, not once per episode.
    EXPECT_EQ(userNotifications, QStringList{QStringLiteral("Downloads Finished")});
    EXPECT_TRUE(waitUntil([] {
        return UserDefaults::standardUserDefaults()
            .arrayForKey(QStringLiteral("CachingEpisodesKey"))
            .isEmpty();
    }));
    const QVariantList index =
        PropertyList::readFile(
            QDir(CacheManager::_pathToStorageLocation()).filePath(QStringLiteral("FileIndex.plist")))
            .toList();
    // One entry per finished download. The assertion also guards the access to the first entry
    // below.
    ASSERT_EQ(index.size(), 4);
    EXPECT_TRUE(index[0]
                    .toMap()
                    .value(QStringLiteral("remoteURL"))
                    .toString()
                    .startsWith(QLatin1String("http://127.0.0.1")));
    // The sleep assertion goes a second after the finish sound.
    ASSERT_TRUE(waitUntil([&] { return assertions->held.isEmpty(); }, 3000));
    // The manager's own flag must agree with the list of held assertions.
    EXPECT_FALSE(manager()->holdsPowerAssertion());
}

// What went wrong stays with the episode (its row shows it) until it is downloaded again.
TEST_F(CacheManagerTest, ADownloadThatFailsSaysWhyUntilItIsTriedAgain) {
    // Three ways to fail: a connection dropped after 20,000 of 60,000 bytes, a refusal by the
    // server, and an address where no server answers.
    Server::Response broken = Server::Response::generated(60000, "audio/mpeg");
    broken.interruption = Server::Interruption::DropAfterBytes;
    broken.interruptAfterBytes = 20000;
    server.setResponse(QStringLiteral("/broken.mp3"), broken);
    server.setResponse(QStringLiteral("/missing.mp3"), Server::Response::withStatus(404));
    CDEpisode* cut = episode(1, QStringLiteral("/broken.mp3"));
    CDEpisode* missing = episode(2, QStringLiteral("/missing.mp3"));
    CDEpisode* unreachable = episode(3, QStringLiteral("http://127.0.0.1:1/gone.mp3"));
    for (CDEpisode* e : {cut, missing, unreachable})
        ASSERT_TRUE(manager()->cacheEpisode(e));
    ASSERT_TRUE(waitUntil([&] { return manager()->cachingEpisodes().isEmpty(); }, 20000));
    EXPECT_EQ(manager()->downloadFailure(cut),
              QStringLiteral("The download broke off before the end of the file."));
    EXPECT_EQ(manager()->downloadFailure(missing), QStringLiteral("The server refused the download (404)."));
    EXPECT_EQ(manager()->downloadFailure(unreachable), QStringLiteral("The server could not be reached."));

    // The same address now gives the complete file, so only the server's behaviour has changed
    // between the two tries.
    server.setResponse(QStringLiteral("/broken.mp3"), Server::Response::generated(60000, "audio/mpeg"));
    ASSERT_TRUE(manager()->cacheEpisode(cut));
    // Asked before any event has run, so it is the queueing itself that clears the reason, not the
    // later success.
    EXPECT_EQ(manager()->downloadFailure(cut), QString()); // trying again clears it
    ASSERT_TRUE(waitUntil([&] { return manager()->episodeIsCached(cut); }, 20000));
    EXPECT_EQ(manager()->downloadFailure(cut), QString());
    // Reasons are kept per episode: a success for one leaves the other's in place.
    EXPECT_FALSE(manager()->downloadFailure(missing).isEmpty());
}

// A download the disk cannot hold is not a download: the episode is not downloaded, its row says
// why, and it downloads once there is room.
TEST_F(CacheManagerTest, ADownloadTheDiskCannotHoldLeavesTheEpisodeDownloadable) {
    server.setResponse(QStringLiteral("/a.mp3"), Server::Response::generated(5000, "audio/mpeg"));
    CDEpisode* e = episode(1, QStringLiteral("/a.mp3"));
    // Asked for before the download starts, so that the test can put something else in the place
    // of the partial file.
    const QString partial = manager()->tempURLForCachedEpisode(e).toLocalFile();
    ASSERT_FALSE(partial.isEmpty());
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), partial)); // writes fail as on a full disk
    ASSERT_TRUE(manager()->cacheEpisode(e));
    ASSERT_TRUE(waitUntil([&] { return manager()->cachingEpisodes().isEmpty(); }, 20000));
    EXPECT_FALSE(manager()->episodeIsCached(e));
    const QString final = manager()->URLForCachedEpisode(e).toLocalFile();
    // Both questions are needed, because exists() follows a link and would miss one whose target
    // is gone. Neither a file nor the link itself may have been moved to the final name.
    EXPECT_FALSE(QFileInfo(final).exists() || QFileInfo(final).isSymLink());
    // The last part is the system's own text for the error, so the reason names the real cause.
    EXPECT_EQ(manager()->downloadFailure(e),
              QStringLiteral("The download could not be written to disk: No space left on device."));

    // Removes the link, not the device it points to; the next try creates an ordinary file.
    QFile::remove(partial); // room again
    // The episode leaves the list before its operation has fully let go of the source, so the
    // second try waits for that.
    ASSERT_TRUE(waitUntil([&] { return !manager()->isCachingSourceOfEpisode(e); }));
    ASSERT_TRUE(manager()->cacheEpisode(e));
    ASSERT_TRUE(waitUntil([&] { return manager()->episodeIsCached(e); }, 20000));
    EXPECT_EQ(QFileInfo(final).size(), 5000);
}

TEST_F(CacheManagerTest, CancellingAllReturnsToIdleAndLetsTheComputerSleep) {
    // Each download would take about 20 seconds, so none can finish before the cancel.
    Server::Response slow = Server::Response::generated(2000000, "audio/mpeg");
    slow.bytesPerSecond = 100000;
    for (int i = 0; i < 4; ++i) {
        server.setResponse(QStringLiteral("/e%1.mp3").arg(i), slow);
        manager()->cacheEpisode(episode(i, QStringLiteral("/e%1.mp3").arg(i)));
    }
    // With three running and the fourth waiting, the cancel has to deal with both kinds.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() >= 3; }));
    manager()->cancelCaching();
    ASSERT_TRUE(
        waitUntil([&] { return count(QStringLiteral("CacheManagerDidEndCachingNotification")) == 1; }));
    // Cancelled downloads post this as well, including the one that never started.
    EXPECT_EQ(count(QStringLiteral("CacheManagerDidFinishCachingEpisodeNotification")), 4);
    EXPECT_TRUE(manager()->cachingEpisodes().isEmpty());
    // Released by the time the run ends, without the delay that follows a successful run.
    EXPECT_FALSE(manager()->holdsPowerAssertion());
    EXPECT_TRUE(assertions->held.isEmpty());
    // A cancelled run is not announced to the user as finished.
    EXPECT_TRUE(userNotifications.isEmpty());
    EXPECT_EQ(manager()->totalOperationCount(), 0);
}

TEST_F(CacheManagerTest, CancellingOneEpisodeMayBarItFromAutomaticDownload) {
    Server::Response slow = Server::Response::generated(2000000, "audio/mpeg");
    slow.bytesPerSecond = 100000;
    server.setResponse(QStringLiteral("/a.mp3"), slow);
    server.setResponse(QStringLiteral("/b.mp3"), slow);
    CDEpisode* a = episode(1, QStringLiteral("/a.mp3"));
    CDEpisode* b = episode(2, QStringLiteral("/b.mp3"));
    manager()->cacheEpisode(a);
    manager()->cacheEpisode(b);
    // The second argument decides whether the episode is entered in the history of automatic
    // downloads. It is entered here although nothing was completed, and that entry is what later
    // bars it.
    manager()->cancelCachingEpisode(a, true);
    manager()->cancelCachingEpisode(b, false);
    EXPECT_TRUE(manager()->cacheHistory()->episodeDidAutoDownload(a));
    EXPECT_FALSE(manager()->cacheHistory()->episodeDidAutoDownload(b));
    // The run has to end before the episodes are offered again; otherwise a refusal might come
    // from the operation still winding down.
    ASSERT_TRUE(
        waitUntil([&] { return count(QStringLiteral("CacheManagerDidEndCachingNotification")) == 1; }));
    EXPECT_FALSE(manager()->autoCacheEpisode(a, false)); // barred
    // Differs from the barred episode only in the flag given at cancelling.
    EXPECT_TRUE(manager()->autoCacheEpisode(b, false));
    EXPECT_TRUE(manager()->isCachingEpisode(b));
    manager()->cancelCaching();
    ASSERT_TRUE(waitUntil([&] { return !manager()->isCaching() && manager()->cachingEpisodes().isEmpty(); }));
}

TEST_F(CacheManagerTest, OnlyWebEnclosuresAreQueued) {
    // The file really exists, so the refusal is due to the kind of address and not to a missing
    // file.
    QFile secret(home->filePath(QStringLiteral("secret")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    EXPECT_FALSE(manager()->cacheEpisode(episode(1, Url::fromLocalFile(secret.fileName()).string())));
    EXPECT_FALSE(manager()->cacheEpisode(episode(2, QStringLiteral("ftp://127.0.0.1/a.mp3"))));
    // Refused before the queue is touched: not even a start is announced.
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(CacheManagerTest, TheStorageLimitRemovesInOrderAndKeepsStarredDownloads) {
    // The limit is set in these units. The files below take 0.75 + 1 + 0.25 + 0.1875 = 2.1875 MB,
    // and the sizes are chosen so that each limit forces a known set of removals.
    constexpr qint64 MB = 1048576;
    QList<CDEpisode*> e;
    for (int i = 0; i < 4; ++i)
        e.append(episode(i, QStringLiteral("/e%1.mp3").arg(i)));
    e[0]->setConsumed(true); // played: first to go
    e[1]->setStarred(true);  // never goes for room
    e[1]->setConsumed(true);
    // With neither of these two played, the publication date alone orders them.
    e[2]->setPubDate(QDateTime::fromSecsSinceEpoch(1000));
    e[3]->setPubDate(QDateTime::fromSecsSinceEpoch(2000));
    place(e[0], 3 * MB / 4);
    place(e[1], MB);
    place(e[2], MB / 4);
    place(e[3], MB / 4 - 65536);                      // leaves room for the small file index
    manager()->autoClearAndMakeRoomForBytes(0, true); // no limit: nothing goes
    EXPECT_TRUE(manager()->episodeIsCached(e[0]));
    // Drops what came before, so the log holds only what the new limit causes.
    posted.clear();
    // A changed limit applies at once.
    UserDefaults::standardUserDefaults().setInteger(QStringLiteral("AutoCacheStorageLimit"), 2);
    // About 0.2 MB over: the played one goes; the starred one is kept.
    EXPECT_FALSE(manager()->episodeIsCached(e[0]));
    // This one is played as well, so the star outweighs the rule that played episodes go first.
    EXPECT_TRUE(manager()->episodeIsCached(e[1]));
    // Removing the played file leaves 1.4375 MB, which is under the limit, so the clearing stops
    // there.
    EXPECT_TRUE(manager()->episodeIsCached(e[2]));
    EXPECT_EQ(posted, QStringList{QStringLiteral("CacheManagerDidClearCacheNotification")});
    // A removed download goes to the user's trash, never into the folder the program runs from.
    EXPECT_EQ(QDir(home->filePath(QStringLiteral(".local/share/Trash/files"))).entryList(QDir::Files).size(),
              1);

    // From 1.4375 MB, removing the older file leaves 1.1875, still over 1 MB, so the newer one has
    // to go too. What remains is the starred file of 1 MB.
    UserDefaults::standardUserDefaults().setInteger(QStringLiteral("AutoCacheStorageLimit"), 1);
    // About 0.45 MB over: the older publication, then the newer; the starred one stays.
    EXPECT_FALSE(manager()->episodeIsCached(e[2]));
    EXPECT_FALSE(manager()->episodeIsCached(e[3]));
    EXPECT_TRUE(manager()->episodeIsCached(e[1]));

    // With true the call spares a starred download; with false, as below, it removes even that.
    manager()->removeCacheForEpisode(e[1], true);
    EXPECT_TRUE(manager()->episodeIsCached(e[1]));
    manager()->removeCacheForEpisode(e[1], false);
    EXPECT_FALSE(manager()->episodeIsCached(e[1]));
}

TEST_F(CacheManagerTest, TidyUpRemovesDownloadsOfUnknownEpisodes) {
    CDEpisode* known = episode(1, QStringLiteral("/a.mp3"));
    place(known, 10);
    const QString storage = CacheManager::_pathToStorageLocation();
    // The name has the form of a real download, 32 characters and an extension, but no episode has
    // this hash.
    const QString stray = QDir(storage).filePath(QStringLiteral("ffffffffffffffffffffffffffffffff.mp3"));
    QFile f(stray);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The index file lives in the same folder as the downloads and may be written only after the
    // call, hence the wait at the end.
    manager()->saveFileIndex();
    manager()->tidyUp();
    EXPECT_FALSE(QFile::exists(stray));
    // The known episode's file lies beside the stray one and must survive the same pass.
    EXPECT_TRUE(manager()->episodeIsCached(known));
    EXPECT_TRUE(
        waitUntil([&] { return QFile::exists(QDir(storage).filePath(QStringLiteral("FileIndex.plist"))); }));
}

TEST_F(CacheManagerTest, ClearingAllDownloadsForgetsResumeInformationAndHistory) {
    CDEpisode* e = episode(1, QStringLiteral("/a.mp3"));
    place(e, 10);
    // An unfinished download of a second episode, placed by hand under its temporary name.
    QFile partial(manager()->tempURLForCachedEpisode(episode(2, QStringLiteral("/b.mp3"))).toLocalFile());
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.close();
    // One made-up entry is enough, since the check is only whether the key still has a value.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("DownloadResumeInfos"),
                                                   QVariantMap{{QStringLiteral("x"), QVariantMap{}}});
    // Entered as already downloaded automatically, which would bar the episode from another
    // automatic download if the clearing left it in place.
    manager()->cacheHistory()->setEpisode(e, true);
    EXPECT_TRUE(manager()->clearAllDownloads());
    EXPECT_FALSE(manager()->episodeIsCached(e));
    // Partial files go together with the finished ones, so no later download can resume from them.
    EXPECT_FALSE(partial.exists());
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasUserValue(QStringLiteral("DownloadResumeInfos")));
    EXPECT_FALSE(manager()->cacheHistory()->episodeDidAutoDownload(e));
}
} // namespace
