/*
 * Checks how a feed's settings resolve: a value stored on the feed itself wins, and without one
 * the read falls through to the user defaults. Own values are rows with one key each, so the tests
 * write through the feed or through StoreSettings, then read back by key and compare with a
 * default set to something else. Where persistence matters, they save, keep the object's URI,
 * relaunch the store and fetch the feed again by that URI. The defaults are one shared object, so
 * the tests set the keys whose fallback they check.
 */
#include "StoreFixture.h"

#include "CDFeed.h"
#include "CDFeedProperty.h"
#include "StoreSettings.h"
#include "UserDefaults.h"

#include <functional>

namespace {
UserDefaults& defaults() {
    return UserDefaults::standardUserDefaults();
}
} // namespace

// A key with neither an own value nor a default reads as false, a null string or 0.0, according to
// the getter used.
TEST_F(StoreTest, AFeedWithoutItsOwnValuesFollowsTheUserDefaults) {
    auto* feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
    defaults().registerDefaults({{QStringLiteral("PlayerSkipBackPeriod"), 15},
                                 {QStringLiteral("FeedSortOrder"), QStringLiteral("NewerFirst")}});
    EXPECT_EQ(feed->integerForKey(QStringLiteral("PlayerSkipBackPeriod")), 15);
    EXPECT_EQ(feed->stringForKey(QStringLiteral("FeedSortOrder")), QStringLiteral("NewerFirst"));
    EXPECT_FALSE(feed->boolForKey(QStringLiteral("AutoDeleteNewsMode")));
    EXPECT_TRUE(feed->stringForKey(QStringLiteral("UserDefinedFeedName")).isNull());
    EXPECT_EQ(feed->doubleForKey(QStringLiteral("Nothing")), 0.0);
    defaults().setBool(QStringLiteral("AutoDeleteNewsMode"), true);
    EXPECT_TRUE(feed->boolForKey(QStringLiteral("AutoDeleteNewsMode")));
    // The reads above must not have created rows. A read that stored what it found would pin the
    // feed to that value, and later changes of the default would no longer reach it.
    EXPECT_FALSE(feed->hasCustomProperties());
    EXPECT_TRUE(feed->propertyKeys().isEmpty());
    EXPECT_FALSE(feed->propertyForKey(QStringLiteral("AutoRefresh"), false));
}

TEST_F(StoreTest, AFeedsOwnValueWinsUntilReset) {
    auto* feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
    auto* other = context()->insert<CDFeed>(QStringLiteral("Feed"));
    defaults().setBool(QStringLiteral("AutoDeleteNewsMode"), false);
    feed->setBool(true, QStringLiteral("AutoDeleteNewsMode"));
    // The value is 4294967301, whose low 32 bits are 5. The read after the relaunch expects that
    // 5, so the value wraps instead of being clamped to 2147483647.
    feed->setInteger((qint64(1) << 32) + 5, QStringLiteral("AutoRefresh")); // kept in 32 bits
    feed->setString(QStringLiteral("Mine"), QStringLiteral("UserDefinedFeedName"));
    feed->setDouble(1.5, QStringLiteral("Speed"));
    // This key belongs to the second feed alone, so it would show up in the key set below if rows
    // leaked from one feed to another.
    other->setBool(true, QStringLiteral("ShowUnavailableEpisodes"));
    manager()->saveAndSync(false);
    // The URI is what carries the feed's identity over the relaunch; the pointer is fetched anew
    // afterwards.
    const QString id = feed->objectID().uriString();
    relaunch();
    feed = objectAt<CDFeed>(id);
    ASSERT_TRUE(feed);
    EXPECT_TRUE(feed->boolForKey(QStringLiteral("AutoDeleteNewsMode")));
    EXPECT_EQ(feed->integerForKey(QStringLiteral("AutoRefresh")), 5);
    EXPECT_EQ(feed->stringForKey(QStringLiteral("UserDefinedFeedName")), QStringLiteral("Mine"));
    EXPECT_EQ(feed->doubleForKey(QStringLiteral("Speed")), 1.5);
    // A row answers reads of another type with its own field, not with the default.
    defaults().setInteger(QStringLiteral("AutoDeleteNewsMode"), 9);
    // The row was written as a bool, so its integer field is still 0. The 9 in the defaults is
    // ignored because a row exists for the key, whatever its type.
    EXPECT_EQ(feed->integerForKey(QStringLiteral("AutoDeleteNewsMode")), 0);
    feed->setInteger(-7, QStringLiteral("AutoRefresh"));
    EXPECT_EQ(feed->integerForKey(QStringLiteral("AutoRefresh")), -7);
    EXPECT_EQ(feed->propertyForKey(QStringLiteral("AutoRefresh"), false)->int32Value(), -7);
    EXPECT_TRUE(feed->hasCustomProperties());
    const QStringList keys = feed->propertyKeys();
    // Compared as sets, because the order of the keys is not promised.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
              (QSet<QString>{QStringLiteral("AutoDeleteNewsMode"), QStringLiteral("AutoRefresh"),
                             QStringLiteral("UserDefinedFeedName"), QStringLiteral("Speed")}));

    // A reset removes the row. The default is then flipped both ways: a leftover row, whether true
    // or false, would fail one of the two reads. The four keys become three.
    feed->resetValueForKey(QStringLiteral("AutoDeleteNewsMode"));
    defaults().setBool(QStringLiteral("AutoDeleteNewsMode"), true);
    EXPECT_TRUE(feed->boolForKey(QStringLiteral("AutoDeleteNewsMode")));
    defaults().setBool(QStringLiteral("AutoDeleteNewsMode"), false);
    EXPECT_FALSE(feed->boolForKey(QStringLiteral("AutoDeleteNewsMode")));
    EXPECT_EQ(feed->propertyKeys().size(), 3);
}

TEST_F(StoreTest, ResettingAllSettingsAlsoClearsOrphansButNotOtherFeeds) {
    auto* feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
    auto* other = context()->insert<CDFeed>(QStringLiteral("Feed"));
    feed->setBool(true, QStringLiteral("A"));
    feed->setString(QStringLiteral("x"), QStringLiteral("B"));
    other->setBool(true, QStringLiteral("A"));
    // A property that was never attached to a feed, so it can't be reached through either feed's
    // own properties.
    auto* orphan = context()->insert<CDFeedProperty>(QStringLiteral("FeedProperty"));
    orphan->setKey(QStringLiteral("Lost"));
    manager()->saveAndSync(false);
    feed->resetAllProperties();
    EXPECT_FALSE(feed->hasCustomProperties());
    EXPECT_TRUE(orphan->isDeleted());
    EXPECT_TRUE(other->boolForKey(QStringLiteral("A")));
    manager()->saveAndSync(false);
    // Four rows were saved: two of the feed, one of the other feed and the orphan. The other
    // feed's row is the one left.
    EXPECT_EQ(context()->countForFetchRequest(FetchRequest(QStringLiteral("FeedProperty"))), 1);
}

TEST_F(StoreTest, ASubscriptionsSwitchesReadItsOwnValueElseTheUserDefaultOfTheirKey) {
    // The readers are wrapped in one signature because autoCacheNewEpisodes takes a second
    // argument that chooses between the audio and the video key.
    struct Switch {
        QString key;
        std::function<bool(const CDFeed*)> read;
    };
    const QList<Switch> switches{
        {QStringLiteral("AutoDeleteNewsMode"), StoreSettings::autoDeleteNewsMode},
        {QStringLiteral("AutoDeleteAfterMarkedAsPlayed"), StoreSettings::autoDeleteAfterMarkedAsPlayed},
        {QStringLiteral("ShowUnavailableEpisodes"), StoreSettings::showUnavailableEpisodes},
        {QStringLiteral("AutoCacheNewAudioEpisodes"),
         [](const CDFeed* feed) { return StoreSettings::autoCacheNewEpisodes(feed, false); }},
        {QStringLiteral("AutoCacheNewVideoEpisodes"),
         [](const CDFeed* feed) { return StoreSettings::autoCacheNewEpisodes(feed, true); }},
    };
    for (const Switch& setting : switches) {
        SCOPED_TRACE(setting.key.toStdString());
        // A new feed for each switch, so it starts without own values. The first read expects
        // false, which needs the key's default to be still unset or false here.
        auto* feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
        EXPECT_FALSE(setting.read(feed));
        defaults().setBool(setting.key, true);
        EXPECT_TRUE(setting.read(feed));
        EXPECT_TRUE(setting.read(nullptr));
        // An own false must beat a default of true, so the lookup has to ask whether a row exists,
        // not whether its value is true. A null feed keeps reading the default.
        feed->setBool(false, setting.key);
        EXPECT_FALSE(setting.read(feed));
        EXPECT_TRUE(setting.read(nullptr));
    }

    auto* feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
    defaults().setInteger(QStringLiteral("AutoRefresh"), 3);
    EXPECT_EQ(StoreSettings::autoRefresh(feed), 3);
    feed->setInteger(6, QStringLiteral("AutoRefresh"));
    EXPECT_EQ(StoreSettings::autoRefresh(feed), 6);
    EXPECT_EQ(StoreSettings::autoRefresh(nullptr), 3);
}

TEST_F(StoreTest, AFeedsSortAndUnavailableEpisodesAreStoredUnderTheirKeysAndLast) {
    auto* feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
    defaults().setString(QStringLiteral("FeedSortKey"), QStringLiteral("pubDate"));
    defaults().setString(QStringLiteral("FeedSortOrder"), QStringLiteral("OlderFirst"));
    EXPECT_EQ(StoreSettings::feedSortKey(feed), QStringLiteral("pubDate"));
    EXPECT_TRUE(StoreSettings::feedSortsOlderFirst(feed));
    // The bool is stored as text: false becomes NewerFirst and true becomes OlderFirst, under the
    // same key the default uses.
    StoreSettings::setFeedSortsOlderFirst(feed, false);
    EXPECT_EQ(feed->stringForKey(QStringLiteral("FeedSortOrder")), QStringLiteral("NewerFirst"));
    EXPECT_FALSE(StoreSettings::feedSortsOlderFirst(feed));
    StoreSettings::setFeedSortsOlderFirst(feed, true);
    StoreSettings::setFeedSortKey(feed, QStringLiteral("duration"));
    StoreSettings::setShowUnavailableEpisodes(feed, true);
    manager()->saveAndSync(false);
    const QString id = feed->objectID().uriString();
    relaunch();
    // The defaults are set to the opposite of what the feed stored, so the order and the switch
    // below can come only from its own rows.
    defaults().setString(QStringLiteral("FeedSortOrder"), QStringLiteral("NewerFirst"));
    defaults().setBool(QStringLiteral("ShowUnavailableEpisodes"), false);
    feed = objectAt<CDFeed>(id);
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->stringForKey(QStringLiteral("FeedSortOrder")), QStringLiteral("OlderFirst"));
    EXPECT_TRUE(StoreSettings::feedSortsOlderFirst(feed));
    EXPECT_EQ(feed->stringForKey(QStringLiteral("FeedSortKey")), QStringLiteral("duration"));
    EXPECT_TRUE(feed->boolForKey(QStringLiteral("ShowUnavailableEpisodes")));
}
