/*
 * Tests the filter state and the stored selection directly, without opening a window. The filter
 * state links a filter bar, a feed array controller and the set definitions of the UI manager, and
 * keeps its state in the user defaults. The stored selection turns an object into a URI under a
 * key and back, accepting just what fits the given context and entity.
 */
#include "ArrayController.h"
#include "BRFilterBar.h"
#include "BRStoredSelection.h"
#include "BRWindowFilterState.h"
#include "EpisodeStoreFixture.h"
#include "MainWindowSettings.h"
#include "PersistentStore.h"
#include "UIManager.h"
#include "UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The directory is declared before the UI manager because members are initialised in that order
// and the manager's path is built from it.
class WindowStateTest : public EpisodeStoreTest {
protected:
    QTemporaryDir dir;
    BRFilterBar bar;
    std::unique_ptr<UIManager> ui = std::make_unique<UIManager>(
        QStringLiteral(":/PredefinedViewFilters.plist"), dir.filePath(QStringLiteral("c.plist")));
    ArrayController feeds;
};

// The return value tells whether the call switched sets: "faved" gives true the first time and
// false when repeated. An unknown name also gives true here, because it replaces "faved" with the
// default set.
TEST_F(WindowStateTest, NamedSetsAndTheirFallback) {
    BRWindowFilterState state(&bar, ui.get());
    state.setFeedArrayController(&feeds);
    EXPECT_TRUE(state.setFilterSetName(QStringLiteral("faved")));
    EXPECT_TRUE(bar.favedFilterApplied());
    EXPECT_FALSE(state.setFilterSetName(QStringLiteral("faved")));
    EXPECT_TRUE(state.setFilterSetName(QStringLiteral("../nonsense"))); // unknown: the default set
    EXPECT_FALSE(bar.favedFilterApplied());
    EXPECT_TRUE(state.setFilterSetName(QStringLiteral("most_recent")));
    // A named set can carry a sort order for the feeds as well as filter conditions, which is why
    // the state needs the array controller.
    EXPECT_EQ(feeds.sortDescriptors(),
              (QList<SortDescriptor>{SortDescriptor(QStringLiteral("lastPubDate"), false)}));
    EXPECT_EQ(BRWindowFilterState::localizedTitleForSetName(QStringLiteral("faved")),
              QStringLiteral("Favorites"));
    EXPECT_TRUE(BRWindowFilterState::localizedTitleForSetName(QString()).isEmpty());
}

TEST_F(WindowStateTest, SavedStateComesBack) {
    {
        BRWindowFilterState state(&bar, ui.get());
        state.setFeedArrayController(&feeds);
        bar.setPlayedFilterApplied(true);
        bar.setPlayedFilterValue(1);
        bar.setSearchQuery(QStringLiteral("café"));
        // Uses a descriptor with a named comparator, so the comparison below also covers the
        // comparator and not just key and direction.
        feeds.setSortDescriptors({SortDescriptor::withComparator(
            QStringLiteral("title"), true, QStringLiteral("naturalCaseInsensitiveCompare:"))});
        state.saveUserInterfaceState(); // no name: the conditions themselves
    }
    // A new bar and controller, so the values checked below can only have come from storage.
    BRFilterBar other;
    ArrayController otherFeeds;
    BRWindowFilterState restored(&other, ui.get());
    restored.setFeedArrayController(&otherFeeds);
    restored.restoreUserInterfaceState();
    EXPECT_TRUE(other.playedFilterApplied());
    EXPECT_EQ(other.playedFilterValue(), 1);
    EXPECT_EQ(other.searchQuery(), QStringLiteral("café"));
    EXPECT_EQ(otherFeeds.sortDescriptors(), feeds.sortDescriptors());

    // Garbage under "FilterSet" restores the default set.
    UserDefaults::standardUserDefaults().setObject(MainWindowSettings::kFilterSetKey, QByteArray("garbage"));
    restored.restoreUserInterfaceState();
    EXPECT_FALSE(other.playedFilterApplied());
}

// Stores a feed and gets it back, then puts unsuitable values under the same key; each has to
// yield null.
TEST_F(WindowStateTest, StoredSelectionAcceptsOnlyObjectsOfThisStoreAndKind) {
    CDFeed* feed = addFeed(QStringLiteral("F"));
    CDEpisode* episode = addEpisode(feed, QStringLiteral("E"));
    saveStore();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    BRStoredSelection::store(BRStoredSelection::SelectedFeedKey, feed);
    EXPECT_EQ(
        BRStoredSelection::restore(BRStoredSelection::SelectedFeedKey, context(), QStringLiteral("Feed")),
        feed);
    // Restoring writes nothing back.
    EXPECT_EQ(defaults.stringForKey(BRStoredSelection::SelectedFeedKey), feed->objectID().uriString());

    struct Case {
        QVariant stored;
        const char* entity;
    } cases[] = {
        {episode->objectID().uriString(), "Feed"}, // another kind
        {QString(feed->objectID().uriString())
             .replace(context()->persistentStore()->uuid(), QStringLiteral("x")),
         "Feed"},
        {QStringLiteral("not a uri"), "Feed"},
        {qint64(3), "Feed"},
    };
    for (const Case& c : cases) {
        defaults.setObject(BRStoredSelection::SelectedFeedKey, c.stored);
        EXPECT_EQ(BRStoredSelection::restore(BRStoredSelection::SelectedFeedKey, context(),
                                             QString::fromLatin1(c.entity)),
                  nullptr)
            << c.stored.toString().toStdString();
    }
    // Storing null removes the key altogether and does not leave an empty value behind.
    BRStoredSelection::store(BRStoredSelection::SelectedFeedKey, nullptr);
    EXPECT_FALSE(defaults.hasUserValue(BRStoredSelection::SelectedFeedKey));
}

} // namespace
