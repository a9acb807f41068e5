// The automatic download of all feeds at once: which episodes are asked for, in which order.
#include "OperationQueue.h"
#include "SubscriptionFixture.h"

#include "StoreSync.h"
using namespace feedtest;

namespace {

const QDateTime kNewestDay(QDate(2024, 5, 20), QTime(18, 0));

class AutoDownloadAllTest : public SubscriptionTest {
protected:
    // Runs the download of all feeds and waits until its requests have all arrived.
    QStringList autoDownloadAll(qsizetype expected) {
        n.autoCached.clear();
        subscriptions->autoDownloadAllFeedsAsynchronously();
        EXPECT_TRUE(waitUntil([&] { return n.autoCached.size() >= expected; }));
        // Nothing else arrives late: the store's queue has handed over every feed.
        manager()->syncState()->operationQueue()->waitUntilAllOperationsAreFinished();
        runPendingEvents();
        return n.autoCached;
    }
};

TEST_F(AutoDownloadAllTest, AsksForTheUnplayedEpisodesOfEachListedFeedsNewestDayInRankOrder) {
    const QDateTime morning = kNewestDay.addSecs(-8 * 3600);
    const QDateTime dayBefore = kNewestDay.addDays(-1);
    CDFeed* second = subscribe(server.url(QStringLiteral("/second")), {{"s-new", kNewestDay},
                                                                       {"s-morning", morning},
                                                                       {"s-played", morning.addSecs(-60)},
                                                                       {"s-archived", morning.addSecs(-120)},
                                                                       {"s-old", dayBefore}});
    episode(second, QStringLiteral("s-played"))->setConsumed(true);
    episode(second, QStringLiteral("s-archived"))->setArchived(true);
    // Its newest day is older, but it comes first in the list.
    CDFeed* first = subscribe(server.url(QStringLiteral("/first")),
                              {{"f-new", dayBefore}, {"f-old", dayBefore.addDays(-3)}});
    CDFeed* parked = subscribe(server.url(QStringLiteral("/parked")), {{"p-new", kNewestDay}});
    parked->setParked(true);
    CDFeed* gone = subscribe(server.url(QStringLiteral("/gone")), {{"g-new", kNewestDay}});
    gone->setSubscribed(false);
    first->setRank(0);
    second->setRank(1);
    ASSERT_TRUE(context()->save());

    EXPECT_EQ(autoDownloadAll(3), (QStringList{"f-new", "s-new", "s-morning"}));
    EXPECT_TRUE(server.requests().isEmpty()); // only the stored episodes are looked at
}

// The episodes are read a few at a time until the newest day ends: a long day is taken whole.
TEST_F(AutoDownloadAllTest, ANewestDayOfManyEpisodesIsAskedForWhole) {
    QList<feedtest::Item> items;
    QStringList newestDay;
    for (int i = 0; i < 40; ++i) {
        const QString guid = QStringLiteral("e%1").arg(i);
        items.append({guid, kNewestDay.addSecs(-60 * i)});
        newestDay << guid;
    }
    items.append({QStringLiteral("yesterday"), kNewestDay.addDays(-1)});
    subscribe(server.url(QStringLiteral("/long")), items);
    ASSERT_TRUE(context()->save());
    EXPECT_EQ(autoDownloadAll(40), newestDay);
}

TEST_F(AutoDownloadAllTest, FollowsChangesTheStoreHasNotSavedYet) {
    subscribe(server.url(QStringLiteral("/kept")), {{"k", kNewestDay}});
    CDFeed* parked = subscribe(server.url(QStringLiteral("/parked")), {{"p", kNewestDay}});
    CDFeed* gone = subscribe(server.url(QStringLiteral("/gone")), {{"g", kNewestDay}});
    ASSERT_TRUE(context()->save());
    parked->setParked(true);
    gone->setSubscribed(false);
    EXPECT_EQ(autoDownloadAll(1), QStringList{"k"});
}

} // namespace
