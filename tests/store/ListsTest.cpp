/*
 * Checks how a manual list orders its episodes by the ranks on its membership objects, and when it
 * reports changes. The fixture subscribes a feed of five episodes, registers one list and counts
 * the change notifications in externalChanges. The tests then edit through the list, through a
 * membership or through a child context, and compare the sorted episodes, the ranks and the number
 * of stored memberships. Edits made through the list must leave the counter alone, while changes
 * from elsewhere must raise it and show in the next read of the order.
 */
#include "LibraryFixture.h"

#include "CDPlaylist.h"
#include "CDPlaylistEpisode.h"
#include "NotificationCenter.h"
#include "StoreFeeds.h"
#include "StoreLists.h"

namespace {

const QString kAddress = QStringLiteral("https://lists.example/feed");

// Sorted, so that the result doesn't depend on the order in which the list returns its
// memberships. It shows which ranks are in use, not which episode has which.
QList<qint32> membershipRanks(CDPlaylist* list) {
    QList<qint32> ranks;
    for (CDPlaylistEpisode* m : list->playlistEpisodes())
        ranks << m->rank();
    std::sort(ranks.begin(), ranks.end());
    return ranks;
}

} // namespace

class ManualListTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The dates run backwards, so "g0" is the newest episode and "g4" the oldest.
        feed = manager()->feedStore()->subscribeFeed(
            parsedFeed(kAddress, {day(5), day(4), day(3), day(2), day(1)}),
            StoreFeeds::KeepEpisodeStateOption);
        for (int i = 0; i < 5; ++i)
            e << storedEpisode(feed, QStringLiteral("g%1").arg(i));
        list = newList();
        // Registered after the list is set up, so creating it isn't counted. The callback doesn't
        // look at which list posted.
        NotificationCenter::defaultCenter().addObserver(&owner, CDPlaylist::DidChangeEpisodesNotification,
                                                        [this](const Notification&) { ++externalChanges; });
    }
    CDPlaylist* newList() {
        auto* l = context()->insert<CDPlaylist>(QStringLiteral("Playlist"));
        manager()->listStore()->addList(l);
        return l;
    }
    // What a sync does: change the store in a scratch child context and commit into the main one.
    void inChildContext(const std::function<void(ManagedObjectContext*)>& change) {
        // The child lives only for this call, so the change must not let its objects escape. A
        // failed save ends this helper but not the test that called it.
        ManagedObjectContext child(context());
        change(&child);
        ASSERT_TRUE(child.save());
        context()->processPendingChanges();
    }

    CDFeed* feed = nullptr;
    // The index equals the number in the guid: e[3] is "g3".
    QList<CDEpisode*> e;
    CDPlaylist* list = nullptr;
    QObject owner;
    int externalChanges = 0;
};

TEST_F(ManualListTest, AddingAppendsAfterTheHighestRankAndOnlyOnce) {
    EXPECT_TRUE(list->sortedEpisodes().isEmpty());
    EXPECT_EQ(list->numberOfEpisodes(), 0);
    list->addEpisode(e[0]);
    list->addEpisode(e[1]);
    list->addEpisode(e[0]); // already there
    EXPECT_EQ(membershipRanks(list), (QList<qint32>{1, 2}));
    EXPECT_EQ(list->sortedEpisodes(), (QList<CDEpisode*>{e[0], e[1]}));
    EXPECT_EQ(externalChanges, 0);           // its own edits are not changes from elsewhere
    e[1]->playlistEpisodes()[0]->setRank(7); // a rank changed from outside the list
    EXPECT_EQ(externalChanges, 1);
    // The new rank is the highest one plus one, 7 + 1 = 8. Counting members would give 3 and put
    // e[2] before e[1].
    list->addEpisode(e[2]);
    EXPECT_EQ(membershipRanks(list), (QList<qint32>{1, 7, 8}));
    EXPECT_EQ(list->sortedEpisodes(), (QList<CDEpisode*>{e[0], e[1], e[2]}));
    // The total adds up the members: 60 for e[2], 30 for e[0] and nothing for e[1], whose duration
    // isn't set.
    e[2]->setDuration(60);
    e[0]->setDuration(30);
    EXPECT_EQ(list->playbackTime(), 90);
    manager()->save();

    // Moving an episode to another list: add there, then remove here.
    CDPlaylist* other = newList();
    // For a moment e[1] has a membership in both lists; the removal must take the one belonging to
    // list and leave the other.
    other->addEpisode(e[1]);
    list->removeEpisode(e[1]);
    EXPECT_EQ(other->sortedEpisodes(), QList<CDEpisode*>{e[1]});
    EXPECT_EQ(list->sortedEpisodes(), (QList<CDEpisode*>{e[0], e[2]}));
    // Two memberships in list and one in other: the removed one is deleted, not just detached.
    EXPECT_EQ(count(QStringLiteral("PlaylistEpisode")), 3);
}

TEST_F(ManualListTest, ReorderingRenumbersFromOneAndSurvivesARelaunch) {
    for (CDEpisode* episode : e)
        list->addEpisode(episode);
    // The last episode moves to the front and the other four slide back by one, keeping their
    // order among themselves.
    list->reorderEpisodeFromIndex(4, 0);
    const QList<CDEpisode*> expected{e[4], e[0], e[1], e[2], e[3]};
    EXPECT_EQ(list->sortedEpisodes(), expected);
    // Collected in the expected playing order, because membershipRanks() sorts and would hide
    // ranks given to the wrong episodes.
    QList<qint32> ranksInOrder;
    for (CDEpisode* episode : expected)
        for (CDPlaylistEpisode* m : list->playlistEpisodes())
            if (m->episode() == episode)
                ranksInOrder << m->rank();
    EXPECT_EQ(ranksInOrder, (QList<qint32>{1, 2, 3, 4, 5}));
    list->reorderEpisodeFromIndex(1, 9); // out of range: nothing
    EXPECT_EQ(list->sortedEpisodes(), expected);
    EXPECT_EQ(externalChanges, 0);

    // Hashes and the list's ID are kept as text, because after the relaunch the objects are looked
    // up anew and can't be compared by pointer.
    QStringList hashes;
    for (CDEpisode* episode : expected)
        hashes << episode->objectHash();
    manager()->save();
    const QString uri = list->objectID().uriString();
    relaunch();
    QStringList after;
    for (CDEpisode* episode : objectAt<CDPlaylist>(uri)->sortedEpisodes())
        after << episode->objectHash();
    EXPECT_EQ(after, hashes);
}

TEST_F(ManualListTest, ReorderingLeavesMembershipsWithoutAnEpisodeOut) {
    // A membership with no episode still takes part in finding the highest rank, so the next ones
    // get 3, 4 and 5, but it isn't counted as an episode.
    auto* stray = context()->insert<CDPlaylistEpisode>(QStringLiteral("PlaylistEpisode"));
    stray->setList(list);
    stray->setRank(2);
    list->addEpisode(e[0]); // rank 3
    list->addEpisode(e[1]); // rank 4
    list->addEpisode(e[2]); // rank 5
    EXPECT_EQ(list->numberOfEpisodes(), 3);
    // The three real members are renumbered 1 to 3, so e[0] now shares rank 2 with the stray,
    // which stays untouched and out of the sorted result.
    list->reorderEpisodeFromIndex(2, 0);
    EXPECT_EQ(list->sortedEpisodes(), (QList<CDEpisode*>{e[2], e[0], e[1]}));
    EXPECT_EQ(e[2]->playlistEpisodes()[0]->rank(), 1);
    EXPECT_EQ(e[1]->playlistEpisodes()[0]->rank(), 3);
    EXPECT_EQ(stray->rank(), 2);
}

TEST_F(ManualListTest, ChangesFromElsewhereDropTheKeptOrder) {
    for (CDEpisode* episode : e.mid(0, 3))
        list->addEpisode(episode);
    manager()->save();
    // Reading the order here gives the list something to keep, so a stale order would show in the
    // checks below.
    EXPECT_EQ(list->sortedEpisodes(), (QList<CDEpisode*>{e[0], e[1], e[2]}));

    // A sync moves the first membership to the end.
    const ObjectID first = e[0]->playlistEpisodes()[0]->objectID();
    // Objects belong to one context, so the membership is passed by ID and looked up again in the
    // child. Rank 10 puts it behind ranks 2 and 3.
    inChildContext([&](ManagedObjectContext* child) {
        static_cast<CDPlaylistEpisode*>(child->objectWithID(first))->setRank(10);
    });
    // At least one notification is required; the exact number isn't part of the rule.
    EXPECT_GE(externalChanges, 1);
    EXPECT_EQ(list->sortedEpisodes(), (QList<CDEpisode*>{e[1], e[2], e[0]}));

    // An episode deleted elsewhere takes its membership with it.
    const int before = externalChanges;
    context()->deleteObject(e[1]);
    EXPECT_GT(externalChanges, before);
    EXPECT_EQ(list->sortedEpisodes(), (QList<CDEpisode*>{e[2], e[0]}));
    EXPECT_EQ(count(QStringLiteral("PlaylistEpisode")), 2);
}

TEST_F(ManualListTest, RemovingPlayedAllByFeedAndByIndex) {
    for (CDEpisode* episode : e)
        list->addEpisode(episode);
    e[1]->setConsumed(true);
    e[3]->setConsumed(true);
    list->removeAllPlayedEpisodes();
    EXPECT_EQ(list->sortedEpisodes(), (QList<CDEpisode*>{e[0], e[2], e[4]}));
    // The index counts in the order left by the removal above, so 1 means e[2], not e[1].
    list->removeEpisodeAtIndex(1);
    EXPECT_EQ(list->sortedEpisodes(), (QList<CDEpisode*>{e[0], e[4]}));
    list->removeEpisodeAtIndex(5); // out of range: nothing
    EXPECT_EQ(list->numberOfEpisodes(), 2);

    CDFeed* other = manager()->feedStore()->subscribeFeed(
        parsedFeed(QStringLiteral("https://other.example/feed"), {day(9)}));
    // Both feeds have a "g0", so the removal by feed has to go by the feed and not by the guid.
    list->addEpisode(storedEpisode(other, QStringLiteral("g0")));
    list->removeEpisodesFromFeed(feed);
    EXPECT_EQ(list->sortedEpisodes(), QList<CDEpisode*>{storedEpisode(other, QStringLiteral("g0"))});
    list->removeAllEpisodes();
    EXPECT_TRUE(list->sortedEpisodes().isEmpty());
    EXPECT_EQ(count(QStringLiteral("PlaylistEpisode")), 0);
    // Covers the whole test: neither marking episodes played nor any of the list's own removals
    // counts as an outside change.
    EXPECT_EQ(externalChanges, 0);
}

TEST_F(ManualListTest, ListsOfAScratchContextNeverWatchOrPost) {
    list->addEpisode(e[0]);
    manager()->save();
    const ObjectID id = list->objectID();
    ManagedObjectContext child(context());
    auto* copy = static_cast<CDPlaylist*>(child.objectWithID(id));
    EXPECT_EQ(copy->numberOfEpisodes(), 1);
    // The same kind of rank change raises the counter when made in the main context. Here neither
    // it nor the new membership below may do so, and the child is dropped unsaved.
    copy->playlistEpisodes()[0]->setRank(5);
    auto* membership = child.insert<CDPlaylistEpisode>(QStringLiteral("PlaylistEpisode"));
    membership->setList(copy);
    EXPECT_EQ(externalChanges, 0);
}
