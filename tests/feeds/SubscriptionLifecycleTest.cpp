/*
 * Follows a feed through subscribing, reloading and unsubscribing, and checks what each step does
 * to the stored episodes and to the rest of the program. Feeds come from a loopback server whose
 * answers a test may change between two steps, so a second reload can meet other pages than the
 * first. The fixture's n records what the program is told to do, such as stopping playback or
 * removing downloads, and tests clear parts of it between steps so that old entries do not count.
 */
#include "CDChapter.h"
#include "CDPlaylist.h"
#include "SubscriptionCloud.h"
#include "SubscriptionFixture.h"

#include "StoreLists.h"
using namespace feedtest;
using Response = LoopbackHttpServer::Response;

namespace {

const QDateTime kDay(QDate(2024, 3, 10), QTime(12, 0));

class LifecycleTest : public SubscriptionTest {
protected:
    // (success, added guids) of a reload, once it has completed.
    std::pair<bool, QStringList> reload(CDFeed* feed, bool recover) {
        bool done = false;
        bool success = false;
        QStringList added;
        subscriptions->reloadContentOfFeed(feed, recover,
                                           [&](bool ok, const QList<CDEpisode*>& episodes, const Error&) {
                                               done = true;
                                               success = ok;
                                               for (CDEpisode* e : episodes)
                                                   added << e->guid();
                                           });
        // If the wait runs out, the pair stays (false, empty), the same as for a failed reload.
        // This expectation tells the two apart.
        EXPECT_TRUE(waitUntil([&] { return done; }));
        // Sorted, so callers compare which episodes were added and not the order in which the feed
        // gave them.
        added.sort();
        return {success, added};
    }
};

// Takes a single host and port for the cloud and hands out fixed credentials, which lets the
// loopback server play the part of the cloud.
class FakeCloud : public SubscriptionCloud {
public:
    explicit FakeCloud(QString host) : m_host(std::move(host)) {}
    bool urlIsBrimletCloudURL(const Url& url) override {
        return url.host() == m_host && url.port() == m_port;
    }
    // The caller passes two valid pointers; both are filled before the answer is true.
    bool accountCredentials(QString* uuid, QString* token) override {
        *uuid = QStringLiteral("account-uuid");
        *token = QStringLiteral("secret-token");
        return true;
    }
    void setPort(int port) { m_port = port; }

private:
    QString m_host;
    // No server listens on port -1, so until setPort is called the loopback server's addresses do
    // not count as the cloud's.
    int m_port = -1;
};

TEST_F(LifecycleTest, SubscribingAURLThatMovedStoresItUnderTheNewAddress) {
    // Status 301 is a permanent move, which is why the new address replaces the one the user gave.
    server.setRedirect("/old", 301, server.urlString("/new").toUtf8());
    server.setResponse(
        "/new", Response::ok(rss("Moved", {{"a", kDay}, {"b", kDay.addDays(-1)}}), "application/rss+xml"));
    CDFeed* stored = nullptr;
    bool done = false;
    subscriptions->subscribeFeedWithURL(server.url("/old"), 0, [&](CDFeed* feed, const Error& error) {
        stored = feed;
        done = true;
        EXPECT_TRUE(error.isNull());
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sourceURL(), server.url("/new"));
    EXPECT_TRUE(stored->subscribed());
    // An episode's identity is made from the feed address and its guid. Identities made from
    // "/old" would not match those of a later read of "/new", and the same episodes would look
    // new.
    for (CDEpisode* e : stored->episodes())
        EXPECT_EQ(e->objectHash(), BREpisode::objectHashFor(server.url("/new"), e->guid()));
    EXPECT_EQ(BRApplication::sharedApplication()->networkActivityCount(), 0);
    // The newest day is downloaded; no cloud credentials went to an ordinary server.
    EXPECT_EQ(n.autoCached, QStringList{"a"});
    EXPECT_FALSE(server.requests("/new").value(0).hasHeader("Authorization"));

    // A failed subscription stores nothing and balances the activity count.
    done = false;
    Error failure;
    subscriptions->subscribeFeedWithURL(server.url("/missing"), 0, [&](CDFeed* feed, const Error& error) {
        EXPECT_FALSE(feed);
        failure = error;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(failure.isNull());
    // Still just the feed that moved; "/missing" has left no half-made entry.
    EXPECT_EQ(manager()->listStore()->feeds().size(), 1);
    EXPECT_EQ(BRApplication::sharedApplication()->networkActivityCount(), 0);
}

TEST_F(LifecycleTest, ACloudFeedCarriesTheAccountsCredentials) {
    auto cloud = std::make_shared<FakeCloud>(QStringLiteral("127.0.0.1"));
    // The server's port is known only at run time, so the fake gets it here, before any address is
    // put to it.
    cloud->setPort(server.port());
    subscriptions->setCloud(cloud);
    server.setBasicAuth("/cloud", "account-uuid", "secret-token",
                        Response::ok(rss("Cloud", {{"a", kDay}}), "application/rss+xml"));
    CDFeed* stored = nullptr;
    bool done = false;
    subscriptions->subscribeFeedWithURL(server.url("/cloud"), 0, [&](CDFeed* feed, const Error&) {
        stored = feed;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Taken back before the checks, so the fake does not outlast its use in this test.
    subscriptions->setCloud(nullptr);
    EXPECT_TRUE(stored);
    // At least one: credentials may go along with the first request or follow a challenge, and
    // either will do.
    EXPECT_GE(server.authorizationAttempts("/cloud"), 1);
}

// Two reloads of the same feed. In the first the last page fails, so "d" and "gone" are both
// unseen and must both stay; in the second every page is read and only "gone" is really unlisted.
TEST_F(LifecycleTest, ReloadReadsEveryPageAndRemovesUnlistedEpisodesOnlyAfterACompleteRead) {
    CDFeed* feed =
        subscribe(server.url("/p1"), {{"a", kDay}, {"gone", kDay.addDays(-9)}, {"d", kDay.addDays(-3)}});
    // A stored copy of "a" under another identity (an older reading of the feed).
    auto* duplicate = context()->insert<CDEpisode>(QStringLiteral("Episode"));
    duplicate->setGuid(QStringLiteral("a"));
    duplicate->setObjectHash(QStringLiteral("older-identity"));
    duplicate->setPubDate(kDay.addDays(-20));
    duplicate->setFeed(feed);
    auto* chapter = context()->insert<CDChapter>(QStringLiteral("Chapter"));
    episode(feed, "d")->addChapter(chapter);
    // Archived, to show the difference between the two reloads: the first, without recover, keeps
    // the flag and the second clears it.
    episode(feed, "d")->setArchived(true);
    manager()->save();

    // The last path given to pagingLinks is the page to read next: "/p1" leads to "/p2" and that
    // to "/p3". In the second round "/p3" names none, and the read is complete there.
    server.setResponse("/p1", Response::ok(rss("Paged", {{"a", kDay}, {"b", kDay.addDays(-1)}},
                                               pagingLinks(server, "/p1", "/p3", "/p2")),
                                           "application/rss+xml"));
    server.setResponse(
        "/p2", Response::ok(rss("Paged", {{"c", kDay.addDays(-2)}}, pagingLinks(server, "/p1", "/p3", "/p3")),
                            "application/rss+xml"));
    server.setResponse("/p3", Response::withStatus(500, "<html><body>down</body></html>"));

    saves = 0;
    auto [ok, added] = reload(feed, false);
    // A later page that fails does not make the reload fail: what the first two pages held is
    // taken in, here "b" and "c".
    EXPECT_TRUE(ok);
    EXPECT_EQ(added, (QStringList{"b", "c"}));
    // The third page failed: nothing is removed for being unlisted.
    EXPECT_TRUE(episode(feed, "gone"));
    EXPECT_TRUE(episode(feed, "d"));
    EXPECT_TRUE(episode(feed, "d")->archived());
    // The duplicate left through the store's removal, so Up Next let go of it too.
    EXPECT_TRUE(duplicate->isDeleted());
    EXPECT_TRUE(n.erasedFromUpNext.contains("a"));
    // The chapter of "d" goes although "d" was not on any page that could be read and itself
    // stays.
    EXPECT_TRUE(chapter->isDeleted());
    EXPECT_LE(saves, 1);

    // With every page read, unlisted episodes go, with their downloads; recover clears archived.
    server.setResponse(
        "/p3", Response::ok(rss("Paged", {{"d", kDay.addDays(-3)}}, pagingLinks(server, "/p1", "/p3")),
                            "application/rss+xml"));
    // Cleared so that the entry for "gone" can only come from the second reload.
    n.removedCaches.clear();
    std::tie(ok, added) = reload(feed, true);
    EXPECT_TRUE(ok);
    // "d" is read for the first time now, but it was stored all along, so it does not count as
    // added.
    EXPECT_TRUE(added.isEmpty());
    EXPECT_EQ(guids(feed), (QStringList{"a", "b", "c", "d"}));
    EXPECT_FALSE(episode(feed, "d")->archived());
    EXPECT_TRUE(n.removedCaches.contains("gone"));
    // A reload is not a refresh run.
    EXPECT_FALSE(posted.contains("WillStartRefreshingFeeds"));
}

// The feed's own setting overrules the removal: "old" is missing from a completely read feed and
// would otherwise go.
TEST_F(LifecycleTest, ReloadKeepsUnlistedEpisodesWhenTheFeedShowsThem) {
    CDFeed* feed = subscribe(server.url("/feed"), {{"a", kDay}, {"old", kDay.addDays(-5)}});
    feed->setBool(true, QStringLiteral("ShowUnavailableEpisodes"));
    server.setResponse("/feed", Response::ok(rss("Show", {{"a", kDay}}), "application/rss+xml"));
    EXPECT_TRUE(reload(feed, false).first);
    EXPECT_TRUE(episode(feed, "old"));

    server.setResponse("/feed", Response::withStatus(404, "<html><body>gone</body></html>"));
    // A reload whose only page fails reports failure and leaves the stored episodes as they were.
    EXPECT_FALSE(reload(feed, false).first);
    EXPECT_TRUE(episode(feed, "a"));
}

TEST_F(LifecycleTest, UnsubscribingStopsPlaybackFirstAndKeepsTheFeedStored) {
    CDFeed* feed = subscribe(server.url("/feed"), {{"a", kDay}, {"b", kDay.addDays(-1)}});
    CDFeed* other = subscribe(server.url("/other"), {{"x", kDay}});
    auto* list = context()->insert<CDPlaylist>(QStringLiteral("Playlist"));
    list->setName(QStringLiteral("Mixed"));
    manager()->listStore()->addList(list);
    list->addEpisode(episode(feed, "a"));
    list->addEpisode(episode(other, "x"));
    // The playing episode is not the one in the playlist, so stopping cannot be a side effect of
    // clearing the list.
    n.playing = episode(feed, "b");

    subscriptions->unsubscribeFeed(feed);
    // The order counts: playback ends before the feed's downloads are removed, so the player does
    // not lose the file under it.
    EXPECT_EQ(n.calls, (QStringList{"stop", "removeCacheForFeed"}));
    EXPECT_EQ(n.resetFeeds, QList<CDFeed*>{feed});
    ASSERT_EQ(list->sortedEpisodes().size(), 1);
    EXPECT_EQ(list->sortedEpisodes()[0]->guid(), QStringLiteral("x"));
    // The order of leaving Up Next is left open; both episodes have to go, including "b", which is
    // in no playlist.
    n.erasedFromUpNext.sort();
    EXPECT_EQ(n.erasedFromUpNext, (QStringList{"a", "b"}));
    EXPECT_FALSE(feed->subscribed());
    // The stored feed and its episodes remain; only the subscribed flag and the place in the list
    // are gone. The next step relies on this when it plays an episode of the feed.
    EXPECT_FALSE(feed->isDeleted());
    EXPECT_EQ(manager()->listStore()->feeds(), QList<CDFeed*>{other});

    // The playing episode of another feed keeps playing.
    n.calls.clear();
    n.playing = episode(feed, "a");
    subscriptions->unsubscribeFeed(other);
    // No "stop" this time: what plays belongs to another feed than the one being unsubscribed.
    EXPECT_EQ(n.calls, QStringList{"removeCacheForFeed"});
}

} // namespace
