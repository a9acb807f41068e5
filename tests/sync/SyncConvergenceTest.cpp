#include "SyncDevice.h"

#include <map>
#include <tuple>

namespace {

using Fault = SyncServiceStandIn::Fault;
using FaultKind = SyncServiceStandIn::FaultKind;

// What must be the same on every device: the state of each episode, the subscriptions with
// their rank and parking, and the bookmarks.
struct Library {
    std::map<QString, std::tuple<bool, bool, bool, int>> episodes;
    std::map<QString, std::tuple<int, bool>> subscriptions;
    std::map<QString, std::tuple<QString, double, QString>> bookmarks;
    bool operator==(const Library&) const = default;
};

Library libraryOf(SyncDevice& device) {
    Library library;
    for (CDEpisode* e : device.all<CDEpisode>(QStringLiteral("Episode")))
        library.episodes[e->objectHash()] = {e->consumed(), e->starred(), e->archived(), e->position()};
    for (CDFeed* f : device.all<CDFeed>(QStringLiteral("Feed"), QStringLiteral("subscribed == true")))
        library.subscriptions[f->sourceURL_()] = {f->rank(), f->parked()};
    for (CDBookmark* b : device.all<CDBookmark>(QStringLiteral("Bookmark")))
        library.bookmarks[b->uid()] = {b->title(), b->position(), b->episodeHash()};
    return library;
}

class SyncConvergenceTest : public SyncTest {
protected:
    void SetUp() override {
        a = makeDevice(QStringLiteral("a"));
        b = makeDevice(QStringLiteral("b"));
        // Both devices subscribe the same feed and hold the same episodes, as two parses of it.
        for (SyncDevice* d : {a.get(), b.get()}) {
            CDFeed* feed = d->addFeed(QStringLiteral("http://feeds.example/show.xml"));
            for (int i = 0; i < 6; ++i)
                d->addEpisode(feed, QStringLiteral("e%1").arg(i));
            d->save();
        }
    }
    CDEpisode* episode(SyncDevice& d, int i) {
        return d.episodeWithHash(CDEpisode::computeObjectHash(QStringLiteral("http://feeds.example/show.xml"),
                                                              QStringLiteral("e%1").arg(i)));
    }
    // Each device syncs until a round changes nothing more: A, B, then A again.
    void converge() {
        a->syncAll();
        b->syncAll();
        a->syncAll();
        EXPECT_TRUE(a->errors.isEmpty());
        EXPECT_TRUE(b->errors.isEmpty());
    }

    std::unique_ptr<SyncDevice> a;
    std::unique_ptr<SyncDevice> b;
};

} // namespace

TEST_F(SyncConvergenceTest, TwoStoresAgreeOnStatesSubscriptionsAndBookmarksBothWays) {
    converge();
    ASSERT_EQ(libraryOf(*a), libraryOf(*b));

    // A plays, stars, archives, moves on, subscribes and bookmarks.
    episode(*a, 0)->setConsumed(true);
    episode(*a, 1)->setStarred(true);
    episode(*a, 2)->setArchived(true);
    episode(*a, 3)->setPosition(300);
    CDFeed* added = a->addFeed(QStringLiteral("http://feeds.example/second.xml"));
    added->setRank(2);
    a->addBookmark(QStringLiteral("chapter two"), 61.5);
    a->save();
    converge();
    const Library afterA = libraryOf(*a);
    EXPECT_EQ(afterA, libraryOf(*b));
    EXPECT_TRUE(episode(*b, 0)->consumed());
    EXPECT_TRUE(episode(*b, 1)->starred());
    EXPECT_TRUE(episode(*b, 2)->archived());
    EXPECT_EQ(episode(*b, 3)->position(), 300);
    EXPECT_EQ(afterA.subscriptions.size(), 2u);
    EXPECT_EQ(afterA.bookmarks.size(), 1u);

    // B takes some of it back, parks the first feed and removes the bookmark.
    episode(*b, 1)->setStarred(false);
    episode(*b, 3)->setPosition(0);
    episode(*b, 4)->setConsumed(true);
    b->feedWithURL(QStringLiteral("http://feeds.example/second.xml"))->setSubscribed(false);
    b->feedWithURL(QStringLiteral("http://feeds.example/show.xml"))->setParked(true);
    for (CDBookmark* bookmark : b->all<CDBookmark>(QStringLiteral("Bookmark")))
        b->context->deleteObject(bookmark);
    b->save();
    converge();
    const Library afterB = libraryOf(*a);
    EXPECT_EQ(afterB, libraryOf(*b));
    EXPECT_FALSE(episode(*a, 1)->starred());
    EXPECT_EQ(episode(*a, 3)->position(), 0);
    EXPECT_TRUE(episode(*a, 4)->consumed());
    EXPECT_EQ(afterB.subscriptions.size(), 1u);
    EXPECT_TRUE(std::get<1>(afterB.subscriptions.at(QStringLiteral("http://feeds.example/show.xml"))));
    EXPECT_TRUE(afterB.bookmarks.empty());
}

TEST_F(SyncConvergenceTest, ANewDeviceReceivesTheWholeLibrary) {
    episode(*a, 1)->setStarred(true);
    episode(*a, 5)->setPosition(42);
    a->addBookmark(QStringLiteral("mark"), 12);
    a->save();
    a->syncAll();
    // C has nothing at all: its episodes arrive as placeholders carrying their state.
    auto c = makeDevice(QStringLiteral("c"));
    c->syncAll();
    EXPECT_TRUE(c->errors.isEmpty());
    Library fromA = libraryOf(*a);
    Library onC = libraryOf(*c);
    EXPECT_EQ(onC.subscriptions, fromA.subscriptions);
    EXPECT_EQ(onC.bookmarks, fromA.bookmarks);
    // C holds only the episodes worth keeping; A's others are in the default state there.
    for (const auto& [hash, state] : onC.episodes)
        EXPECT_EQ(fromA.episodes.at(hash), state) << hash.toStdString();
    EXPECT_EQ(onC.episodes.size(), 6u); // every unplayed episode of A is worth keeping
}

// Whatever goes wrong in one run, the devices agree once the service behaves again, and no
// change made on either side is lost.
TEST_F(SyncConvergenceTest, TheyConvergeAfterEveryKindOfFailedRun) {
    converge();
    a->environment.requestTimeout = 0.5;
    a->createHandlers();
    const Fault faults[] = {
        {"POST", "data.json", FaultKind::Status, 500},   {"DELETE", "data.json", FaultKind::Status, 500},
        {"GET", "uids.json", FaultKind::WrongDigest},    {"GET", "data.json", FaultKind::MissingDigest},
        {"GET", "deleted.json", FaultKind::Status, 502}, {"GET", "data.json", FaultKind::Drop},
        {"POST", "data.json", FaultKind::Stall},         {"HEAD", "uids.json", FaultKind::Status, 401},
    };
    int round = 0;
    for (const Fault& fault : faults) {
        SCOPED_TRACE(
            QStringLiteral("%1 %2").arg(QString::fromLatin1(fault.method), fault.resource).toStdString());
        ++round;
        // Both sides change something; B's changes reach the service first.
        episode(*a, round % 6)->setStarred(!episode(*a, round % 6)->starred());
        episode(*a, (round + 1) % 6)->setPosition(round * 10);
        // A also removes its bookmark of the round before, so that there is a deletion to send.
        for (CDBookmark* old : a->all<CDBookmark>(QStringLiteral("Bookmark")))
            if (old->title() == QStringLiteral("a%1").arg(round - 1))
                a->context->deleteObject(old);
        a->addBookmark(QStringLiteral("a%1").arg(round), round);
        a->save();
        episode(*b, (round + 2) % 6)->setConsumed(!episode(*b, (round + 2) % 6)->consumed());
        b->addBookmark(QStringLiteral("b%1").arg(round), round);
        b->save();
        b->syncAll();

        service.addFault(fault);
        a->syncAll();
        service.clearFaults();
        EXPECT_FALSE(a->errors.isEmpty());
        a->errors.clear();

        converge();
        EXPECT_EQ(libraryOf(*a), libraryOf(*b));
        EXPECT_EQ(episode(*b, (round + 1) % 6)->position(), round * 10);
        EXPECT_EQ(libraryOf(*a).bookmarks.size(), size_t(round + 1));
    }
}
