/*
 * Checks how a device's sync handlers log local edits and how they apply what the service sends.
 * The fixture builds one device with one feed and one episode and empties the change logs, so a
 * test starts without entries of its own setup. The tests edit managed objects, save the device
 * and read the handler's log, or they put records into a test service, run a sync and look at the
 * resulting objects, errors and callbacks. One test stops a run halfway with a Gate and has to
 * open it again before it waits for the run to end.
 */
#include "SyncDevice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

namespace {

class SyncHandlerTest : public SyncTest {
protected:
    void SetUp() override {
        device = makeDevice(QStringLiteral("a"));
        feed = device->addFeed(QStringLiteral("http://feeds.example/show.xml"));
        episode = device->addEpisode(feed, QStringLiteral("e0"));
        device->save();
        // The objects made above would otherwise count as local changes in the first log a test
        // reads.
        for (auto& handler : device->handlers)
            handler->changeLog()->clear();
    }
    // "post", "delete" or "" for the uid in the handler's log; the log is emptied afterwards.
    static QString logged(BRSyncHandlerBase* handler, const QString& uid) {
        // Deletions are read after posts, so a uid in both lists gives "delete" and a uid in
        // neither gives "".
        QString method;
        for (const QJsonObject& r : handler->changeLog()->objectsToPost())
            if (r.value("uid").toString() == uid)
                method = QStringLiteral("post");
        for (const QJsonObject& r : handler->changeLog()->objectsToDelete())
            if (r.value("uid").toString() == uid)
                method = QStringLiteral("delete");
        // Without this, an entry of one step would still be there for the next, and a step that
        // should record nothing would read the old one.
        handler->changeLog()->clear();
        return method;
    }

    std::unique_ptr<SyncDevice> device;
    // Both raw pointers refer to objects of the device's context, so they are usable only while
    // the device lives.
    CDFeed* feed = nullptr;
    CDEpisode* episode = nullptr;
};

} // namespace

// The steps build on each other, so their order matters. The episode starts unstarred at position
// 0, so playing it brings it to the state that is logged as a deletion. The star takes it out of
// that state, and it is still starred when the position moves to 9. A new title alone records
// nothing for an episode or a subscribed feed, but it does for a bookmark.
TEST_F(SyncHandlerTest, LocalChangesAreRecordedByTheRulesOfTheirClass) {
    CDFeed* other = device->addFeed(QStringLiteral("http://feeds.example/other.xml"), false);
    device->save();
    device->feeds->changeLog()->clear();
    CDBookmark* bookmark = nullptr;
    // Copied when the bookmark is made, because the last step still needs the uid after the object
    // has been deleted.
    QString bookmarkUid;

    struct Step {
        const char* name;
        std::function<void()> change;
        BRSyncHandlerBase* handler;
        // A function and not a value: the bookmark's uid does not exist until its step has run.
        std::function<QString()> uid;
        QString expected;
    };
    const auto hash = [this] { return episode->objectHash(); };
    const auto feedURL = [this] { return feed->sourceURL_(); };
    const auto otherURL = [other] { return other->sourceURL_(); };
    const Step steps[] = {
        {"played at 0, unstarred, unarchived", [&] { episode->setConsumed(true); }, device->episodes, hash,
         "delete"},
        {"starred again", [&] { episode->setStarred(true); }, device->episodes, hash, "post"},
        {"only the title", [&] { episode->setTitle("new"); }, device->episodes, hash, ""},
        {"position", [&] { episode->setPosition(9); }, device->episodes, hash, "post"},
        {"subscribed feed's title", [&] { feed->setTitle("new"); }, device->feeds, feedURL, ""},
        {"subscribed feed's rank", [&] { feed->setRank(3); }, device->feeds, feedURL, "post"},
        {"unsubscribed", [&] { feed->setSubscribed(false); }, device->feeds, feedURL, "delete"},
        {"any change of an unsubscribed feed", [&] { other->setTitle("x"); }, device->feeds, otherURL,
         "delete"},
        {"subscribed", [&] { other->setSubscribed(true); }, device->feeds, otherURL, "post"},
        {"new bookmark",
         [&] {
             bookmark = device->addBookmark("mark", 1);
             bookmarkUid = bookmark->uid();
         },
         device->bookmarks, [&] { return bookmarkUid; }, "post"},
        {"bookmark title", [&] { bookmark->setTitle("renamed"); }, device->bookmarks,
         [&] { return bookmarkUid; }, "post"},
        {"bookmark deleted", [&] { device->context->deleteObject(bookmark); }, device->bookmarks,
         [&] { return bookmarkUid; }, "delete"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        device->save();
        EXPECT_EQ(logged(step.handler, step.uid()), step.expected);
    }
}

// Two episodes are starred between the same two saves, one directly and one through a child
// context marked as sync. A handler that went by the time of a change would treat both alike; only
// the direct one may be posted.
TEST_F(SyncHandlerTest, ChangesAreToldApartByTheirOriginNotByTheirTiming) {
    CDEpisode* other = device->addEpisode(feed, QStringLiteral("e1"));
    device->save();
    device->episodes->changeLog()->clear();
    // In one turn of the event loop: a local change, then a sync's child context commits.
    episode->setStarred(true);
    BRManagedObjectContext child(device->context.get());
    child.setChangeOrigin(ChangeOrigin::Sync);
    static_cast<CDEpisode*>(child.objectWithID(other->objectID()))->setStarred(true);
    // Hands the star up to the device's context, so the save that follows carries changes of both
    // origins at once.
    child.save();
    device->save();
    EXPECT_TRUE(other->starred());
    const QList<QJsonObject> posts = device->episodes->changeLog()->objectsToPost();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].value("uid"), episode->objectHash());

    // The saves that end a run record nothing either.
    service.putRecord(kAccount, kEpisodeClass, {{"uid", other->objectHash()}, {"starred", false}}, 5);
    device->episodes->changeLog()->clear();
    // The record's time of 5 is long past, yet it is applied, because the emptied log holds no
    // local entry that would stand against it.
    device->sync(device->episodes);
    EXPECT_FALSE(other->starred());
    EXPECT_FALSE(device->episodes->hasLocalChanges());
}

// Both episodes come back from the service as played, but one is also starred. The star protects
// its download, so the removals hold just the hash of the other.
TEST_F(SyncHandlerTest, EpisodesPlayedElsewhereLoseTheirDownloadWhenTheFeedSaysSo) {
    feed->setBool(true, QStringLiteral("AutoDeleteAfterMarkedAsPlayed"));
    CDEpisode* starred = device->addEpisode(feed, QStringLiteral("e1"));
    device->save();
    device->sync(device->episodes);
    // Later than the uploads of the run above, so the service's versions are the newer ones.
    const qint64 later = QDateTime::currentSecsSinceEpoch() + 1000;
    service.putRecord(kAccount, kEpisodeClass, {{"uid", episode->objectHash()}, {"consumed", true}}, later);
    service.putRecord(kAccount, kEpisodeClass,
                      {{"uid", starred->objectHash()}, {"consumed", true}, {"starred", true}}, later);
    device->sync(device->episodes);
    EXPECT_EQ(device->downloads.removed, QStringList({episode->objectHash()}));
}

// Sixty records meet sixty local episodes, e0 from SetUp() and e1 to e59 from the loop. At fifty a
// batch they arrive as 50 and 10, which allows two lookups; a fetch for each record would count
// 60.
TEST_F(SyncHandlerTest, TheFirstEpisodeRunFindsEpisodesWithoutAFetchEach) {
    for (int i = 1; i < 60; ++i)
        device->addEpisode(feed, QStringLiteral("e%1").arg(i));
    device->save();
    for (int i = 0; i < 60; ++i)
        service.putRecord(
            kAccount, kEpisodeClass,
            {{"uid", CDEpisode::computeObjectHash(feed->sourceURL_(), QStringLiteral("e%1").arg(i))},
             {"starred", true}},
            QDateTime::currentSecsSinceEpoch() + 1000);
    // Atomic because the run works on the device's queue, so SQL may be traced outside the test's
    // own thread.
    std::atomic<int> lookups{0};
    device->store->setTraceHandler([&](const QString& sql) {
        // A lookup by hash compares it for equality (reading all of them a page at a time
        // compares with ">" and IS NULL; every fetch of episodes reads the column).
        static const QRegularExpression lookup(QStringLiteral("WHERE.*objectHash\"?\\s*(=|IN\\b)"));
        if (lookup.match(sql).hasMatch())
            ++lookups;
    });
    device->sync(device->episodes);
    // The handler refers to the local counter and must be gone before the test returns.
    device->store->setTraceHandler({});
    EXPECT_LE(lookups.load(), 2); // one per batch of fifty
    EXPECT_EQ(device->all<CDEpisode>("Episode", "starred == true").size(), 60);
}

// Comparing the whole list shows that the run asked for one subscription and no more. The feed
// must already be subscribed when sync() returns, so the run has to wait for the subscription to
// finish.
TEST_F(SyncHandlerTest, AFeedSubscribedElsewhereIsSubscribedHereAfterTheRun) {
    const QString url = QStringLiteral("http://feeds.example/new.xml");
    service.putRecord(kAccount, kFeedClass, {{"uid", url}, {"parked", false}, {"rank", 1}}, 10);
    device->sync(device->feeds);
    EXPECT_EQ(device->subscriptions, (QList<QPair<QString, qint64>>{{url, 6}}));
    ASSERT_NE(device->feedWithURL(url), nullptr);
    EXPECT_TRUE(device->feedWithURL(url)->subscribed());
    EXPECT_TRUE(device->errors.isEmpty());
}

// The end of a feed run waits for the subscriptions it started, but not for ever, and a
// subscription that is cancelled (its completion dropped) counts as done.
TEST_F(SyncHandlerTest, TheWaitForSubscriptionsIsBoundedAndCountsCancelledOnes) {
    struct Case {
        const char* name;
        SyncDevice::SubscribeMode mode;
        // The longest wait in seconds. The failed and the cancelled subscription are given 60 but
        // must be over within the ten seconds checked below, so their end has to be noticed; the
        // one that never completes is given up after 0.3.
        double limit;
        bool subscribed;
    };
    const Case cases[] = {
        {"failed", SyncDevice::SubscribeMode::Fail, 60, false},
        {"cancelled", SyncDevice::SubscribeMode::Drop, 60, false},
        {"never completes", SyncDevice::SubscribeMode::Never, 0.3, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new address for each case, as the feed of the case before is already known to the
        // device.
        const QString url = QStringLiteral("http://feeds.example/new%1.xml").arg(++n);
        service.putRecord(kAccount, kFeedClass, {{"uid", url}, {"parked", false}, {"rank", 1}},
                          QDateTime::currentSecsSinceEpoch() + n);
        device->subscribeMode = c.mode;
        device->environment.subscriptionWaitSeconds = c.limit;
        device->createHandlers();
        QElapsedTimer timer;
        timer.start();
        device->sync(device->feeds);
        EXPECT_LT(timer.elapsed(), 10000);
        // The feed is there even though subscribing did not succeed; it is just not subscribed.
        ASSERT_NE(device->feedWithURL(url), nullptr);
        EXPECT_EQ(device->feedWithURL(url)->subscribed(), c.subscribed);
    }
}

TEST_F(SyncHandlerTest, DeletingTheChangeLogRemovesItsFileAndStopsRecording) {
    const QString path = device->episodes->changeLogURL();
    EXPECT_TRUE(QFile::exists(path));
    device->episodes->deleteChangeLog();
    EXPECT_FALSE(QFile::exists(path));
    // With the log gone, a saved change must neither count as a local change nor create the file
    // again.
    episode->setStarred(true);
    device->save();
    EXPECT_FALSE(device->episodes->hasLocalChanges());
    EXPECT_FALSE(QFile::exists(path));
}

// A first run that brings more than a thousand objects saves them as it goes; the rest and the
// end-of-run work follow when it ends.
TEST_F(SyncHandlerTest, AFirstRunOfALargeLibrarySavesAsItGoes) {
    const qint64 later = QDateTime::currentSecsSinceEpoch() + 1000;
    for (int i = 0; i < 1200; ++i)
        service.putRecord(kAccount, kEpisodeClass,
                          {{"uid", QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'))}, {"starred", true}},
                          later);
    // Copies of a gate share their state: the hook below keeps its own copy, and opening this one
    // lets it go on.
    Gate gate;
    std::atomic<bool> held{false};
    // Deletions are asked for after the records have been fetched, so holding this answer stops
    // the run with its batches received and its final work still to do.
    service.setBeforeAnswer("GET", QStringLiteral("deleted.json"), [&held, gate] {
        held = true;
        gate.pass();
    });
    // Started directly, because device->sync() returns when the run is over and the test has to
    // look in the middle of it.
    device->episodes->syncWithAccount({kAccount, kToken}, device->queue.get(), {});
    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    // Saved through to the store while the run is still out.
    const qint64 stored = device->context->countForFetchRequest(
        FetchRequest(QStringLiteral("Episode"), Predicate::fromFormat(QStringLiteral("starred == true"))));
    // If the save comes at 1000 objects, for example, the other 200 are still waiting for the end
    // of the run.
    EXPECT_GE(stored, 1000);
    EXPECT_LT(stored, 1200);
    EXPECT_FALSE(device->context->hasChanges());
    gate.open();
    device->wait();
    // The hook refers to held, so it is taken out before that variable goes away.
    service.setBeforeAnswer("GET", QStringLiteral("deleted.json"), nullptr);
    EXPECT_TRUE(device->errors.isEmpty());
    EXPECT_EQ(device->all<CDEpisode>("Episode", "starred == true").size(), 1200);
    EXPECT_FALSE(device->context->hasChanges());
}

// A uid is the key a record is found by again; one holding a control character can not be one
// (U+0000 does not survive the store), so every run would add another placeholder for it.
TEST_F(SyncHandlerTest, UidsWithControlCharactersAreRefused) {
    const qsizetype episodes = device->all<CDEpisode>("Episode").size();
    const QString valid = CDEpisode::computeObjectHash(feed->sourceURL_(), QStringLiteral("elsewhere"));
    // The control characters are U+0000, a line feed, U+007F and U+009C, placed in the middle, at
    // the end and at the start. In the first uid, mid(9) after left(8) replaces a character
    // instead of adding one, so the length stays that of a real hash.
    const QStringList refused{valid.left(8) + QChar(0) + valid.mid(9), valid.left(8) + QChar('\n'),
                              QChar(0x7f) + valid.mid(1), valid.left(31) + QChar(0x9c)};
    const qint64 later = QDateTime::currentSecsSinceEpoch() + 1000;
    service.putRecord(kAccount, kEpisodeClass, {{"uid", valid}, {"starred", true}}, later);
    for (const QString& uid : refused) {
        service.putRecord(kAccount, kEpisodeClass, {{"uid", uid}, {"starred", true}}, later);
        // The added letter gives the deletion a uid of its own, so it does not take away the
        // record just put.
        service.putDeletion(kAccount, kEpisodeClass, uid + QStringLiteral("d"), later);
    }
    // Repeated because a uid that can not be found again would add an episode per run. The total
    // must stay at the starting count plus one, for the valid uid, also after the third run.
    for (int run = 0; run < 3; ++run) {
        device->sync(device->episodes);
        EXPECT_EQ(device->all<CDEpisode>("Episode").size(), episodes + 1) << "after run " << run + 1;
    }
    ASSERT_NE(device->episodeWithHash(valid), nullptr);
    EXPECT_TRUE(device->episodeWithHash(valid)->starred());
}
