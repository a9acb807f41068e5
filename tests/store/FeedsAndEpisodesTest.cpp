#include "LibraryFixture.h"

#include "CDCategory.h"
#include "CDChapter.h"
#include "CDMedium.h"
#include "CDPlaylist.h"
#include "StoreFeeds.h"
#include "StoreLists.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QUndoStack>

#include <cmath>
#include <limits>

namespace {

// The address identifies a feed: subscribing one of these twice reuses the stored feed, so a test
// that needs separate feeds takes separate addresses.
const QString kFeedA = QStringLiteral("https://a.example/feed");
const QString kFeedB = QStringLiteral("https://b.example/feed");
const QString kFeedC = QStringLiteral("https://c.example/feed");

QStringList titles(const QList<CDFeed*>& feeds) {
    QStringList list;
    for (CDFeed* f : feeds)
        list << f->title();
    return list;
}

// Ranks in the order of the given list, so an expected {0, 1, 2} shows both that the list is
// sorted by rank and that the numbering has no gaps or duplicates.
QList<qint32> ranks(const QList<CDFeed*>& feeds) {
    QList<qint32> list;
    for (CDFeed* f : feeds)
        list << f->rank();
    return list;
}

} // namespace

// Ten episodes in document order: the first and the fourth on the newest day (the fourth earlier
// that day), the rest on earlier days.
TEST_F(LibraryTest, ANewSubscriptionKeepsOnlyTheNewestDayUnplayedUnlessAskedToKeepTheirState) {
    const QList<QDateTime> dates = {day(21, 18), day(20, 9), day(19), day(21, 6), day(18),
                                    day(17),     day(16),    day(15), day(14),    day(13)};
    // Each turn uses its own address. With the same one, the second turn would meet the feed
    // stored by the first and take the path for known feeds instead.
    for (const qint64 options : {qint64(0), qint64(StoreFeeds::KeepEpisodeStateOption)}) {
        SCOPED_TRACE(options);
        const QString address = options ? kFeedB : kFeedA;
        CDFeed* feed =
            manager()->feedStore()->subscribeFeed(LibraryTest::parsedFeed(address, dates), options);
        ASSERT_TRUE(feed);
        EXPECT_TRUE(feed->subscribed());
        EXPECT_FALSE(context()->hasChanges()); // saved
        ASSERT_EQ(feed->episodes().size(), 10);
        QStringList unplayed;
        for (CDEpisode* e : feed->sortedEpisodes())
            if (!e->consumed())
                unplayed << e->guid();
        if (options)
            EXPECT_EQ(unplayed.size(), 10);
        else
            EXPECT_EQ(unplayed, (QStringList{QStringLiteral("g0"), QStringLiteral("g3")}));
        // The feed's counts must agree with its episodes right after subscribing: 2 unplayed of 10
        // by default, 10 of 10 when the state is kept.
        EXPECT_EQ(feed->unplayedCount(), unplayed.size());
        EXPECT_EQ(feed->episodesCount(), 10);
        EXPECT_EQ(storedEpisode(feed, QStringLiteral("g0"))->media().size(), 1);
    }
    EXPECT_EQ(driver->syncs, 0); // the sync follows seconds later
}

// The newest day is that of the newest publication date, wherever the document lists it: a feed
// listed oldest first keeps its newest episodes unplayed, not its oldest.
TEST_F(LibraryTest, ANewSubscriptionListedOldestFirstKeepsItsNewestDayUnplayed) {
    const QList<QDateTime> dates = {day(10), day(11), day(12, 6), day(13), day(14, 7), day(14, 20), day(12)};
    CDFeed* feed = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedA, dates));
    ASSERT_TRUE(feed);
    QStringList unplayed;
    for (CDEpisode* e : feed->sortedEpisodes())
        if (!e->consumed())
            unplayed << e->guid();
    // Day 14 is the newest, with g4 at 7 and g5 at 20 o'clock. The later one comes first because
    // the sorted list runs from newest to oldest, unlike the document.
    EXPECT_EQ(unplayed, (QStringList{QStringLiteral("g5"), QStringLiteral("g4")}));
    EXPECT_EQ(feed->unplayedCount(), 2);
}

// Archived episodes don't count, so a stored feed with nothing else has a count of 0 and is
// treated like a new one: its values are copied, the newest-day rule applies to the added
// episodes, and no forced update is asked for.
TEST_F(LibraryTest, SubscribingAStoredFeedWhoseEpisodesAreAllArchivedTakesTheNewFeedPath) {
    CDFeed* feed = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedA, {day(10), day(9)}));
    for (CDEpisode* e : feed->episodes())
        e->setArchived(true);
    manager()->save();
    EXPECT_EQ(feed->episodesCount(), 0);

    BRFeedPtr again = parsedFeed(kFeedA, {day(10), day(9)});
    // The three new episodes are put ahead of the two known ones. Day 12 is the newest, so n0 and
    // n1 stay unplayed, while n2 from day 11 is stored as played.
    again->setEpisodes(QList<BREpisodePtr>{parsedEpisode(again, QStringLiteral("n0"), day(12)),
                                           parsedEpisode(again, QStringLiteral("n1"), day(12, 6)),
                                           parsedEpisode(again, QStringLiteral("n2"), day(11))}
                       << again->episodes());
    again->setTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(manager()->feedStore()->subscribeFeed(again), feed);
    EXPECT_EQ(feed->title(), QStringLiteral("Renamed")); // feed values copied on this path
    EXPECT_TRUE(subscriptions->updates.isEmpty());
    EXPECT_FALSE(storedEpisode(feed, QStringLiteral("n0"))->consumed());
    EXPECT_FALSE(storedEpisode(feed, QStringLiteral("n1"))->consumed());
    EXPECT_TRUE(storedEpisode(feed, QStringLiteral("n2"))->consumed());
    // The episodes stored before keep their state, archived included.
    EXPECT_TRUE(storedEpisode(feed, QStringLiteral("g0"))->archived());
    EXPECT_TRUE(storedEpisode(feed, QStringLiteral("g1"))->archived());
    // Five episodes are stored, but g0 and g1 are still archived, which leaves the three added
    // ones.
    EXPECT_EQ(feed->episodesCount(), 3);
}

// For a feed that still has visible episodes, the number of parsed episodes is compared with the
// number stored, archived ones included. Only a larger number leads to adding; the forced update
// is requested even when nothing is added.
TEST_F(LibraryTest, SubscribingAKnownFeedAddsMissingEpisodesOnlyWhenTheDocumentListsMore) {
    CDFeed* feed = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedA, {day(10), day(9), day(8)}));
    CDEpisode* archived = storedEpisode(feed, QStringLiteral("g2"));
    archived->setArchived(true);
    auto* chapter = context()->insert<CDChapter>(QStringLiteral("Chapter"));
    storedEpisode(feed, QStringLiteral("g0"))->addChapter(chapter);
    manager()->save();

    // As many parsed episodes as stored ones: one new hash, but nothing is added.
    BRFeedPtr same = parsedFeed(kFeedA, {day(10), day(9)});
    same->setEpisodes(QList<BREpisodePtr>(same->episodes())
                      << parsedEpisode(same, QStringLiteral("new1"), day(11)));
    manager()->feedStore()->subscribeFeed(same);
    // Three parsed against three stored, so new1 is not added although its hash is unknown.
    EXPECT_EQ(feed->episodes().size(), 3);
    ASSERT_EQ(subscriptions->updates.size(), 1);
    EXPECT_EQ(subscriptions->updates[0], qMakePair(feed, true)); // the forced update
    // Subscribing again brings archived episodes back, even g2, which this document doesn't list.
    // It also deletes the stored chapters, as the count below shows.
    EXPECT_FALSE(archived->archived());
    EXPECT_EQ(count(QStringLiteral("Chapter")), 0);

    // More parsed episodes than stored ones: the unknown hashes are added, unplayed.
    storedEpisode(feed, QStringLiteral("g0"))->setConsumed(true);
    // Five parsed episodes against three stored ones. The unknown hashes are g3 and new2, which
    // brings the total to five.
    BRFeedPtr more = parsedFeed(kFeedA, {day(10), day(9), day(8), day(1)});
    more->setEpisodes(QList<BREpisodePtr>(more->episodes())
                      << parsedEpisode(more, QStringLiteral("new2"), day(2)));
    manager()->feedStore()->subscribeFeed(more);
    EXPECT_EQ(feed->episodes().size(), 5);
    EXPECT_FALSE(storedEpisode(feed, QStringLiteral("g3"))->consumed()); // old, but new to the store
    EXPECT_FALSE(storedEpisode(feed, QStringLiteral("new2"))->consumed());
    EXPECT_TRUE(storedEpisode(feed, QStringLiteral("g0"))->consumed()); // known: untouched
    // The first subscription left g1 and g2 played, as they were not from the newest day, and g0
    // was marked played above. So the two unplayed ones are exactly those just added.
    EXPECT_EQ(feed->unplayedCount(), 2);
}

// Ranks start at 0. Each subscription moves its feed to rank 0 and renumbers the rest in their
// existing order, so subscribing A, B, C lists them as C, B, A.
TEST_F(LibraryTest, TheSubscribedFeedGoesFirstAndTheOthersAreNumberedBehindItWithoutGaps) {
    CDFeed* a = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedA, {day(1)}, QStringLiteral("A")));
    CDFeed* b = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedB, {day(1)}, QStringLiteral("B")));
    CDFeed* c = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedC, {day(1)}, QStringLiteral("C")));
    EXPECT_EQ(titles(manager()->listStore()->feeds()),
              (QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(ranks(manager()->listStore()->feeds()), (QList<qint32>{0, 1, 2}));

    // A moves from rank 2 to 0, and C and B slide down to 1 and 2. A renumbering that left A's old
    // entry in the list would show a gap or a duplicate here.
    manager()->feedStore()->subscribeFeed(
        parsedFeed(kFeedA, {day(1)}, QStringLiteral("A"))); // already listed
    EXPECT_EQ(titles(manager()->listStore()->feeds()),
              (QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B")}));
    EXPECT_EQ(ranks(manager()->listStore()->feeds()), (QList<qint32>{0, 1, 2}));
    manager()->feedStore()->subscribeFeed(parsedFeed(kFeedA, {day(1)}, QStringLiteral("A"))); // already first
    EXPECT_EQ(ranks(manager()->listStore()->feeds()), (QList<qint32>{0, 1, 2}));

    // B is last at this point. With this option, subscribing it again leaves its rank at 2 instead
    // of moving it to the front.
    manager()->feedStore()->subscribeFeed(parsedFeed(kFeedB, {day(1)}, QStringLiteral("B")),
                                          StoreFeeds::KeepFeedPlaceOption);
    EXPECT_EQ(b->rank(), 2);

    // The first index is the place taken from and the second the place moved to: A, C, B becomes
    // B, A, C.
    manager()->feedStore()->reorderFeedFromIndex(2, 0);
    EXPECT_EQ(titles(manager()->listStore()->feeds()),
              (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}));
    // The false asks for descending order. Sorting rewrites the stored ranks, so C has rank 0 and
    // A has rank 2 afterwards.
    manager()->feedStore()->sortFeedsByKey(QStringLiteral("title"), false);
    EXPECT_EQ(titles(manager()->listStore()->feeds()),
              (QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(c->rank(), 0);
    EXPECT_EQ(a->rank(), 2);
    // Reordering and sorting save by themselves; the caller has nothing left to save.
    EXPECT_FALSE(context()->hasChanges());
}

// Unsubscribing clears a flag and keeps the stored feed. The ordinary lookups skip such a feed,
// but subscribing finds it by its address, so its identity and its other values survive.
TEST_F(LibraryTest, LookupsFindOnlySubscribedFeedsWhileSubscribingReusesAStoredOne) {
    CDFeed* feed = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedA, {day(1)}, QStringLiteral("A")));
    EXPECT_EQ(manager()->feedWithSourceURL(Url(kFeedA)), feed);
    EXPECT_EQ(manager()->feedStore()->feedWithTitle(QStringLiteral("A")), feed);
    feed->setParked(true);
    manager()->feedStore()->unsubscribeFeed(feed);
    EXPECT_FALSE(feed->subscribed());
    EXPECT_FALSE(manager()->feedStore()->feedExists(feed));
    EXPECT_FALSE(manager()->feedWithSourceURL(Url(kFeedA)));
    EXPECT_FALSE(manager()->feedStore()->feedWithTitle(QStringLiteral("A")));

    // The same object comes back and the store still holds one feed. A second row for this address
    // would make later lookups ambiguous.
    EXPECT_EQ(manager()->feedStore()->subscribeFeed(parsedFeed(kFeedA, {day(1)})), feed);
    EXPECT_EQ(count(QStringLiteral("Feed")), 1);
    EXPECT_TRUE(feed->parked()); // subscribing sets only `subscribed`
    EXPECT_TRUE(manager()->feedStore()->feedExists(feed));
    // The feed is subscribed and exists, yet it is still parked, and parked feeds are left out of
    // the visible ones.
    EXPECT_TRUE(manager()->visibleFeeds().isEmpty());
    EXPECT_FALSE(manager()->feedStore()->subscribeFeed(nullptr));
}

// Object hashes are looked up across the whole store, not within one feed. When a parsed episode's
// hash already belongs to another feed's episode, that episode must keep its owner, title and
// state, and the parsed one is dropped.
TEST_F(LibraryTest, AnEpisodeHashOfAnotherFeedIsLeftAloneAndSkipped) {
    CDFeed* a = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedA, {day(1)}));
    CDEpisode* theirs = storedEpisode(a, QStringLiteral("g0"));
    theirs->setConsumed(true);
    BRFeedPtr other = parsedFeed(kFeedB, {day(2), day(1)});
    other->episodes()[1]->setObjectHash(theirs->objectHash()); // the two identity texts collide
    other->episodes()[1]->setTitle(QStringLiteral("Intruder"));
    CDFeed* b = manager()->feedStore()->subscribeFeed(other);
    EXPECT_EQ(theirs->feed(), a);
    EXPECT_EQ(theirs->title(), QStringLiteral("Episode g0"));
    EXPECT_TRUE(theirs->consumed());
    // The document lists two episodes, but the second one collides, so a single episode is stored
    // for this feed.
    EXPECT_EQ(b->episodes().size(), 1);
    // Starts as true so that the false below proves the call writes the flag even when it skips
    // the episode and returns null.
    bool wasNew = true;
    EXPECT_FALSE(manager()->feedStore()->addNewParserEpisode(*other->episodes()[1], b, &wasNew));
    EXPECT_FALSE(wasNew);
}

// Merging again must delete what the parsed data no longer refers to. Rows that were merely
// detached from their episode or feed would pile up in the store, so the tests count whole
// entities instead of looking at relations alone.
TEST_F(LibraryTest, AMergeLeavesNoDetachedMediaOrCategoriesBehind) {
    BRFeedPtr parsed = parsedFeed(kFeedA, {day(1)});
    QList<BRCategoryPtr> categories;
    for (const char* title : {"Technology", "News"}) {
        BRCategoryPtr category = BRCategory::category();
        category->setTitle(QString::fromLatin1(title));
        // Each category gets a parent object of its own, with an equal title. The store doesn't
        // merge them by title, so two categories and two parents make four rows.
        BRCategoryPtr parent = BRCategory::category();
        parent->setTitle(QStringLiteral("Parent"));
        category->setParent(parent);
        categories << category;
    }
    parsed->setCategories(categories);
    CDFeed* feed = manager()->feedStore()->subscribeFeed(parsed);
    EXPECT_EQ(feed->categories().size(), 2);
    EXPECT_EQ(count(QStringLiteral("Category")), 4); // each with its own parent
    EXPECT_EQ(feed->categories()[0]->parent()->title(), QStringLiteral("Parent"));

    BREpisodePtr episode = parsed->episodes()[0];
    BRMediaPtr second = BRMedia::media();
    second->setFileURL(Url(QStringLiteral("https://a.example/second.m4a")));
    second->setMimeType(QStringLiteral("audio/x-m4a"));
    episode->setMedia({episode->media()[0], second});
    CDEpisode* stored = manager()->feedStore()->addNewParserEpisode(*episode, feed);
    EXPECT_EQ(stored->media().size(), 2);
    // Remembered so that the next merge can be checked for identity: the medium is matched by its
    // file address and reused, not replaced by an equal copy.
    CDMedium* kept = stored->orderedMedia()[1];
    // Dropping the first medium moves the second to the front. Matching by position instead of by
    // address would reuse the wrong object here.
    episode->setMedia({second});
    manager()->feedStore()->addNewParserEpisode(*episode, feed);
    EXPECT_EQ(stored->media(), QList<CDMedium*>{kept}); // same address: the same object
    manager()->save();
    EXPECT_EQ(count(QStringLiteral("Medium")), 1);

    // A stored feed without visible episodes gets its categories anew.
    stored->setArchived(true);
    BRCategoryPtr only = BRCategory::category();
    only->setTitle(QStringLiteral("Comedy"));
    parsed->setCategories({only});
    manager()->feedStore()->subscribeFeed(parsed);
    // The two old categories and their two parents are all gone, replaced by the single new one.
    EXPECT_EQ(count(QStringLiteral("Category")), 1);
    EXPECT_EQ(feed->categories()[0]->title(), QStringLiteral("Comedy"));
}

// Stored seconds are signed 32-bit integers. Values must be brought into 0 to 2147483647 before
// the conversion, because converting a double outside the integer's range is undefined behaviour
// in C++.
TEST_F(LibraryTest, PositionsAndDurationsAreClampedToWholeSecondsIn32Bits) {
    CDFeed* feed = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedA, {day(1)}));
    CDEpisode* episode = storedEpisode(feed, QStringLiteral("g0"));
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut off, not rounded, so 59.9 gives 59. NaN compares false with every bound,
    // so a plain range check would let it through; it has to end up as 0. The infinities land on
    // the nearest limit.
    const struct {
        double seconds;
        qint32 stored;
    } positions[] = {{59.9, 59},         {-0.5, 0},         {-100, 0}, {std::nan(""), 0},
                     {1e12, 2147483647}, {inf, 2147483647}, {-inf, 0}, {2147483647.5, 2147483647}};
    for (const auto& p : positions) {
        manager()->setEpisodePosition(episode, p.seconds);
        EXPECT_EQ(episode->position(), p.stored) << p.seconds;
    }
    EXPECT_TRUE(context()->hasChanges()); // the player saves

    // The last case is 2 to the power of 40. Simple narrowing would keep its low 32 bits, which
    // are all 0, so the expected maximum tells clamping from wrapping.
    const struct {
        qint64 parsed;
        qint32 stored;
    } durations[] = {{3600, 3600}, {-5, 0}, {qint64(1) << 40, 2147483647}};
    for (const auto& d : durations) {
        BREpisode parsed;
        parsed.setDuration(d.parsed);
        manager()->feedStore()->_copyEpisodeValuesFrom(parsed, episode);
        EXPECT_EQ(episode->duration(), d.stored) << d.parsed;
    }
}

// Marking played resets the position, logs an event and saves, but only on a real change. Removing
// the download depends on the setting and the star, not on whether the state changed.
TEST_F(LibraryTest, MarkingPlayedAndUnplayedWithTheirSideEffects) {
    CDFeed* feed = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedA, {day(2), day(1)}));
    CDEpisode* e = storedEpisode(feed, QStringLiteral("g0"));
    CDEpisode* starred = storedEpisode(feed, QStringLiteral("g1"));
    starred->setStarred(true);
    e->setPosition(300);
    const QString autoDelete = QStringLiteral("AutoDeleteAfterMarkedAsPlayed");
    // Set on the feed itself, so the first part of the test doesn't depend on the user default.
    feed->setBool(true, autoDelete);
    manager()->save();

    manager()->markEpisode(e, true);
    EXPECT_TRUE(e->consumed());
    EXPECT_EQ(e->position(), 0);
    EXPECT_EQ(driver->events, QStringList{QStringLiteral("played")});
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_EQ(downloads->removals, (QList<QPair<CDEpisode*, bool>>{{e, true}}));

    // Already played: nothing is set or saved, but the download still goes.
    feed->setTitle(QStringLiteral("unsaved"));
    manager()->markEpisode(e, true);
    // The title set just before is still unsaved, which proves that the call did not save. A save
    // would have written every pending change of the context.
    EXPECT_TRUE(context()->hasChanges());
    EXPECT_EQ(driver->events.size(), 1);
    EXPECT_EQ(downloads->removals.size(), 2);
    // A starred episode keeps its download.
    manager()->markEpisode(starred, true);
    // The star is what holds the removal back here: the feed's setting is still on, and the same
    // call on the other episode did remove.
    EXPECT_EQ(downloads->removals.size(), 2);

    // Without the feed's own value the user default decides again.
    feed->resetValueForKey(autoDelete);
    UserDefaults::standardUserDefaults().setBool(autoDelete, false);
    manager()->markEpisode(e, true);
    EXPECT_EQ(downloads->removals.size(), 2);
    UserDefaults::standardUserDefaults().setBool(autoDelete, true);
    manager()->markEpisode(e, true);
    EXPECT_EQ(downloads->removals.size(), 3);

    // Marking unplayed asks for the automatic download, changed or not.
    manager()->markEpisode(e, false);
    manager()->markEpisode(e, false);
    // Two entries for two calls, although the second one found the episode already unplayed.
    EXPECT_EQ(subscriptions->autoDownloads, (QList<CDEpisode*>{e, e}));
    EXPECT_FALSE(e->consumed());
    // Still the event of the first mark. The starred episode was already played, as it came from
    // the older day when the feed was subscribed, so marking it logged nothing, and marking
    // unplayed logs nothing either.
    EXPECT_EQ(driver->events.size(), 1);
}

// What news mode asks of the store after a refresh: today's episodes unplayed (each asked for its
// automatic download), the others played with their downloads removed and their positions reset.
TEST_F(LibraryTest, NewsModeMarkingThroughTheStoreManager) {
    // The state is kept so that all four episodes start unplayed. Otherwise the two older ones
    // would be stored as played, and marking them would neither log an event nor reset their
    // positions.
    CDFeed* feed = manager()->feedStore()->subscribeFeed(
        parsedFeed(kFeedA, {day(5), day(5, 7), day(4), day(3)}), StoreFeeds::KeepEpisodeStateOption);
    feed->setBool(true, QStringLiteral("AutoDeleteNewsMode"));
    feed->setBool(true, QStringLiteral("AutoDeleteAfterMarkedAsPlayed"));
    for (CDEpisode* e : feed->episodes())
        e->setPosition(42);
    // The newest episode comes first in this order. Its day is taken in local time, and the loop
    // compares local dates too; mixing time zones could put an episode near midnight on the wrong
    // day.
    const QDate newsDay = feed->chronologicallySortedEpisodes().first()->pubDate().toLocalTime().date();
    for (CDEpisode* e : feed->chronologicallySortedEpisodes())
        manager()->markEpisode(e, e->pubDate().toLocalTime().date() != newsDay);
    // g0 and g1 share the newest day and were unplayed already, yet each is asked for its
    // download. g2 and g3 become played, which gives the two removals and two events.
    EXPECT_EQ(subscriptions->autoDownloads.size(), 2);
    EXPECT_EQ(downloads->removals.size(), 2);
    EXPECT_EQ(feed->unplayedCount(), 2);
    EXPECT_EQ(storedEpisode(feed, QStringLiteral("g2"))->position(), 0);
    // Marking unplayed leaves the position alone, so a half-heard episode of today can be resumed.
    EXPECT_EQ(storedEpisode(feed, QStringLiteral("g0"))->position(), 42);
    EXPECT_EQ(driver->events, (QStringList{QStringLiteral("played"), QStringLiteral("played")}));
}

// Setting the star logs and shares; taking it away only saves. Repeating the current state does
// none of these.
TEST_F(LibraryTest, StarringLogsAndSharesOnlyWhenStarred) {
    CDFeed* feed = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedA, {day(1)}));
    CDEpisode* e = storedEpisode(feed, QStringLiteral("g0"));
    manager()->feedStore()->markEpisodeAsStarred(e, true);
    EXPECT_TRUE(e->starred());
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_EQ(driver->events, QStringList{QStringLiteral("starred")});
    ASSERT_EQ(sharing->events.size(), 1);
    EXPECT_EQ(sharing->events[0], qMakePair(qint64(2), e));

    manager()->feedStore()->markEpisodeAsStarred(e, true); // unchanged: nothing
    feed->setTitle(QStringLiteral("unsaved"));
    manager()->feedStore()->markEpisodeAsStarred(e, false);
    EXPECT_FALSE(e->starred());
    // The title planted before the call was pending as well, and it went out with the same save.
    EXPECT_FALSE(context()->hasChanges()); // saved
    EXPECT_EQ(driver->events.size(), 1);
    EXPECT_EQ(sharing->events.size(), 1);
}

// Deleting touches the playback session, the lists, the downloads and the store. Saving is held
// back during these steps, so they reach the disk together and no half-finished state is written.
TEST_F(LibraryTest, DeletingAnEpisodeTakesItOutOfUpNextListsAndDownloadsWithOneSave) {
    CDFeed* feed = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedA, {day(2), day(1)}));
    CDEpisode* e = storedEpisode(feed, QStringLiteral("g0"));
    // Copied before the deletion, so that the lookup at the end doesn't have to read from a
    // deleted object.
    const QString hash = e->objectHash();
    auto* list = context()->insert<CDPlaylist>(QStringLiteral("Playlist"));
    list->addEpisode(e);
    list->addEpisode(storedEpisode(feed, QStringLiteral("g1")));
    manager()->listStore()->addList(list);
    downloads->cached << e;
    // The session saves its state inside the erase; that save must wait for the end.
    playback->onErase = [this] {
        // Runs within deleteEpisode. The save requested here must not happen at once, because the
        // episode is only partly removed at this moment.
        EXPECT_TRUE(manager()->isSavingInterrupted());
        manager()->save();
    };
    // Created after the setup, so earlier saves are not counted. Exactly one signal means the save
    // asked for inside the erase was folded into the final one.
    QSignalSpy saves(context(), &ManagedObjectContext::didSave);
    manager()->feedStore()->deleteEpisode(e);
    EXPECT_EQ(saves.size(), 1);
    EXPECT_EQ(playback->erased, QList<CDEpisode*>{e});
    EXPECT_TRUE(downloads->cached.isEmpty());
    EXPECT_EQ(list->numberOfEpisodes(), 1);
    // The list's entry for the deleted episode is gone from the store too, not just detached from
    // the list; the entry for g1 remains.
    EXPECT_EQ(count(QStringLiteral("PlaylistEpisode")), 1);
    EXPECT_EQ(count(QStringLiteral("Episode")), 1);
    EXPECT_EQ(feed->episodesCount(), 1);
    EXPECT_FALSE(manager()->episodeWithObjectHash(hash));
}

// Archiving keeps the episode's row but treats it as finished: it is marked played, erased from
// playback, saved, and no longer counted by its feed.
TEST_F(LibraryTest, ArchivingMarksPlayedAndRemovesTheReferences) {
    CDFeed* feed = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedA, {day(1)}));
    CDEpisode* e = storedEpisode(feed, QStringLiteral("g0"));
    manager()->feedStore()->setEpisodeArchived(e, true);
    EXPECT_TRUE(e->archived());
    EXPECT_TRUE(e->consumed());
    EXPECT_EQ(playback->erased, QList<CDEpisode*>{e});
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_EQ(feed->episodesCount(), 0);
}

TEST_F(LibraryTest, EpisodeQueries) {
    CDFeed* a = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedA, {day(3), day(2)}),
                                                      StoreFeeds::KeepEpisodeStateOption);
    CDFeed* b = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedB, {day(4)}),
                                                      StoreFeeds::KeepEpisodeStateOption);
    CDEpisode* a0 = storedEpisode(a, QStringLiteral("g0"));
    CDEpisode* a1 = storedEpisode(a, QStringLiteral("g1"));
    EXPECT_EQ(manager()->episodeWithObjectHash(a1->objectHash()), a1);
    EXPECT_FALSE(manager()->episodeWithObjectHash(QStringLiteral("nothing")));
    const QList<CDEpisode*> both =
        manager()->episodesWithObjectHashes({a0->objectHash(), a1->objectHash(), QStringLiteral("x")});
    EXPECT_EQ(QSet<CDEpisode*>(both.begin(), both.end()), (QSet<CDEpisode*>{a0, a1}));
    // Guids are unique within a feed only: both feeds here have a g0. g1 exists just once, so the
    // lookup has one possible answer.
    EXPECT_TRUE(manager()->episodeWithGuid(QStringLiteral("g1")));
    EXPECT_EQ(manager()->feedStore()->numberOfAllUnseenEpisodes(), 3u);
    b->setParked(true);
    a1->setConsumed(true);
    // Three were unseen. Parking b takes out its one episode and the played a1 takes out another,
    // which leaves a0. Nothing was saved in between, so the query has to see pending changes.
    EXPECT_EQ(manager()->feedStore()->numberOfAllUnseenEpisodes(), 1u);
    b->setParked(false);
    // With true the oldest comes first: a0 from day 3, then b's episode from day 4. With false the
    // newest leads. a1 is missing because it was marked played above.
    EXPECT_EQ(manager()->feedStore()->allUnseenEpisodesReverseOrder(true),
              (QList<CDEpisode*>{a0, storedEpisode(b, QStringLiteral("g0"))}));
    EXPECT_EQ(manager()->feedStore()->allUnseenEpisodesReverseOrder(false).first(),
              storedEpisode(b, QStringLiteral("g0")));
}

// Stores a single episode of a feed the user has not subscribed to. The feed is marked subscribed
// but parked, which keeps it out of the visible feeds, and saving is left to the caller.
TEST_F(LibraryTest, AnUnsubscribedFeedsEpisodeIsStoredInAParkedFeedWithoutSaving) {
    BRFeedPtr parsed = parsedFeed(kFeedA, {day(2), day(1)});
    // The older of the two episodes is chosen, and it stays unplayed: the newest-day rule of a
    // subscription doesn't apply on this path.
    CDEpisode* e = manager()->feedStore()->addUnsubscribedFeed(parsed, parsed->episodes()[1]);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->consumed());
    EXPECT_TRUE(e->feed()->subscribed());
    EXPECT_TRUE(e->feed()->parked());
    EXPECT_TRUE(context()->hasChanges());
    // The second call comes before any save, so it must find the pending feed and episode;
    // otherwise the store would end up with duplicates.
    EXPECT_EQ(manager()->feedStore()->addUnsubscribedFeed(parsed, parsed->episodes()[1]), e);
    EXPECT_EQ(count(QStringLiteral("Feed")), 1);
}

// Undoing a deletion brings the episode back into its subscription's counts at once, and redoing
// it takes it out again.
TEST_F(LibraryTest, UndoingAnEpisodeDeletionRestoresTheFeedsCounts) {
    CDFeed* feed = manager()->feedStore()->subscribeFeed(parsedFeed(kFeedA, {day(10), day(10, 8), day(9)}));
    ASSERT_TRUE(feed);
    QUndoStack* undo = context()->undoManager();
    ASSERT_TRUE(undo);
    // Undo steps close when the event loop turns. Subscribing has to be closed off and cleared
    // first, or the undo below could also take back the subscription.
    QCoreApplication::processEvents();
    undo->clear();
    EXPECT_EQ(feed->episodesCount(), 3);
    EXPECT_EQ(feed->unplayedCount(), 2);

    manager()->feedStore()->setEpisodeArchived(storedEpisode(feed, QStringLiteral("g0")), true);
    QCoreApplication::processEvents(); // the undo step closes with the turn
    EXPECT_EQ(feed->episodesCount(), 2);
    // g0 and g1 were unplayed, as both are from day 10. Archiving marks g0 played as well, so both
    // counts drop by one.
    EXPECT_EQ(feed->unplayedCount(), 1);
    ASSERT_TRUE(undo->canUndo());
    // One step must bring back both the archived and the played flag; restoring just the first
    // would give 3 episodes but only 1 unplayed.
    undo->undo();
    EXPECT_EQ(feed->episodesCount(), 3);
    EXPECT_EQ(feed->unplayedCount(), 2);
    undo->redo();
    // The feed caches nothing stale after a redo either: g0 is archived again, and g1 and g2 are
    // left.
    EXPECT_EQ(feed->episodesCount(), 2);

    // A deletion from the store, undone.
    manager()->feedStore()->deleteEpisode(storedEpisode(feed, QStringLiteral("g2")));
    // Lets the turn end so that the deletion becomes a step of its own; the undo then returns g2
    // alone and g0 stays archived, hence 2 and not 3.
    QCoreApplication::processEvents();
    EXPECT_EQ(feed->episodesCount(), 1);
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_EQ(feed->episodesCount(), 2);
}
