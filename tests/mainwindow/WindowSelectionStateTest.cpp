/*
 * Drives a main window controller over a small saved store and checks that a selection, a filter
 * set or a running task shows up alike in the lists, the show notes, the toolbar, the sharing
 * object and the user defaults. The tests act through the array controllers, the filter bar, the
 * search field or posted notifications, then read the result back through the window. User
 * defaults outlive a window, so the tests of saved state destroy one window and open another over
 * the same values. Some reactions need a turn of the event loop, and those checks wait or process
 * events first.
 */
#include "ArrayController.h"
#include "BRActivityManager.h"
#include "BRFeedEpisodesViewController.h"
#include "BRFilterBar.h"
#include "BRListedEpisodesViewController.h"
#include "BRMainWindow.h"
#include "BRPlayerContentViewController.h"
#include "BRPlaylistsViewController.h"
#include "BRShowNotesViewController.h"
#include "BRSourceListDropTargetView.h"
#include "BRStoredSelection.h"
#include "BRSubscriptionFilteringArrayController.h"
#include "BRWindowController.h"
#include "BRWindowToolbar.h"
#include "CDMedium.h"
#include "CDPlaylist.h"
#include "EpisodeStoreFixture.h"
#include "MainWindowSettings.h"
#include "NotificationCenter.h"
#include "PersistentStore.h"
#include "UIManager.h"
#include "UserDefaults.h"
#include "Wait.h"
#include "WindowSharing.h"
#include "WindowTestPlayback.h"

#include "StoreLists.h"
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Keeps just the last feed and episode handed over, so a test compares the current state and
// cannot count calls. Both pointers are borrowed.
class RecordingSharing : public WindowSharing {
public:
    CDFeed* feed = nullptr;
    CDEpisode* episode = nullptr;
    void setFeed(CDFeed* f) override { feed = f; }
    void setEpisode(CDEpisode* e) override { episode = e; }
};

// Feed A holds a1 and a2, feed B holds b1. Tests call open() themselves, because stored selections
// and filter sets are picked up while a window opens, so the defaults have to be prepared before
// that.
class WindowSelectionStateTest : public EpisodeStoreTest {
protected:
    void SetUp() override {
        // The base goes first, since the home directory and the store used below come from it.
        EpisodeStoreTest::SetUp();
        player = std::make_unique<WindowTestPlayback>();
        sharing = std::make_shared<RecordingSharing>();
        ui = std::make_unique<UIManager>(QStringLiteral(":/PredefinedViewFilters.plist"),
                                         home->path() + QStringLiteral("/c.plist"));
        a = addFeed(QStringLiteral("A"));
        b = addFeed(QStringLiteral("B"));
        a->setRank(0);
        b->setRank(1);
        a1 = addEpisode(a, QStringLiteral("a1"), 3);
        a2 = addEpisode(a, QStringLiteral("a2"), 2);
        b1 = addEpisode(b, QStringLiteral("b1"), 1);
        // Saved before a window opens, so the feeds and episodes are already in the store when it
        // loads.
        saveStore();
        // Makes the window start on the subscriptions. A test that wants to start on the playlists
        // has to turn this key off as well as setting the other one.
        defaults().setBool(MainWindowSettings::kSubscriptionsSelectedKey, true);
    }
    void TearDown() override {
        // The order matters: the window was given the player's engine and session, so it goes
        // before the player. The player's destructor quits playback and resets the shared database
        // manager, which has to happen before the base takes the home away.
        window.reset();
        player.reset();
        EpisodeStoreTest::TearDown();
    }

    UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
    // Builds the window, hands it the recording and test collaborators, then shows it and waits
    // until it is exposed. The assignment constructs the new controller before it destroys an old
    // one, so a test that reopens calls window.reset() first; otherwise two windows would briefly
    // share the defaults and the activity manager.
    BRWindowController* open() {
        window = std::make_unique<BRWindowController>(ports());
        window->setSharing(sharing);
        window->setPlayerEngine(player->engine, player->session);
        window->activities()->setActivityManager(&activities);
        window->filterSets()->setUIManager(ui.get());
        window->window()->resize(1200, 700);
        window->window()->show();
        // EXPECT rather than ASSERT, because ASSERT macros return without a value and this method
        // returns a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window->window()));
        return window.get();
    }
    ArrayController* feeds() { return window->sourcesViewController()->feedArrayController(); }
    ArrayController* episodes() { return window->episodesViewController()->episodesArrayController(); }
    // The form in which selections are stored in the defaults, so tests can compare the two
    // directly.
    QString uri(ManagedObject* o) { return o->objectID().uriString(); }
    // Lists the titles of all current activities, so comparing the whole list also proves that no
    // second activity is present.
    QStringList activityTitles() {
        QStringList titles;
        for (const BRActivityPtr& activity : activities.activities())
            titles << activity->title();
        return titles;
    }

    std::unique_ptr<WindowTestPlayback> player;
    std::shared_ptr<RecordingSharing> sharing;
    std::unique_ptr<UIManager> ui;
    // Declared before the window, so even without the reset in TearDown it would be destroyed
    // after the window that refers to it.
    BRActivityManager activities;
    std::unique_ptr<BRWindowController> window;
    CDFeed* a = nullptr;
    CDFeed* b = nullptr;
    CDEpisode* a1 = nullptr;
    CDEpisode* a2 = nullptr;
    CDEpisode* b1 = nullptr;
};

// Runs all cases in one open window, so each case also checks the change from the selection before
// it. For example, going from "several episodes" to "two feeds" has to clear the listed feed, the
// shared episode and both stored keys.
TEST_F(WindowSelectionStateTest, SelectionReachesTheEpisodeListShowNotesAndSharingAndIsStored) {
    open();
    struct Case {
        const char* name;
        QList<CDFeed*> feeds;
        QList<CDEpisode*> episodes;
        // Null unless exactly one feed is selected; the sharing object and the stored feed key
        // follow the same rule.
        CDFeed* listedFeed;
        // The first selected episode, or the first selected feed when no episode is selected. With
        // feeds a and b and no episodes this is a, although no feed is listed.
        ManagedObject* shown;
        // The first selected episode. Unlike the show notes, sharing does not fall back to a feed
        // here, so it is null when no episode is selected.
        CDEpisode* sharedEpisode;
    } cases[] = {
        {"other feed", {b}, {b1}, b, b1, b1},           {"one feed", {a}, {}, a, a, nullptr},
        {"one episode", {a}, {a1}, a, a1, a1},          {"several episodes", {a}, {a1, a2}, a, a, a1},
        {"two feeds", {a, b}, {}, nullptr, a, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Feeds come before episodes, because the episode list shows what belongs to the selected
        // feed.
        feeds()->setSelectedObjects({c.feeds.begin(), c.feeds.end()});
        episodes()->setSelectedObjects({c.episodes.begin(), c.episodes.end()});
        EXPECT_EQ(window->episodesViewController()->feed(), c.listedFeed);
        EXPECT_EQ(window->showNotesViewController()->representedObject(), c.shown);
        // The button is for episodes alone: when the notes show a feed the cast gives null, and
        // the button is expected to be hidden.
        EXPECT_EQ(window->showNotesWindowButtonHidden(), dynamic_cast<CDEpisode*>(c.shown) == nullptr);
        EXPECT_EQ(sharing->feed, c.listedFeed);
        EXPECT_EQ(sharing->episode, c.sharedEpisode);
        EXPECT_EQ(defaults().stringForKey(BRStoredSelection::SelectedFeedKey),
                  c.listedFeed ? uri(c.listedFeed) : QString());
        EXPECT_EQ(defaults().stringForKey(BRStoredSelection::SelectedEpisodeKey),
                  c.sharedEpisode ? uri(c.sharedEpisode) : QString());
    }
}

// Follows a playlist from the store to the list of its episodes, and checks that it has a stored
// key of its own, separate from the feed's.
TEST_F(WindowSelectionStateTest, ListsReachTheListedEpisodesAndTheirKey) {
    auto* list = context()->insert<CDPlaylist>(QStringLiteral("Playlist"));
    list->setName(QStringLiteral("Mine"));
    // Inserting the object is not enough for this setup: the list store also has to take it before
    // the window loads its lists.
    manager()->listStore()->addList(list);
    list->addEpisode(b1);
    saveStore();
    open();
    window->setShowsPlaylists(true);
    ArrayController* lists = window->listsArrayController();
    ASSERT_TRUE(lists->arrangedObjects().contains(list));
    lists->setSelectedObjects({list});
    BRListedEpisodesViewController* listed = window->listedEpisodesViewController();
    EXPECT_EQ(listed->list(), list);
    EXPECT_EQ(listed->episodesArrayController()->arrangedObjects(), QList<ManagedObject*>{b1});
    EXPECT_EQ(defaults().stringForKey(BRStoredSelection::SelectedListKey), uri(list));
    EXPECT_EQ(sharing->feed, nullptr);
    listed->episodesArrayController()->setSelectedObjects({b1});
    EXPECT_EQ(window->showNotesViewController()->representedObject(), b1);
    EXPECT_EQ(sharing->episode, b1);
    // With a feed, an empty episode selection falls back to the feed's notes; here the notes have
    // to become empty instead.
    listed->episodesArrayController()->setSelectedObjects({});
    EXPECT_EQ(window->showNotesViewController()->representedObject(), nullptr); // no feed's notes for a list
}

// Opens a fresh window for each stored pair. A usable pair is selected again, an unusable one is
// ignored, and in both cases the stored values stay as they were, so opening a window never costs
// the user a selection.
TEST_F(WindowSelectionStateTest, StoredSelectionIsRestoredWithoutBeingWrittenBack) {
    struct Case {
        const char* name;
        QVariant feed;
        QVariant episode;
        // True when the stored URIs name objects of this store. The foreign case differs from the
        // good one in the store's UUID alone; the garbage case has a URI that names nothing and a
        // number where a string belongs.
        bool restored;
    } cases[] = {
        {"stored", uri(b), uri(b1), true},
        {"foreign store",
         QString(uri(b)).replace(context()->persistentStore()->uuid(), QStringLiteral("other")),
         QString(uri(b1)).replace(context()->persistentStore()->uuid(), QStringLiteral("other")), false},
        {"garbage", QStringLiteral("x-coredata://nothing/Feed/p9"), qint64(4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setObject(BRStoredSelection::SelectedFeedKey, c.feed);
        defaults().setObject(BRStoredSelection::SelectedEpisodeKey, c.episode);
        // Created after the two values are set, so it records what the window writes and not the
        // test's own preparation.
        QSignalSpy writes(&defaults(), &UserDefaults::valueChanged);
        open();
        QStringList keys;
        // The first argument of the signal is the key. Other keys may be written while the window
        // opens; just the two selection keys are forbidden.
        for (const QList<QVariant>& write : writes)
            keys << write.first().toString();
        EXPECT_FALSE(keys.contains(BRStoredSelection::SelectedFeedKey));
        EXPECT_FALSE(keys.contains(BRStoredSelection::SelectedEpisodeKey));
        EXPECT_EQ(defaults().objectForKey(BRStoredSelection::SelectedFeedKey), c.feed);
        if (c.restored) {
            EXPECT_EQ(feeds()->selectedObjects(), QList<ManagedObject*>{b});
            EXPECT_EQ(episodes()->selectedObjects(), QList<ManagedObject*>{b1});
            EXPECT_EQ(window->showNotesViewController()->representedObject(), b1);
        } else {
            // Which feed is selected instead is left open; it just must not be b.
            EXPECT_NE(feeds()->selectedObjects(), QList<ManagedObject*>{b});
        }
        // Closed before the next case changes the defaults, so no old window can react to those
        // writes or add its own to the next spy.
        window.reset();
    }
}

// Starts on the playlists, so showEpisode has to switch the source, select the feed and then
// select the episode. The second half takes the same path from the episode held by the playback
// session.
TEST_F(WindowSelectionStateTest, ShowEpisodeSwitchesToItsFeedAndSelectsIt) {
    defaults().setBool(MainWindowSettings::kSubscriptionsSelectedKey, false);
    defaults().setBool(MainWindowSettings::kPlaylistsSelectedKey, true);
    open();
    ASSERT_TRUE(window->showsPlaylists());
    window->showEpisode(b1);
    EXPECT_TRUE(window->showsSubscriptions());
    EXPECT_EQ(feeds()->selectedObjects(), QList<ManagedObject*>{b});
    // The feed is selected at once, but the episode selection may follow on a later turn of the
    // event loop, hence the retrying comparison.
    QTRY_COMPARE(episodes()->selectedObjects(), QList<ManagedObject*>{b1});
    EXPECT_EQ(defaults().stringForKey(BRStoredSelection::SelectedEpisodeKey), uri(b1));

    // The playing episode, through the player's action.
    auto* medium = context()->insert<CDMedium>(QStringLiteral("Medium"));
    // Gives a2 something to play, so that the session can take it as its current episode.
    medium->setFileURL(Url(QStringLiteral("http://127.0.0.1/a2.mp3")));
    medium->setMimeType(QStringLiteral("audio/mpeg"));
    a2->addMedium(medium);
    saveStore();
    player->session->playEpisode(a2);
    ASSERT_EQ(player->session->episode(), a2);
    // Moves from b and b1 to a and a2, so a selection left over from the first half cannot satisfy
    // the checks.
    window->showCurrentEpisode();
    EXPECT_EQ(feeds()->selectedObjects(), QList<ManagedObject*>{a});
    QTRY_COMPARE(episodes()->selectedObjects(), QList<ManagedObject*>{a2});
}

// The parent widget tells which list is on display: the view shown sits in the drop target and the
// other has no parent. Entering swaps the two views and leaving swaps them back, without changing
// the selected source.
TEST_F(WindowSelectionStateTest, ADraggedEpisodeShowsTheListsUntilTheDragEnds) {
    open();
    BRSourceListDropTargetView* target = window->panes()->sourceListView();
    target->draggingEntered();
    EXPECT_EQ(window->playlistsViewController()->view()->parentWidget(), target);
    EXPECT_EQ(window->sourcesViewController()->view()->parentWidget(), nullptr);
    EXPECT_TRUE(window->showsSubscriptions()); // the source and the episode list stay
    EXPECT_EQ(window->episodesViewController()->view()->parentWidget(), window->panes()->episodeListView());
    target->draggingExited();
    EXPECT_EQ(window->sourcesViewController()->view()->parentWidget(), target);
    EXPECT_EQ(window->playlistsViewController()->view()->parentWidget(), nullptr);
}

// Goes through three windows: the first saves a set by name, the second restores it, clears it and
// saves bare conditions, and the third restores those conditions with an empty name.
TEST_F(WindowSelectionStateTest, NamedFilterSetsComeBackByNameAndUnnamedOnesAsSaved) {
    open();
    BRFilterBar* bar = window->windowFilterbar();
    EXPECT_EQ(BRFilterBar::mainFilterBar(), bar);
    window->setFilterSetName(QStringLiteral("faved"));
    EXPECT_TRUE(bar->favedFilterApplied());
    EXPECT_FALSE(window->filterButtonHidden());
    EXPECT_EQ(window->chrome()->filterButton()->text(), QStringLiteral("Favorites"));
    // The state has to be saved while the window still exists, since the next one reads it from
    // storage.
    window->saveUserInterfaceState();
    window.reset();

    open();
    EXPECT_EQ(window->filterSetName(), QStringLiteral("faved"));
    EXPECT_TRUE(window->windowFilterbar()->favedFilterApplied());

    // Clearing applies the default set; the button hides with no title.
    window->clearFilterSet();
    bar = window->windowFilterbar();
    EXPECT_TRUE(window->filterButtonHidden());
    EXPECT_TRUE(window->chrome()->filterButton()->text().isEmpty());
    EXPECT_FALSE(bar->favedFilterApplied());
    // Changing conditions directly leaves the set without a name, so saving has to keep the
    // conditions, the query and the sort order themselves.
    bar->setPlayedFilterApplied(true);
    bar->setPlayedFilterValue(1);
    bar->setSearchQuery(QStringLiteral("café"));
    const QList<SortDescriptor> sort{SortDescriptor(QStringLiteral("title"), false)};
    feeds()->setSortDescriptors(sort);
    window->saveUserInterfaceState();
    window.reset();

    open();
    bar = window->windowFilterbar();
    EXPECT_TRUE(window->filterSetName().isEmpty());
    EXPECT_TRUE(bar->playedFilterApplied());
    EXPECT_EQ(bar->playedFilterValue(), 1);
    EXPECT_EQ(bar->searchQuery(), QStringLiteral("café"));
    EXPECT_EQ(feeds()->sortDescriptors(), sort);
}

TEST_F(WindowSelectionStateTest, ANewFeedDropsANamedFilterSetOnly) {
    open();
    BRFilterBar* bar = window->windowFilterbar();
    bar->setPlayedFilterApplied(true); // no name: a new feed changes nothing
    addFeed(QStringLiteral("C"));
    // Lets any deferred reaction run first; otherwise the next check could pass merely because
    // nothing had been handled yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->playedFilterApplied());

    window->setFilterSetName(QStringLiteral("faved"));
    addFeed(QStringLiteral("D"));
    QTRY_VERIFY(window->filterSetName().isEmpty());
    EXPECT_FALSE(bar->favedFilterApplied());
    EXPECT_TRUE(window->filterButtonHidden());
}

// Posts the refresh notifications by hand and follows the single activity from start to finish.
// Comparing the whole title list after each step shows that the activity is retitled and not
// joined by a second one.
TEST_F(WindowSelectionStateTest, RefreshRunsShowOneActivityTitledByTheFeedInHand) {
    open();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    auto post = [&](const char* name, const QVariantMap& info = {}) {
        center.post(QString::fromLatin1(name), nullptr, info);
    };
    // The notification carries just a URL; the window has to find the stored feed with that source
    // URL to get a title such as "A".
    auto parse = [&](const Url& url) {
        post("SubscriptionManagerWillParseFeedNotification",
             {{QStringLiteral("url"), QVariant::fromValue(url)}});
    };

    parse(a->sourceURL()); // before a run: nothing
    EXPECT_TRUE(activityTitles().isEmpty());
    post("SubscriptionManagerWillStartRefreshingFeedsNotification");
    EXPECT_EQ(activityTitles(), QStringList{QStringLiteral("Refreshing Subscriptions…")});
    EXPECT_EQ(window->activities()->refreshActivity()->progress(), 0.0);
    parse(a->sourceURL());
    EXPECT_EQ(activityTitles(), QStringList{QStringLiteral("Refreshing… A")});
    parse(b->sourceURL());
    EXPECT_EQ(activityTitles(), QStringList{QStringLiteral("Refreshing… B")});
    parse(Url(QStringLiteral("http://127.0.0.1/unknown.xml"))); // not stored: the title stays
    EXPECT_EQ(activityTitles(), QStringList{QStringLiteral("Refreshing… B")});
    post("SubscriptionManagerDidFinishRefreshingFeedsNotification");
    EXPECT_TRUE(activityTitles().isEmpty());
    EXPECT_EQ(window->activities()->refreshActivity(), nullptr);
    // A second finish arrives when the activity is already gone and has to be harmless.
    post("SubscriptionManagerDidFinishRefreshingFeedsNotification");
    EXPECT_TRUE(activityTitles().isEmpty());
}

// The activity appears only if syncing is still on when the delayed update runs. Turning it on and
// off before the event loop runs therefore leaves no activity.
TEST_F(WindowSelectionStateTest, SyncingShowsAnActivityOnlyWhenItOutlastsTheDelay) {
    open();
    window->activities()->setSyncingActivityDelay(0); // the next turn of the event loop stands for the second
    manager()->setSyncing(true);
    manager()->setSyncing(false); // within the delay: the pending update is replaced
    runPendingEvents();
    EXPECT_TRUE(activityTitles().isEmpty());

    manager()->setSyncing(true);
    QTRY_COMPARE(activityTitles(), QStringList{QStringLiteral("Syncing…")});
    // Negative, where a refresh starts at 0.0: syncing reports no fraction done.
    EXPECT_LT(window->activities()->syncingActivity()->progress(), 0);
    manager()->setSyncing(false);
    QTRY_VERIFY(activityTitles().isEmpty());
    EXPECT_EQ(window->activities()->syncingActivity(), nullptr);
}

TEST_F(WindowSelectionStateTest, AnUndoneChangeIsSaved) {
    open();
    a->setTitle(QStringLiteral("A again"));
    ASSERT_TRUE(context()->hasChanges());
    // Calls the handler directly, so the changed title stands in for whatever an undo left pending
    // in the context; the handler has to save it.
    window->storeChanges()->undoManagerDidUndoChangeNotification();
    EXPECT_FALSE(context()->hasChanges());
}

} // namespace

namespace {
// Typing in the toolbar's search field narrows the episode list once typing pauses or Return is
// pressed; a restored filter set shows its query in the field.
TEST_F(WindowSelectionStateTest, TheSearchFieldIsTheFilterBarsQuery) {
    open();
    feeds()->setSelectedObjects({a});
    QCoreApplication::processEvents();
    // Both episodes of A are listed before the search, so the later single result shows that the
    // query did the narrowing.
    ASSERT_EQ(episodes()->arrangedObjects().size(), 2);
    QLineEdit* field = window->windowToolbar()->searchField();
    // Upper case on purpose: the query "A1" has to find the episode titled "a1".
    QTest::keyClicks(field, QStringLiteral("A1"));
    EXPECT_TRUE(window->windowFilterbar()->searchQuery().isEmpty()); // waits for a pause in typing
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(window->windowFilterbar()->searchQuery(), QStringLiteral("A1"));
    EXPECT_TRUE(waitUntil([&] { return episodes()->arrangedObjects() == QList<ManagedObject*>{a1}; }));
    window->saveUserInterfaceState();
    window.reset();

    open();
    EXPECT_EQ(window->windowToolbar()->searchField()->text(), QStringLiteral("A1"));
    // Checks the opposite direction: emptying the query in the filter bar has to empty the field
    // too.
    window->windowFilterbar()->setSearchQuery(QString());
    EXPECT_TRUE(window->windowToolbar()->searchField()->text().isEmpty());
}
} // namespace

namespace {
// The show notes mark what the search field holds and nothing else: white space alone marks
// nothing, and clearing the field takes the marks away from the episode still shown.
TEST_F(WindowSelectionStateTest, TheShowNotesMarkTheSearchOnlyWhileThereIsOne) {
    a1->setFulltext(QStringLiteral("Notes about one thing and another thing"));
    auto* medium = context()->insert<CDMedium>(QStringLiteral("Medium"));
    medium->setFileURL(Url(QStringLiteral("http://127.0.0.1/a1.mp3")));
    medium->setEpisode(a1);
    saveStore();
    open();
    feeds()->setSelectedObjects({a});
    QCoreApplication::processEvents();
    episodes()->setSelectedObjects({a1});
    BRShowNotesViewController* notes = window->showNotesViewController();
    ASSERT_TRUE(waitUntil([&] { return notes->representedObject() == a1; }));
    QLineEdit* field = window->windowToolbar()->searchField();
    // Replaces the field's text as a user would: select all, delete, type, press Return. Return
    // applies the query without waiting for a pause. With an empty text nothing is typed, so the
    // call just clears the field.
    auto search = [&](const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::processEvents();
    };
    search(QStringLiteral(" "));
    EXPECT_EQ(window->windowFilterbar()->searchQuery(), QStringLiteral(" "));
    EXPECT_FALSE(notes->html().contains(QLatin1String("<sr>")));
    search(QStringLiteral("thing"));
    ASSERT_EQ(notes->representedObject(), a1);
    EXPECT_TRUE(notes->html().contains(QLatin1String("<sr>thing</sr>")));
    search(QString());
    EXPECT_TRUE(window->windowFilterbar()->searchQuery().isEmpty());
    EXPECT_EQ(notes->representedObject(), a1);
    EXPECT_FALSE(notes->html().contains(QLatin1String("<sr>")));
    // The phrase is in one piece again. With marks it would read "one <sr>thing</sr> and", and
    // this search would fail.
    EXPECT_TRUE(notes->html().contains(QLatin1String("one thing and another thing")));
}
} // namespace
