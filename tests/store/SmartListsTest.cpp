/*
 * Checks smart playlists against a real library: which episodes a definition selects, in what
 * order and up to what limit, and when a list announces that its episodes changed. Each test fills
 * feeds through the feed store, then reads the three default lists or builds its own from a small
 * definition map. Announcements are counted per object between two flushes of the context's
 * pending changes. The downloaded list differs from the others: it has no fetch request and takes
 * its episodes from the download manager.
 */
#include "LibraryFixture.h"

#include "CDSmartPlaylist.h"
#include "CacheManagerNotifications.h"
#include "NotificationCenter.h"
#include "StoreFeeds.h"
#include "StoreLists.h"

#include <QSignalSpy>

namespace {

// The type doubles as the title, so a list built from this map is named after its rule and a
// failed expectation can print which list it was.
QVariantMap definition(const QString& type, const QString& sort = QStringLiteral("newest_first"),
                       const QString& sortKey = QStringLiteral("pubDate")) {
    return {{QStringLiteral("title"), type},
            {QStringLiteral("type"), type},
            {QStringLiteral("sort"), sort},
            {QStringLiteral("sort_key"), sortKey},
            {QStringLiteral("grouped"), false}};
}

} // namespace

class SmartListTest : public LibraryTest {
protected:
    // The map is written whole as the list's definition, while the name is also set on the object
    // itself. The list is inserted but not saved; a test that needs it stored saves the context
    // afterwards.
    CDSmartPlaylist* smartList(const QVariantMap& d) {
        auto* list = context()->insert<CDSmartPlaylist>(QStringLiteral("SmartPlaylist"));
        list->setName(d.value(QStringLiteral("title")).toString());
        list->setSmartPredicate(d);
        return list;
    }
    // How often each list told its observers that its episodes changed, once the context has
    // announced its pending changes.
    QHash<ManagedObject*, int> announcementsAfter(const std::function<void()>& change) {
        // Flushes what earlier set-up left pending before anything is connected; otherwise those
        // announcements would be counted as effects of the change under test.
        context()->processPendingChanges();
        QHash<ManagedObject*, int> told;
        auto connection = QObject::connect(context(), &ManagedObjectContext::objectValueChanged,
                                           [&told](ManagedObject* o, const QString& key) {
                                               // One change can announce several keys for the same
                                               // object. Counting this key alone makes 1 mean "told
                                               // once about its episodes", and an object that was
                                               // not told has no entry, so value() gives 0 for it.
                                               if (key == QLatin1String("sortedEpisodes"))
                                                   ++told[o];
                                           });
        change();
        // Announcements for dependent lists are collected by this flush, so it has to run while
        // the connection still exists.
        context()->processPendingChanges();
        // The slot writes into a local hash by reference, so it must not outlive this call.
        QObject::disconnect(connection);
        return told;
    }
};

TEST_F(SmartListTest, TheDefaultUnplayedListHoldsEveryUnplayedEpisodeOfSubscribedFeedsNewestFirst) {
    CDFeed* a = manager()->feedStore()->subscribeFeed(
        parsedFeed(QStringLiteral("https://a.example/f"), {day(3), day(1)}),
        StoreFeeds::KeepEpisodeStateOption);
    CDFeed* parked = manager()->feedStore()->subscribeFeed(
        parsedFeed(QStringLiteral("https://p.example/f"), {day(2)}), StoreFeeds::KeepEpisodeStateOption);
    // A parked feed still counts as subscribed for this list: its day 2 episode is expected
    // between the two of the first feed. The unsubscribed feed's day 4 episode is not.
    parked->setParked(true);
    CDFeed* gone = manager()->feedStore()->subscribeFeed(
        parsedFeed(QStringLiteral("https://g.example/f"), {day(4)}), StoreFeeds::KeepEpisodeStateOption);
    manager()->feedStore()->unsubscribeFeed(gone);
    CDFeed* b = manager()->feedStore()->subscribeFeed(
        parsedFeed(QStringLiteral("https://b.example/f"), {day(5), day(6)}),
        StoreFeeds::KeepEpisodeStateOption);
    // Feed b has the two newest episodes, yet adds nothing: one is consumed and the other
    // archived, and either state alone keeps an episode out.
    storedEpisode(b, QStringLiteral("g0"))->setConsumed(true);
    storedEpisode(b, QStringLiteral("g1"))->setArchived(true);

    // Stops the test here if the default lists are not there, since the next line indexes into
    // them and casts without a check.
    ASSERT_EQ(manager()->listStore()->lists().size(), 3);
    auto* unplayed = static_cast<CDSmartPlaylist*>(manager()->listStore()->lists()[0]);
    EXPECT_EQ(unplayed->name(), QStringLiteral("Unplayed"));
    const QList<CDEpisode*> expected{storedEpisode(a, QStringLiteral("g0")),
                                     storedEpisode(parked, QStringLiteral("g0")),
                                     storedEpisode(a, QStringLiteral("g1"))};
    EXPECT_EQ(unplayed->sortedEpisodes(), expected);
    EXPECT_EQ(unplayed->numberOfEpisodes(), 3);
    EXPECT_TRUE(unplayed->isVisible());
}

TEST_F(SmartListTest, ShortListsHoldAtMost25InTheirOrder) {
    QList<QDateTime> dates;
    for (int i = 0; i < 30; ++i)
        dates << QDateTime(QDate(2024, 1, 1).addDays(i), QTime(12, 0));
    CDFeed* feed = manager()->feedStore()->subscribeFeed(
        parsedFeed(QStringLiteral("https://a.example/f"), dates), StoreFeeds::KeepEpisodeStateOption);
    // Index 0 is January 30 and index 29 is January 1, which the expected indices below rely on.
    const QList<CDEpisode*> byDate = feed->chronologicallySortedEpisodes(); // newest first
    for (int i = 0; i < 30; ++i) {
        byDate[i]->setPosition(10);
        // Play times run against publication order: index 29, the oldest episode, was played last.
        // A list sorted by the wrong date therefore begins with the wrong episode.
        byDate[i]->setLastPlayed(
            QDateTime(QDate(2024, 6, 1), QTime(0, 0)).addSecs(i)); // newest played first... last
    }
    const struct {
        const char* type;
        const char* sort;
        // Each holds a single episode, the expected one at that end of the list.
        QList<CDEpisode*> first, last;
    } cases[] = {
        {"recent", "newest_first", {byDate[0]}, {byDate[24]}},
        {"recent", "oldest_first", {byDate[29]}, {byDate[5]}},
        {"partially_played", "newest_first", {byDate[0]}, {byDate[24]}},
        {"recently_played", "newest_first", {byDate[29]}, {byDate[5]}},
        {"recently_played", "oldest_first", {byDate[0]}, {byDate[24]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.sort);
        CDSmartPlaylist* list =
            smartList(definition(QString::fromLatin1(c.type), QString::fromLatin1(c.sort)));
        const QList<CDEpisode*> episodes = list->sortedEpisodes();
        // Has to be an assertion, because first() and last() need a list that is not empty.
        ASSERT_EQ(episodes.size(), 25);
        EXPECT_EQ(episodes.first(), c.first[0]);
        EXPECT_EQ(episodes.last(), c.last[0]);
        EXPECT_EQ(list->numberOfEpisodes(), 25);
    }
    CDSmartPlaylist* unplayed = smartList(definition(QStringLiteral("unplayed")));
    EXPECT_EQ(unplayed->numberOfEpisodes(), 30); // no limit
}

TEST_F(SmartListTest, ListsAreToldOnlyOfChangesTheirRuleReads) {
    CDFeed* feed = manager()->feedStore()->subscribeFeed(
        parsedFeed(QStringLiteral("https://a.example/f"), {day(2), day(1)}),
        StoreFeeds::KeepEpisodeStateOption);
    CDSmartPlaylist* unplayed = smartList(definition(QStringLiteral("unplayed")));
    CDSmartPlaylist* partly = smartList(definition(QStringLiteral("partially_played")));
    CDSmartPlaylist* starred = smartList(definition(QStringLiteral("starred")));
    CDSmartPlaylist* recent = smartList(definition(QStringLiteral("recent")));
    // Saved first, so the lists and episodes are stored objects and only the change in each lambda
    // is left to announce.
    manager()->save();
    CDEpisode* e = storedEpisode(feed, QStringLiteral("g0"));

    auto told = announcementsAfter([&] { manager()->markEpisode(e, true); });
    // Marking an episode consumed reaches the unplayed and partially played rules, once each. The
    // starred and recent rules do not read that state and stay silent.
    EXPECT_EQ(told.value(unplayed), 1);
    EXPECT_EQ(told.value(partly), 1);
    EXPECT_EQ(told.value(starred), 0);
    EXPECT_EQ(told.value(recent), 0);

    // Parking concerns all four lists although they differ in type, whereas the title change below
    // must reach none.
    told = announcementsAfter([&] { feed->setParked(true); });
    for (CDSmartPlaylist* list : {unplayed, partly, starred, recent})
        EXPECT_EQ(told.value(list), 1) << qPrintable(list->name());

    told = announcementsAfter([&] { feed->setTitle(QStringLiteral("New title")); });
    EXPECT_TRUE(told.isEmpty());

    told = announcementsAfter([&] { manager()->feedStore()->deleteEpisode(e); });
    EXPECT_EQ(told.value(starred), 1); // a deleted episode leaves every list
}

TEST_F(SmartListTest, DefinitionsAreCompactJSONAndDecideOrderAndSortKey) {
    CDSmartPlaylist* list = smartList(
        definition(QStringLiteral("unplayed"), QStringLiteral("oldest_first"), QStringLiteral("duration")));
    EXPECT_FALSE(list->smartPredicate_().contains(QLatin1Char('\n')));
    EXPECT_FALSE(list->smartPredicate_().contains(QStringLiteral(": ")));
    EXPECT_EQ(list->smartPredicate(), definition(QStringLiteral("unplayed"), QStringLiteral("oldest_first"),
                                                 QStringLiteral("duration")));
    // The definition's two orderings are separate. The fetch request sorts by pubDate, ascending
    // for oldest_first, while the sort key "duration" shows up only in sortDescriptor().
    const std::optional<FetchRequest> request = list->episodesFetchRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->sortDescriptors(),
              QList<SortDescriptor>{SortDescriptor(QStringLiteral("pubDate"), true)});
    // Zero means no limit, which fits the unplayed list holding all 30 episodes in the test above.
    EXPECT_EQ(request->fetchLimit(), 0);
    EXPECT_EQ(list->sortDescriptor(), SortDescriptor(QStringLiteral("duration"), true));

    // Writing a descriptor rewrites two entries: descending becomes newest_first and the key
    // becomes sort_key. The rest of the definition, such as grouped, has to survive.
    list->setSortDescriptor(SortDescriptor(QStringLiteral("title"), false));
    EXPECT_EQ(list->smartPredicate().value(QStringLiteral("sort")).toString(),
              QStringLiteral("newest_first"));
    EXPECT_EQ(list->smartPredicate().value(QStringLiteral("sort_key")).toString(), QStringLiteral("title"));
    EXPECT_EQ(list->smartPredicate().value(QStringLiteral("grouped")), QVariant(false));

    // Text that does not parse reads as an empty definition but leaves the list visible and
    // without episodes. The raw text is also kept when a sort descriptor is set, so nothing is
    // overwritten.
    list->setSmartPredicate_(QStringLiteral("{not json"));
    EXPECT_TRUE(list->smartPredicate().isEmpty());
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->sortedEpisodes().isEmpty());
    EXPECT_EQ(list->numberOfEpisodes(), 0);
    EXPECT_TRUE(list->sortDescriptor().isNull());
    list->setSortDescriptor(SortDescriptor(QStringLiteral("title"))); // nothing to change
    EXPECT_EQ(list->smartPredicate_(), QStringLiteral("{not json"));

    // An empty definition, unlike an unreadable one, hides the list.
    list->setSmartPredicate({});
    EXPECT_FALSE(list->isVisible());
    // An unknown type gives no fetch request and no key paths to observe, so such a list has
    // nothing to be told about.
    list->setSmartPredicate(definition(QStringLiteral("someday")));
    EXPECT_FALSE(list->episodesFetchRequest());
    EXPECT_TRUE(list->keyPathesForValuesAffectingObjects().isEmpty());
}

TEST_F(SmartListTest, TheDownloadedListFollowsTheDownloadManager) {
    CDFeed* feed = manager()->feedStore()->subscribeFeed(
        parsedFeed(QStringLiteral("https://a.example/f"), {day(2), day(1)}));
    auto* downloaded = static_cast<CDSmartPlaylist*>(manager()->listStore()->lists()[1]);
    ASSERT_EQ(downloaded->smartPredicate().value(QStringLiteral("type")).toString(),
              QStringLiteral("downloaded"));
    EXPECT_FALSE(downloaded->episodesFetchRequest());
    EXPECT_EQ(downloaded->numberOfEpisodes(), 0);
    // Handed over oldest first on purpose: the list must sort them itself and return g0 (day 2)
    // before g1 (day 1).
    downloads->cached = {storedEpisode(feed, QStringLiteral("g1")),
                         storedEpisode(feed, QStringLiteral("g0"))};
    EXPECT_EQ(downloaded->sortedEpisodes(), (QList<CDEpisode*>{storedEpisode(feed, QStringLiteral("g0")),
                                                               storedEpisode(feed, QStringLiteral("g1"))}));
    EXPECT_EQ(downloaded->numberOfEpisodes(), 2);

    auto told = announcementsAfter([&] {
        NotificationCenter::defaultCenter().post(CacheManagerNotifications::kDidClearCache,
                                                 &downloads->manager);
    });
    EXPECT_EQ(told.value(downloaded), 1);
    EXPECT_EQ(told.size(), 1); // only the downloaded list
    // The same notification from another sender must be ignored, so the list has to compare the
    // sender and not just the name.
    told = announcementsAfter([&] {
        QObject stranger;
        NotificationCenter::defaultCenter().post(CacheManagerNotifications::kDidClearCache, &stranger);
    });
    EXPECT_TRUE(told.isEmpty());
}
