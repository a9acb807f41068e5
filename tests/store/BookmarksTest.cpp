/*
 * Checks how the stored bookmarks, lists and feeds are ordered, when a change shows in them and
 * which calls save by themselves. Objects are inserted into the context, handed to the list or
 * feed store and read back through the manager. Some changes show at once, others only after
 * processPendingChanges(), and hasChanges() tells whether a call has saved.
 */
#include "LibraryFixture.h"

#include "ArrayController.h"
#include "CDBookmark.h"
#include "CDPlaylist.h"
#include "CDSmartPlaylist.h"
#include "NotificationCenter.h"
#include "StoreFeeds.h"
#include "StoreLists.h"

namespace {

// Keeps the order of the lists given, so one comparison checks both the order and the numbering.
QList<qint32> listRanks(const QList<CDList*>& lists) {
    QList<qint32> ranks;
    for (CDList* l : lists)
        ranks << l->rank();
    return ranks;
}

} // namespace

TEST_F(LibraryTest, BookmarksAreListedByPositionWhateverTheirEpisodes) {
    // The marks of hash-a lie on both sides of the one of hash-b. Sorted by position they give 10,
    // 20.5, 30; grouped by episode they would not.
    const struct {
        const char* episode;
        double position;
    } marks[] = {{"hash-a", 30}, {"hash-b", 10}, {"hash-a", 20.5}};
    int announced = 0;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, DatabaseManager::DidAddBookmarkNotification,
                                                    [&](const Notification& n) {
                                                        // The sender is the manager, although the bookmark
                                                        // was added through its list store.
                                                        EXPECT_EQ(n.object, manager());
                                                        ++announced;
                                                    });
    for (const auto& m : marks) {
        auto* bookmark = context()->insert<CDBookmark>(QStringLiteral("Bookmark"));
        bookmark->setEpisodeHash(QString::fromLatin1(m.episode));
        bookmark->setPosition(m.position);
        manager()->listStore()->addBookmark(bookmark);
    }
    EXPECT_EQ(announced, 3);
    EXPECT_TRUE(context()->hasChanges()); // the callers save
    context()->processPendingChanges();
    QList<double> positions;
    for (CDBookmark* b : manager()->listStore()->bookmarks())
        positions << b->position();
    EXPECT_EQ(positions, (QList<double>{10, 20.5, 30}));
    EXPECT_EQ(manager()->bookmarksController()->arrangedObjects().size(), 3);

    // Index 1 is the bookmark at 20.5. Unlike adding, removing saves by itself, and the listing is
    // right without processing pending changes.
    manager()->removeBookmark(manager()->listStore()->bookmarks()[1]);
    EXPECT_FALSE(context()->hasChanges());
    positions.clear();
    for (CDBookmark* b : manager()->listStore()->bookmarks())
        positions << b->position();
    EXPECT_EQ(positions, (QList<double>{10, 30}));
}

TEST_F(LibraryTest, ListsAreRankedInTheOrderTheyWereAddedAndRemovalLeavesTheGap) {
    EXPECT_EQ(listRanks(manager()->listStore()->lists()),
              (QList<qint32>{0, 1, 2})); // the three default smart lists
    auto* list = context()->insert<CDPlaylist>(QStringLiteral("Playlist"));
    list->setName(QStringLiteral("Mine"));
    manager()->listStore()->addList(list); // not yet shown by the controller
    // The three default lists hold ranks 0 to 2, so the next free one is 3.
    EXPECT_EQ(list->rank(), 3);
    EXPECT_EQ(manager()->listStore()->lists().last(), list);
    auto* second = context()->insert<CDSmartPlaylist>(QStringLiteral("SmartPlaylist"));
    context()->processPendingChanges(); // already shown this time
    // The new list is already among those shown when it is added, and must still get the rank
    // after the last, 4.
    manager()->listStore()->addList(second);
    EXPECT_EQ(listRanks(manager()->listStore()->lists()), (QList<qint32>{0, 1, 2, 3, 4}));

    manager()->listStore()->removeList(manager()->listStore()->lists()[1]);
    EXPECT_EQ(listRanks(manager()->listStore()->lists()), (QList<qint32>{0, 2, 3, 4}));
    // Moves the last of the four lists to the front. Reordering renumbers from zero, which closes
    // the gap that the removal left: 0, 2, 3, 4 becomes 0, 1, 2, 3.
    manager()->listStore()->reorderListFromIndex(3, 0);
    EXPECT_EQ(manager()->listStore()->lists()[0], second);
    EXPECT_EQ(listRanks(manager()->listStore()->lists()), (QList<qint32>{0, 1, 2, 3}));
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(LibraryTest, RemovingAListTakesItsMembershipsButNotItsEpisodes) {
    CDFeed* feed =
        manager()->feedStore()->subscribeFeed(parsedFeed(QStringLiteral("https://a.example/f"), {day(1)}));
    auto* list = context()->insert<CDPlaylist>(QStringLiteral("Playlist"));
    manager()->listStore()->addList(list);
    // The membership is a PlaylistEpisode row of its own, and only that row may go with the list.
    list->addEpisode(storedEpisode(feed, QStringLiteral("g0")));
    manager()->listStore()->removeList(list);
    EXPECT_EQ(count(QStringLiteral("PlaylistEpisode")), 0);
    EXPECT_EQ(count(QStringLiteral("Episode")), 1);
    EXPECT_EQ(manager()->listStore()->lists().size(), 3);
}

TEST_F(LibraryTest, UnsubscribingAndParkingChangeTheFeedListsOnceTheContextHasProcessedThem) {
    CDFeed* a =
        manager()->feedStore()->subscribeFeed(parsedFeed(QStringLiteral("https://a.example/f"), {day(1)}));
    CDFeed* b =
        manager()->feedStore()->subscribeFeed(parsedFeed(QStringLiteral("https://b.example/f"), {day(1)}));
    // The feed subscribed last comes first.
    EXPECT_EQ(manager()->listStore()->feeds(), (QList<CDFeed*>{b, a}));
    b->setParked(true);
    EXPECT_EQ(manager()->visibleFeeds(), (QList<CDFeed*>{a})); // filtered on reading
    a->setSubscribed(false);
    EXPECT_EQ(manager()->listStore()->feeds().size(), 2); // until the context processes the change
    context()->processPendingChanges();
    // A parked feed stays in feeds() and is missing only from visibleFeeds(), which is therefore
    // empty now.
    EXPECT_EQ(manager()->listStore()->feeds(), QList<CDFeed*>{b});
    EXPECT_TRUE(manager()->visibleFeeds().isEmpty());
    EXPECT_EQ(manager()->listStore()->feedsController()->arrangedObjects().size(), 1);
}
