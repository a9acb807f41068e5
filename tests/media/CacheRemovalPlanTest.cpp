#include "CacheRemovalPlan.h"

#include <gtest/gtest.h>

namespace {
constexpr qint64 MB = 1048576;

CacheRemovalCandidate file(qint64 size, int rank = 0, bool consumed = false) {
    CacheRemovalCandidate c;
    c.hasFile = true;
    c.fileSize = size;
    c.feedRank = rank;
    c.consumed = consumed;
    return c;
}

TEST(CacheRemovalPlan, RemovalOrder) {
    const QDateTime early = QDateTime::fromSecsSinceEpoch(1000), late = QDateTime::fromSecsSinceEpoch(2000);
    CacheRemovalCandidate playedNews = file(1, 0, true);
    playedNews.newsMode = true;
    CacheRemovalCandidate unplayedNews = file(1);
    unplayedNews.newsMode = true;
    EXPECT_TRUE(CacheRemovalPlan::removesBefore(playedNews, unplayedNews));
    EXPECT_TRUE(CacheRemovalPlan::removesBefore(unplayedNews, file(1, 0, true))); // news mode first

    CacheRemovalCandidate earlier = file(1, 0, true), later = file(1, 9, true);
    earlier.lastDownloaded = early;
    later.lastDownloaded = late;
    EXPECT_TRUE(CacheRemovalPlan::removesBefore(earlier, later)); // download date before rank

    EXPECT_TRUE(CacheRemovalPlan::removesBefore(file(1, 5), file(1, 2))); // lower in the list first
    CacheRemovalCandidate old = file(1, 3), fresh = file(1, 3);
    old.pubDate = early;
    fresh.pubDate = late;
    EXPECT_TRUE(CacheRemovalPlan::removesBefore(old, fresh));
    EXPECT_FALSE(CacheRemovalPlan::removesBefore(file(1, 3), file(1, 3)));
}

TEST(CacheRemovalPlan, RemovesUntilUnderTheLimitAndKeepsStarredOnes) {
    // Rank order: index 0 (rank 4) goes first, then 1, 2, 3.
    QList<CacheRemovalCandidate> c = {file(20 * MB, 4), file(50 * MB, 3), file(40 * MB, 2), file(20 * MB, 1)};
    c[1].starred = true;
    EXPECT_EQ(CacheRemovalPlan::removals(c, 130 * MB, 100 * MB), (QList<int>{0, 2}));
    EXPECT_TRUE(CacheRemovalPlan::removals(c, 130 * MB, 0).isEmpty()); // no limit
    EXPECT_TRUE(CacheRemovalPlan::removals(c, 99 * MB, 100 * MB).isEmpty());
    EXPECT_EQ(CacheRemovalPlan::removals(c, 100 * MB, 100 * MB), (QList<int>{0})); // exactly at the limit
    // Starred ones stay even when the limit cannot be reached without them.
    EXPECT_EQ(CacheRemovalPlan::removals(c, 500 * MB, 100 * MB), (QList<int>{0, 2, 3}));
    // An unreadable size ends the walk after its own removal.
    c[0].fileSize = -1;
    EXPECT_EQ(CacheRemovalPlan::removals(c, 130 * MB, 100 * MB), (QList<int>{0}));
}
} // namespace
