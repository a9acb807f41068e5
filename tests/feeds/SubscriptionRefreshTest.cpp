/*
 * Refreshes subscriptions against a loopback HTTP server and checks what is fetched, merged,
 * announced, downloaded and saved. A test subscribes feeds with stored episodes, sets the server's
 * answers, runs a refresh and then reads the store and the fixture's records of posts, sounds,
 * notices and saves. These records grow over a whole test, so a test with several runs clears them
 * before the run it wants to measure. Answers have to be in place before the refresh starts. The
 * first test needs neither server nor store: it checks the due rule as a plain function of tag,
 * last update and present time.
 */
#include "CDPlaylist.h"
#include "SubscriptionFixture.h"

#include "StoreLists.h"
#include <QFile>
#include <QTimeZone>

using namespace feedtest;
using Response = LoopbackHttpServer::Response;

namespace {

// Taken once when the program starts, so that stored episodes and feed documents built from it
// carry the same date. By the time a test runs it already lies a little in the past.
const QDateTime kNow = QDateTime::currentDateTime();

TEST(SubscriptionDueRulesTest, AutoRefreshTags) {
    // This is 00:01, not 00:00: 120 seconds earlier is 23:59 of the day before, which makes tag 2
    // due after only two minutes.
    const QDateTime midnight(QDate(2024, 5, 10), QTime(0, 1));
    // Tag 2 goes by the calendar day, so 22 hours later on the same date is still not due. Tags 3
    // to 6 go by elapsed seconds, and reaching the limit is enough: tag 6 is due at 900 but not at
    // 899. An invalid last date means never updated and is due, except under tag 1, which is never
    // due. Tags 0 and 9 are due even when the last update is this very moment.
    struct Case {
        const char* name;
        qint64 tag;
        QDateTime last;
        QDateTime now;
        bool due;
    } cases[] = {
        {"daily, yesterday 23:59 at 00:01", 2, midnight.addSecs(-120), midnight, true},
        {"daily, today 00:01 at 23:00", 2, midnight, midnight.addSecs(22 * 3600), false},
        {"daily, never", 2, QDateTime(), midnight, true},
        {"15 min, exactly 900 s", 6, midnight.addSecs(-900), midnight, true},
        {"15 min, 899 s", 6, midnight.addSecs(-899), midnight, false},
        {"hourly, 3600 s", 5, midnight.addSecs(-3600), midnight, true},
        {"6 h, 21599 s", 4, midnight.addSecs(-21599), midnight, false},
        {"12 h, 43200 s", 3, midnight.addSecs(-43200), midnight, true},
        {"12 h, never", 3, QDateTime(), midnight, true},
        {"never tag, never updated", 1, QDateTime(), midnight, false},
        {"other tag", 0, midnight, midnight, true},
        {"other tag 9", 9, midnight, midnight, true},
    };
    // The case name is printed on failure, since the line number is the same for all cases.
    for (const Case& c : cases)
        EXPECT_EQ(SubscriptionManager::isFeedDue(c.tag, c.last, c.now), c.due) << c.name;
}

// Adds nothing to the fixture but a suite name of its own. The unnamed namespace does not hide it
// from the last test, which stands outside that namespace but in the same source.
class RefreshTest : public SubscriptionTest {};

TEST_F(RefreshTest, UnforcedRefreshFetchesOnlyDueFeedsAndNothingOffline) {
    CDFeed* never = subscribe(server.url("/never"), {{"a", kNow}});
    // Tag 1 keeps this feed out of every unforced refresh, although it has no last update.
    never->setInteger(1, QStringLiteral("AutoRefresh"));
    CDFeed* fresh = subscribe(server.url("/fresh"), {{"a", kNow}});
    fresh->setInteger(6, QStringLiteral("AutoRefresh"));
    // 100 seconds is under the 900 of tag 6, so this feed is not due; the 1000 seconds given to
    // the stale one below are over it.
    fresh->setLastUpdate(kNow.addSecs(-100));
    CDFeed* stale = subscribe(server.url("/stale"), {{"a", kNow}});
    stale->setInteger(6, QStringLiteral("AutoRefresh"));
    stale->setLastUpdate(kNow.addSecs(-1000));
    // Answers any path, so a feed fetched by mistake succeeds and shows up in the request count.
    server.setFallbackHandler([](const LoopbackHttpServer::Request&) {
        return Response::ok(rss("Any", {{"a", kNow}}), "application/rss+xml");
    });

    // Without a network an unforced refresh does nothing at all: even the stale feed is left alone
    // and no finish is posted.
    BRApplication::sharedApplication()->setNetworkAccessTechnology(BRApplication::NetworkUnreachable);
    subscriptions->refreshAllFeedsForce(false);
    // Gives a deferred post or request the chance to appear before the lists are checked for being
    // empty.
    runPendingEvents();
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());

    BRApplication::sharedApplication()->setNetworkAccessTechnology(BRApplication::NetworkReachable);
    refreshAndWait(false);
    // An assertion that stops the test, because the next line reads the first request.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, QByteArray("/stale"));
    EXPECT_EQ(n.syncEpisodes, 1);

    // Forced: every visible feed, whatever the network says.
    server.clearRequests();
    BRApplication::sharedApplication()->setNetworkAccessTechnology(BRApplication::NetworkUnreachable);
    refreshAndWait(true);
    // The feeds tagged never, fresh and stale are all fetched: force overrides the tag, the last
    // update and the network state together.
    EXPECT_EQ(server.requests().size(), 3);
}

// With no subscriptions even a forced refresh has nothing to fetch. Observers still get the
// finish, but no start before it and no sound.
TEST_F(RefreshTest, NothingDuePostsOnlyTheFinishOneTurnLater) {
    subscriptions->refreshAllFeedsForce(true);
    // The finish must not be posted from inside the call; it arrives only once the event loop
    // runs.
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !posted.isEmpty(); }));
    // Runs the loop once more, so that a second or late post would spoil the exact list below.
    runPendingEvents();
    EXPECT_EQ(posted, QStringList{"DidFinishRefreshingFeeds"});
    EXPECT_TRUE(n.sounds.isEmpty());
}

TEST_F(RefreshTest, NewEpisodesAreMergedAnnouncedAndTheNewestDayDownloaded) {
    const QDateTime today(QDate::currentDate(), QTime(6, 0));
    CDFeed* feed = subscribe(server.url("/feed"), {{"a", today.addDays(-2)}, {"b", today.addDays(-1)}});
    // Both stored episodes are played, which leaves the arriving ones as the only candidates for
    // the automatic download.
    episode(feed, "a")->setConsumed(true);
    episode(feed, "b")->setConsumed(true);
    // The document brings two unknown episodes: c, newer than anything stored, and d, five days
    // old and so older than both stored ones. a and b are repeated and must not be added again.
    server.setResponse("/feed", Response::ok(rss("Show", {{"c", today, "Show: Newest"},
                                                          {"b", today.addDays(-1)},
                                                          {"a", today.addDays(-2)},
                                                          {"d", today.addDays(-5)}}),
                                             "application/rss+xml")
                                    .addHeader("ETag", "\"v1\""));
    refreshAndWait();

    EXPECT_EQ(guids(feed), (QStringList{"a", "b", "c", "d"}));
    EXPECT_FALSE(episode(feed, "c")->consumed()); // newer than the newest stored episode
    EXPECT_EQ(n.notices.size(), 2);
    // The item title "Show: Newest" is announced as "Show - Newest".
    EXPECT_TRUE(n.notices.contains(QStringLiteral("New Episode available in Brimlet.|Show - Newest")))
        << n.notices.join(", ").toStdString();
    // d is new as well, but it does not belong to the newest day, so only c is downloaded.
    EXPECT_EQ(n.autoCached, QStringList{"c"});
    // The exact order can be compared because only one feed is refreshed; posts about the feed lie
    // between those about the run.
    EXPECT_EQ(posted, (QStringList{"WillStartRefreshingFeeds", "DidStartRefreshingFeeds", "WillParseFeed",
                                   "DidAddEpisodes", "DidParseFeed", "DidFinishRefreshingFeeds"}));
    // One post announces both c and d, not one post for each.
    EXPECT_EQ(addedCounts, QList<qsizetype>{2});
    // One sound at the start and one at the end, however many episodes arrived.
    EXPECT_EQ(n.sounds, (QStringList{"Scratch2", "NewEpisodes"}));
    EXPECT_EQ(subscriptions->numOfNewEpisodesAfterRefresh(), 2);
    EXPECT_EQ(subscriptions->numTotalRefreshFeeds(), 1);
    // The progress stays at its full value after the run instead of falling back to zero.
    EXPECT_DOUBLE_EQ(subscriptions->refreshProgress(), 1.0);
    EXPECT_FALSE(subscriptions->isRefreshing());
    EXPECT_EQ(feed->etag(), QStringLiteral("\"v1\""));
    EXPECT_GE(feed->lastUpdate().secsTo(QDateTime::currentDateTime()), 0);
    // The stored value is in seconds since the epoch; five seconds are allowed between the refresh
    // and this check.
    EXPECT_NEAR(UserDefaults::standardUserDefaults().doubleForKey("LastRefreshSubscriptionDate"),
                double(QDateTime::currentSecsSinceEpoch()), 5);
    // Each rise of the activity count during the run has to be matched by a fall, or the
    // application would go on showing network activity.
    EXPECT_EQ(BRApplication::sharedApplication()->networkActivityCount(), 0);
}

// The merge depends on a fingerprint of the enclosures, while the entity tag is taken from the
// answer either way.
TEST_F(RefreshTest, UnchangedContentHashSkipsTheMergeButKeepsTheNewEntityTag) {
    CDFeed* feed = subscribe(server.url("/feed"), {{"a", kNow}});
    server.setResponse(
        "/feed", Response::ok(rss("Show", {{"a", kNow}}), "application/rss+xml").addHeader("ETag", "\"v1\""));
    // The first run stores the tag and the fingerprint that the second run compares with.
    refreshAndWait();
    ASSERT_EQ(feed->etag(), QStringLiteral("\"v1\""));

    // A new item without an enclosure leaves the enclosure fingerprint as it was.
    server.clearRequests();
    server.setResponse(
        "/feed", Response::ok(rss("Show", {{"a", kNow}})
                                  .replace("</channel>",
                                           "<item><title>Text only</title><guid>x</guid></item></channel>"),
                              "application/rss+xml")
                     .addHeader("ETag", "\"v2\""));
    // Drops what the first run may have recorded, so that the list speaks for the second run
    // alone.
    addedCounts.clear();
    refreshAndWait();
    // Asking for value(0) gives an empty request if none was made, so the comparison fails instead
    // of reading past the end.
    EXPECT_EQ(server.requests("/feed").value(0).header("If-None-Match"), QByteArray("\"v1\""));
    // Were the old tag kept, the next request would send "v1" again and the server would have to
    // deliver the whole document once more.
    EXPECT_EQ(feed->etag(), QStringLiteral("\"v2\""));
    EXPECT_FALSE(episode(feed, "x"));
    EXPECT_TRUE(addedCounts.isEmpty());
}

TEST_F(RefreshTest, NotModifiedStillFinishesTheFeed) {
    CDFeed* feed = subscribe(server.url("/feed"), {{"a", kNow}});
    feed->setEtag(QStringLiteral("\"same\""));
    // Three days back, so that the check of the last update below can tell a new stamp from the
    // old one.
    feed->setLastUpdate(kNow.addDays(-3));
    server.setResponse("/feed", Response::withStatus(304));
    refreshAndWait();
    EXPECT_FALSE(posted.contains("DidAddEpisodes"));
    EXPECT_TRUE(posted.contains("DidParseFeed"));
    // An answer of 304 counts as a successful update: the feed gets a new time although nothing
    // was read.
    EXPECT_GT(feed->lastUpdate(), kNow.addSecs(-5));
    // The closing sound differs from the one played when new episodes came in.
    EXPECT_EQ(n.sounds.last(), QStringLiteral("Pop"));
    EXPECT_EQ(n.autoCached, QStringList{"a"}); // the automatic download still runs
}

// The refresh copies the notes and the image of every episode the document lists, and a later
// date; unlisted episodes and unchanged values stay as they are.
TEST_F(RefreshTest, ListedEpisodesTakeTheirNotesImageAndLaterDate) {
    const QDateTime day(QDate(2024, 3, 1), QTime(9, 0));
    CDFeed* feed =
        subscribe(server.url("/feed"), {{"a", day}, {"b", day.addDays(-1)}, {"c", day.addDays(-2)}});
    // b already has the image that the document will list, which covers the unchanged value; a has
    // none yet, and its notes will be replaced.
    episode(feed, "b")->setImageURL(Url(QStringLiteral("http://127.0.0.1:9/b.jpg")));
    episode(feed, "c")->setFulltext(QStringLiteral("Unlisted notes"));
    episode(feed, "a")->setFulltext(QStringLiteral("Earlier notes of a"));
    // Saved and forgotten, as after a restart: the stored notes are compared where they lie.
    manager()->save();
    for (const char* guid : {"a", "b", "c"})
        manager()->objectContext()->refreshObject(episode(feed, guid), false);
    // Returns a guid element followed by notes and an image. Put in place of the plain guid
    // element, it extends an item without any change to the rss helper.
    const auto details = [](const char* guid, const char* notes, const char* image) {
        return QByteArray("<guid>") + guid + "</guid><description>" + notes +
               "</description><itunes:image href=\"http://127.0.0.1:9/" + image + "\"/>";
    };
    // a moves one hour later, b one day earlier, and c is left out, one case for each rule about
    // dates and unlisted episodes.
    QByteArray xml = rss("Show", {{"a", day.addSecs(3600)}, {"b", day.addDays(-2)}});
    // The prefix has to be declared on the root, or the itunes:image elements would make the
    // document ill-formed for a namespace-aware reader.
    xml.replace("<rss version=\"2.0\"",
                "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"")
        .replace("<guid>a</guid>", details("a", "Notes of a", "a.jpg"))
        .replace("<guid>b</guid>", details("b", "Notes of b", "b.jpg"));
    server.setResponse("/feed", Response::ok(xml, "application/rss+xml"));
    refreshAndWait();

    CDEpisode* a = episode(feed, "a");
    EXPECT_EQ(a->fulltext(), QStringLiteral("Notes of a"));
    EXPECT_EQ(a->imageURL().string(), QStringLiteral("http://127.0.0.1:9/a.jpg"));
    EXPECT_EQ(a->pubDate(), day.addSecs(3600));
    CDEpisode* b = episode(feed, "b");
    EXPECT_EQ(b->fulltext(), QStringLiteral("Notes of b"));
    EXPECT_EQ(b->imageURL().string(), QStringLiteral("http://127.0.0.1:9/b.jpg"));
    EXPECT_EQ(b->pubDate(), day.addDays(-1)); // an earlier date is not taken
    // The notes were forgotten in memory above, so this text comes back from the store.
    EXPECT_EQ(episode(feed, "c")->fulltext(), QStringLiteral("Unlisted notes"));
}

TEST_F(RefreshTest, NewsModeKeepsOnlyTheNewestDayUnplayedWithOneSave) {
    const QDateTime today(QDate::currentDate(), QTime(8, 0));
    CDFeed* feed = subscribe(server.url("/news"), {{"o1", today.addDays(-3)}, {"o2", today.addDays(-2)}});
    feed->setBool(true, QStringLiteral("AutoDeleteNewsMode"));
    manager()->save();
    // n1 at 08:00 and n2 at 09:00 share the newest day, so both stay unplayed: the mode keeps a
    // day, not a single episode.
    server.setResponse("/news", Response::ok(rss("News", {{"n1", today},
                                                          {"n2", today.addSecs(3600)},
                                                          {"o2", today.addDays(-2)},
                                                          {"o1", today.addDays(-3)}}),
                                             "application/rss+xml"));
    // Reset after the save of the setup, so that only saves made by the refresh are counted.
    saves = 0;
    refreshAndWait();
    EXPECT_FALSE(episode(feed, "n1")->consumed());
    EXPECT_FALSE(episode(feed, "n2")->consumed());
    EXPECT_TRUE(episode(feed, "o1")->consumed());
    EXPECT_TRUE(episode(feed, "o2")->consumed());
    // Sorted because the test does not depend on the order in which the two caches are removed.
    n.removedCaches.sort();
    EXPECT_EQ(n.removedCaches, (QStringList{"o1", "o2"}));
    // One save for the news mode, one at the end of the run: not one per marked episode.
    EXPECT_LE(saves, 2);
}

TEST_F(RefreshTest, UnplayedEpisodesMoveIntoTheChosenList) {
    CDFeed* feed = subscribe(server.url("/feed"), {{"a", kNow.addDays(-1)}, {"b", kNow}});
    // a is played and has to stay out of the list; b is the only one that may move.
    episode(feed, "a")->setConsumed(true);
    auto* list = context()->insert<CDPlaylist>(QStringLiteral("Playlist"));
    list->setName(QStringLiteral("Queue"));
    manager()->listStore()->addList(list);
    manager()->save();
    // The feed refers to its list by this address, stored as text, and not by name.
    feed->setString(list->objectID().uriRepresentation().toString(), QStringLiteral("FeedAddToPlaylistURI"));
    // Nothing new is delivered, so the move must work on episodes that are already stored.
    server.setResponse("/feed", Response::withStatus(304));
    refreshAndWait();
    ASSERT_EQ(list->sortedEpisodes().size(), 1);
    EXPECT_EQ(list->sortedEpisodes()[0]->guid(), QStringLiteral("b"));

    // A second run adds nothing twice; a stale identifier moves nothing.
    refreshAndWait();
    EXPECT_EQ(list->sortedEpisodes().size(), 1);
    feed->setString(QStringLiteral("x-store://nothing/Playlist/p999"),
                    QStringLiteral("FeedAddToPlaylistURI"));
    refreshAndWait();
    EXPECT_EQ(list->sortedEpisodes().size(), 1);
}

TEST_F(RefreshTest, AFailedFetchFinishesTheFeedUnchanged) {
    CDFeed* feed = subscribe(server.url("/gone"), {{"a", kNow}});
    const QDateTime before = kNow.addDays(-2);
    feed->setLastUpdate(before);
    server.setResponse("/gone", Response::withStatus(404, "<html><body>missing</body></html>"));
    // Both flags start at the opposite of what is expected, so a callback that never runs cannot
    // pass.
    bool completed = false;
    bool success = true;
    // The callback writes to local variables by reference, so the test has to wait for the end of
    // the run before it returns.
    subscriptions->refreshAllFeedsForce(true, [&](bool ok, const QList<CDEpisode*>&, const Error& error) {
        completed = true;
        success = ok;
        EXPECT_FALSE(error.isNull());
    });
    ASSERT_TRUE(waitUntil([&] { return posted.contains(QStringLiteral("DidFinishRefreshingFeeds")); }));
    // The callback has to have run by the time the finish is posted.
    EXPECT_TRUE(completed);
    EXPECT_FALSE(success);
    // A failure leaves the old time in place, so the feed does not pass for freshly updated at the
    // next unforced refresh.
    EXPECT_EQ(feed->lastUpdate(), before);
    // The end of the feed is posted after a failure too, so observers that count feeds are not
    // left waiting.
    EXPECT_TRUE(posted.contains("DidParseFeed"));
}

// A server that cannot be reached is logged as such, once a run, and the reason is kept for the
// window in words the listener understands until a refresh succeeds.
TEST_F(RefreshTest, AnUnreachableServerIsLoggedAsANetworkFailureAndKeptForTheWindow) {
    // The test relies on nothing listening at this loopback port, so the connection itself fails.
    const Url unreachable(QStringLiteral("http://127.0.0.1:9/feed"));
    subscribe(unreachable, {{"a", kNow}}, QStringLiteral("Faraway"));
    CDFeed* broken = subscribe(server.url("/broken"), {{"a", kNow}}, QStringLiteral("Garbled"));
    // This server does answer, if only with a 404 page, and is therefore logged as a parsing error
    // and not as a network failure.
    server.setResponse("/broken", Response::withStatus(404, "<html><body>missing</body></html>"));
    refreshAndWait(true);

    QFile log(BRApplication::sharedApplication()->applicationLogger().filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // The log is searched by feed title, so the two titles must differ from each other.
    EXPECT_EQ(text.count("could not reach the server of 'Faraway'"), 1);
    EXPECT_FALSE(text.contains("error parsing 'Faraway'"));
    EXPECT_TRUE(text.contains("error parsing 'Garbled'"));
    // Failures are looked up by the feed's source address. The exact words are checked only for
    // the network case; for the other feed some reason is enough.
    EXPECT_EQ(subscriptions->refreshFailure(unreachable), QStringLiteral("The server could not be reached."));
    EXPECT_FALSE(subscriptions->refreshFailure(broken->sourceURL()).isEmpty());

    // Once it answers, the failure is forgotten.
    server.setResponse("/broken", Response::ok(rss("Garbled", {{"a", kNow}}), "application/rss+xml"));
    // The unreachable feed fails again in this run, so the failure is cleared for the one feed
    // that succeeded.
    refreshAndWait(true);
    EXPECT_TRUE(subscriptions->refreshFailure(broken->sourceURL()).isEmpty());
}

// An episode qualifies when it is unplayed, belongs to the newest day and its feed is not parked.
// Each refusal below breaks one of these conditions.
TEST_F(RefreshTest, AutomaticDownloadOfOneEpisode) {
    const QDateTime today(QDate::currentDate(), QTime(7, 0));
    CDFeed* feed = subscribe(server.url("/feed"), {{"new", today}, {"old", today.addDays(-1)}});
    EXPECT_TRUE(subscriptions->autoDownloadEpisode(episode(feed, "new")));
    EXPECT_FALSE(subscriptions->autoDownloadEpisode(episode(feed, "old")));
    episode(feed, "new")->setConsumed(true);
    EXPECT_FALSE(subscriptions->autoDownloadEpisode(episode(feed, "new")));
    // Made unplayed again, so that parking is the only reason left for the last refusal.
    episode(feed, "new")->setConsumed(false);
    feed->setParked(true);
    EXPECT_FALSE(subscriptions->autoDownloadEpisode(episode(feed, "new")));
    // One entry for four calls: the refusals started no download.
    EXPECT_EQ(n.autoCached, QStringList{"new"});
}

} // namespace

// Two subscriptions whose documents name one new address end as one subscription of it, with what
// was played, starred and listened to in either; the first to move keeps its own episodes.
TEST_F(RefreshTest, TwoFeedsMovingToOneAddressBecomeOneKeepingTheStatesOfBoth) {
    const QDateTime day(QDate::currentDate().addDays(-10), QTime(6, 0));
    // Show A gets the first two items and Show B all three, so b-only carries a state that exists
    // in one subscription only.
    const QList<Item> items{{"shared", day}, {"listened", day.addDays(1)}, {"b-only", day.addDays(2)}};
    CDFeed* a = subscribe(server.url("/a"), items.mid(0, 2), QStringLiteral("Show A"));
    CDFeed* b = subscribe(server.url("/b"), items, QStringLiteral("Show B"));
    const Url moved = server.url("/moved");
    // The element declares the itunes prefix itself, so the root of the document needs no change.
    const QByteArray named = "<channel><itunes:new-feed-url xmlns:itunes=\"http://www.itunes.com/dtds/"
                             "podcast-1.0.dtd\">" +
                             moved.string().toUtf8() + "</itunes:new-feed-url>";
    // The new address serves the same document and so names itself, which must not count as
    // another move.
    for (const char* path : {"/a", "/b", "/moved"})
        server.setResponse(
            path, Response::ok(rss("Show", items).replace("<channel>", named), "application/rss+xml"));
    // Played in one subscription and starred in the other: the merged episode has to carry both
    // marks.
    episode(b, "shared")->setConsumed(true);
    episode(a, "shared")->setStarred(true);
    // The positions conflict here: A's 300 was played just now, B's 20 a day ago. The later
    // listening wins.
    episode(a, "listened")->setPosition(300);
    episode(a, "listened")->setLastPlayed(QDateTime::currentDateTime());
    episode(b, "listened")->setPosition(20);
    episode(b, "listened")->setLastPlayed(QDateTime::currentDateTime().addDays(-1));
    // Has a position but no date of last playing, and must keep that position all the same.
    episode(b, "b-only")->setPosition(42);

    refreshAndWait();
    QList<CDFeed*> subscribed;
    // Filtered by the subscribed flag, because the store's list may still hold a feed that is no
    // longer subscribed.
    for (CDFeed* feed : manager()->listStore()->feeds())
        if (feed->subscribed())
            subscribed << feed;
    ASSERT_EQ(subscribed.size(), 1);
    CDFeed* kept = subscribed.first();
    EXPECT_EQ(kept->sourceURL(), moved);
    EXPECT_EQ(guids(kept), (QStringList{"b-only", "listened", "shared"}));
    EXPECT_TRUE(episode(kept, "shared")->consumed());
    EXPECT_TRUE(episode(kept, "shared")->starred());
    EXPECT_EQ(episode(kept, "listened")->position(), 300);
    EXPECT_EQ(episode(kept, "b-only")->position(), 42);

    // A later refresh leaves it at one.
    refreshAndWait();
    // The first of the two runs ended with a feed whose document names its own address; this count
    // shows that refreshing it neither splits nor drops it.
    int count = 0;
    for (CDFeed* feed : manager()->listStore()->feeds())
        count += feed->subscribed() ? 1 : 0;
    EXPECT_EQ(count, 1);
}
