/*
 * Drives the episode list's view controller and the smart list sheet against a real store, without
 * a user: drops, deletions, sorting and searching are called directly, and the results are read
 * both from the stored lists and from the rows shown. The first fixture sets up one feed, five
 * episodes, two manual lists and a controller; the sheet tests build on it, because the kinds of
 * smart list already in the store decide what the sheet offers. Manual lists change at once, while
 * a smart list follows the store's announcements and the search, so those tests wait for the rows.
 */
#include "ArrayController.h"
#include "BREpisodeDragItem.h"
#include "BREpisodeFilteringArrayController.h"
#include "BRFilterBar.h"
#include "BRListedEpisodesViewController.h"
#include "BRSmartPlaylistSheetController.h"
#include "BRTableSortHeaderView.h"
#include "CDPlaylist.h"
#include "CDSmartPlaylist.h"
#include "DatabaseManager.h"
#include "EpisodeStoreFixture.h"
#include "SheetPresenter.h"
#include "StoreLists.h"
#include "Wait.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Leaves "Mine" holding E1 to E5 in that order, "Other" empty and `unplayed` pointing at the smart
// list that a fresh store already has. The controller starts with no list; each test sets the one
// it needs.
class ListedEpisodesTest : public EpisodeStoreTest {
protected:
    void SetUp() override {
        // The base goes first: the store, the context and the services used below come from it.
        EpisodeStoreTest::SetUp();
        feed = addFeed(QStringLiteral("F"));
        for (int i = 1; i <= 5; ++i)
            episodes << addEpisode(feed, QStringLiteral("E%1").arg(i), i);
        list = context()->insert<CDPlaylist>(QStringLiteral("Playlist"));
        list->setName(QStringLiteral("Mine"));
        manager()->listStore()->addList(list);
        for (CDEpisode* e : episodes)
            list->addEpisode(e);
        other = context()->insert<CDPlaylist>(QStringLiteral("Playlist"));
        other->setName(QStringLiteral("Other"));
        manager()->listStore()->addList(other);
        saveStore();
        // The smart list is found by the type in its definition, not by its name. The cast gives
        // null for manual lists, and the && keeps those from being asked for a definition.
        for (CDList* l : manager()->listStore()->lists())
            if (auto* smart = dynamic_cast<CDSmartPlaylist*>(l);
                smart && smart->smartPredicate().value(QStringLiteral("type")) == QLatin1String("unplayed"))
                unplayed = smart;
        ASSERT_TRUE(unplayed);
        // The manual lists are handed to the services before the controller is built on them
        // through ports().
        services->storeLists = {list, other};
        controller = std::make_unique<BRListedEpisodesViewController>(ports());
        controller->view()->resize(400, 300);
    }
    void TearDown() override {
        // The controller works on the store's objects and the fixture's services, so it has to go
        // before the base class takes those down.
        controller.reset();
        EpisodeStoreTest::TearDown();
    }
    // Titles in the order the controller shows them, which can differ from the list's own order
    // when a filter or a sort is active. The unchecked cast relies on the rows being episodes
    // only.
    QStringList rows() {
        QStringList t;
        for (ManagedObject* o : controller->episodesArrayController()->arrangedObjects())
            t << static_cast<CDEpisode*>(o)->title();
        return t;
    }
    static QStringList titles(const QList<CDEpisode*>& es) {
        QStringList t;
        for (CDEpisode* e : es)
            t << e->title();
        return t;
    }
    // Builds the data a table would put on the pasteboard. `from` becomes the container of each
    // item; with null the items carry no container.
    std::unique_ptr<QMimeData> drag(const QList<CDEpisode*>& dragged, const ManagedObject* from) {
        auto data = std::make_unique<QMimeData>();
        QList<BREpisodeDragItem> items;
        for (CDEpisode* e : dragged)
            items << BREpisodeDragItem(e->objectID(), from ? from->objectID() : ObjectID());
        BREpisodeDragItem::writeItems(items, data.get());
        return data;
    }
    // Runs a drop in the two steps a table uses: it is accepted only if validation answers with a
    // move, and at the row that `row` holds after validation. A null `from` stands for `list`
    // here, not for a missing container as in drag().
    bool dropAt(const QList<CDEpisode*>& dragged, int row, const ManagedObject* from = nullptr) {
        std::unique_ptr<QMimeData> data = drag(dragged, from ? from : list);
        if (controller->validateDrop(data.get(), row) != Qt::MoveAction)
            return false;
        return controller->acceptDrop(data.get(), row);
    }

    CDFeed* feed = nullptr;
    // Index i holds episode "E" followed by i + 1, so episodes[4] is E5.
    QList<CDEpisode*> episodes;
    CDPlaylist *list = nullptr, *other = nullptr;
    // Looked up in SetUp(), not created there.
    CDSmartPlaylist* unplayed = nullptr;
    std::unique_ptr<BRListedEpisodesViewController> controller;
};

TEST_F(ListedEpisodesTest, RowsDroppedInsideAManualListReorderIt) {
    // `row` is the gap to drop into, counted while the dragged rows are still in place. Dragging
    // E1 to row 3 means before E4; once E1 is taken out it lands third, giving E2, E3, E1, E4, E5.
    struct Case {
        const char* name;
        QList<int> dragged;
        int row;
        QStringList expected;
    } cases[] = {
        {"third above the first row goes first", {2}, 0, {"E3", "E1", "E2", "E4", "E5"}},
        {"first above the fourth row goes third", {0}, 3, {"E2", "E3", "E1", "E4", "E5"}},
        {"two adjacent rows stay together in order", {0, 1}, 4, {"E3", "E4", "E1", "E2", "E5"}},
        {"below the last row goes last", {1}, 5, {"E1", "E3", "E4", "E5", "E2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reorders the stored list, so it is filled again from the start for the next
        // one.
        list->removeAllEpisodes();
        for (CDEpisode* e : episodes)
            list->addEpisode(e);
        // Going through no list makes the controller take up the refilled list afresh, instead of
        // keeping the rows of the case before.
        controller->setList(nullptr);
        controller->setList(list);
        ASSERT_EQ(rows(), (QStringList{"E1", "E2", "E3", "E4", "E5"}));
        QList<CDEpisode*> dragged;
        for (int i : c.dragged)
            dragged << episodes[i];
        // E5 is selected although no case drags it; the check after the drop shows that a reorder
        // clears the selection whatever it held.
        controller->episodesArrayController()->setSelectedObjects({episodes[4]});
        EXPECT_TRUE(dropAt(dragged, c.row));
        // The stored order and the shown rows are checked apart, since either could change without
        // the other.
        EXPECT_EQ(titles(list->sortedEpisodes()), c.expected);
        EXPECT_EQ(rows(), c.expected);
        EXPECT_TRUE(controller->episodesArrayController()->selectedObjects().isEmpty());
    }
}

TEST_F(ListedEpisodesTest, DropsThatCannotBePlacedLeaveTheListAsItIs) {
    controller->setList(list);
    // From Up Next (no container) or another table: the episode is not in this list.
    list->removeEpisode(episodes[4]);
    EXPECT_TRUE(dropAt({episodes[4]}, 0, nullptr));
    EXPECT_TRUE(dropAt({episodes[4]}, 0, feed));
    // An episode of no store, and a deleted one.
    QMimeData foreign;
    // A feed's identifier stands in the episode's place. Reading the item back leaves its episode
    // null, so there is nothing to insert.
    BREpisodeDragItem::writeItems({BREpisodeDragItem(feed->objectID(), list->objectID())}, &foreign);
    int row = 0;
    // Validation still answers with a move, and acceptDrop() returns true although nothing is
    // placed: its result does not say that the list has changed.
    EXPECT_EQ(controller->validateDrop(&foreign, row), Qt::MoveAction);
    EXPECT_TRUE(controller->acceptDrop(&foreign, 0));
    // E5 was taken out at the start and no drop has brought it back, so four episodes are left in
    // their old order.
    EXPECT_EQ(titles(list->sortedEpisodes()), (QStringList{"E1", "E2", "E3", "E4"}));
    // A smart list and no list take no drops; data without episodes is refused.
    QMimeData none;
    // Mime data without any item is refused at validation already, unlike the item above whose
    // episode cannot be found.
    EXPECT_EQ(controller->validateDrop(&none, row), Qt::IgnoreAction);
    controller->setList(unplayed);
    EXPECT_EQ(controller->validateDrop(drag({episodes[0]}, unplayed).get(), row), Qt::IgnoreAction);
    controller->setList(nullptr);
    EXPECT_EQ(controller->validateDrop(drag({episodes[0]}, list).get(), row), Qt::IgnoreAction);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(ListedEpisodesTest, WhileAFilterHidesEpisodesShownRowsMapToTheListsPlaces) {
    BRFilterBar filterBar;
    // The main filter bar is a shared pointer to a local object here, so it must be set back to
    // null before the test ends, or later tests would reach a destroyed bar.
    BRFilterBar::setMainFilterBar(&filterBar);
    episodes[1]->setConsumed(true);
    episodes[2]->setConsumed(true);
    filterBar.setPlayedFilterApplied(true);
    // With the filter on, the value false keeps the unplayed episodes, so E2 and E3 disappear from
    // the rows but stay in the list.
    filterBar.setPlayedFilterValue(false);
    controller->setList(list);
    controller->episodesArrayController()->rearrangeObjects();
    ASSERT_EQ(rows(), (QStringList{"E1", "E4", "E5"}));
    // Shown row 1 is E4: the dragged E5 goes right before it in the list, hidden ones keep place.
    EXPECT_TRUE(dropAt({episodes[4]}, 1));
    EXPECT_EQ(titles(list->sortedEpisodes()), (QStringList{"E1", "E2", "E3", "E5", "E4"}));
    // The rows shown are now E1, E5, E4, so row 3 is the gap below the last one: E1 goes to the
    // end of the whole list, behind the hidden episodes as well.
    EXPECT_TRUE(dropAt({episodes[0]}, 3));
    EXPECT_EQ(titles(list->sortedEpisodes()), (QStringList{"E2", "E3", "E5", "E4", "E1"}));
    BRFilterBar::setMainFilterBar(nullptr);
}

TEST_F(ListedEpisodesTest, DeleteTakesEpisodesOutOfAManualListAndArchivesThemInASmartOne) {
    // With E1 in two lists, the deletion can be seen to touch only the list on show.
    other->addEpisode(episodes[0]);
    controller->setList(list);
    controller->episodesArrayController()->setSelectedObjects({episodes[0], episodes[1]});
    controller->tableViewShouldDeleteItemAtRowIndexes({0, 1});
    EXPECT_EQ(titles(list->sortedEpisodes()), (QStringList{"E3", "E4", "E5"}));
    EXPECT_EQ(titles(other->sortedEpisodes()), QStringList{"E1"});
    // Taking an episode out of a manual list must not archive it; only the smart list below does
    // that.
    EXPECT_FALSE(episodes[0]->archived());
    EXPECT_EQ(rows(), (QStringList{"E3", "E4", "E5"}));

    controller->setList(unplayed);
    // Marks E3 as having a cached file, so that the test can see archiving drop it.
    services->cached.insert(episodes[2]);
    controller->episodesArrayController()->setSelectedObjects({episodes[2]});
    // Index 0 is not the row of E3, as this list starts with E5. The episode that gets archived is
    // the selected one, so the selection has to be set before this call.
    controller->tableViewShouldDeleteItemAtRowIndexes({0});
    EXPECT_TRUE(episodes[2]->archived());
    EXPECT_FALSE(services->cached.contains(episodes[2]));
    // Archiving reaches further than the smart list: the episode also leaves the manual list that
    // held it.
    EXPECT_FALSE(list->sortedEpisodes().contains(episodes[2]));
    // The smart list drops the episode only after the change has been announced, so the rows need
    // a wait where the manual list did not.
    ASSERT_TRUE(waitUntil([&] { return !rows().contains(QStringLiteral("E3")); }));

    // A double click plays the row.
    controller->tableViewDoubleClickedRowAtIndex(0);
    EXPECT_TRUE(services->calls.last().startsWith(QStringLiteral("play ")));
}

TEST_F(ListedEpisodesTest, ASmartListKeepsTheSortChosenInItsHeader) {
    // Only three episodes get a duration. E4 and E5 are left equal, and their order under this
    // sort is not fixed.
    episodes[0]->setDuration(50);
    episodes[1]->setDuration(10);
    episodes[2]->setDuration(30);
    saveStore();
    controller->setList(unplayed);
    EXPECT_EQ(rows(), (QStringList{"E5", "E4", "E3", "E2", "E1"}));
    EXPECT_EQ(controller->sortHeaderView()->attributes().size(), 4);
    // The header and the array controller are set one after the other here, as the test does not
    // click the header itself.
    controller->sortHeaderView()->setSortDescriptors({SortDescriptor(QStringLiteral("duration"), true)});
    controller->episodesArrayController()->setSortDescriptors(
        {SortDescriptor(QStringLiteral("duration"), true)});
    // The choice is written into the smart list, which is how it can outlast a switch to another
    // list.
    EXPECT_EQ(unplayed->sortDescriptor().key(), QStringLiteral("duration"));
    // The first two rows are the tied E4 and E5 and are skipped; after them come 10, 30 and 50,
    // which are E2, E3 and E1.
    EXPECT_EQ(rows().mid(2), (QStringList{"E2", "E3", "E1"}));
    // Another list and back: the stored sort; a manual list offers only its own order.
    controller->setList(list);
    EXPECT_TRUE(controller->sortHeaderView()->attributes().isEmpty());
    EXPECT_TRUE(controller->episodesArrayController()->sortDescriptors().isEmpty());
    EXPECT_EQ(rows(), (QStringList{"E1", "E2", "E3", "E4", "E5"}));
    controller->setList(unplayed);
    EXPECT_EQ(controller->episodesArrayController()->sortDescriptors().first().key(),
              QStringLiteral("duration"));
    EXPECT_EQ(rows().mid(2), (QStringList{"E2", "E3", "E1"}));
    // A played episode leaves the smart list once the change has been announced.
    episodes[1]->setConsumed(true);
    ASSERT_TRUE(waitUntil([&] { return !rows().contains(QStringLiteral("E2")); }));
}

// A smart list asks the store for the episodes matching the filter bar, then checks them itself:
// the rows are what the filter keeps, and clearing the search brings every row back.
TEST_F(ListedEpisodesTest, ASearchedSmartListShowsWhatTheFilterKeeps) {
    BRFilterBar filterBar;
    BRFilterBar::setMainFilterBar(&filterBar);
    episodes[3]->setTitle(QStringLiteral("Über alles"));
    // The search is answered by the store, so the new title has to be saved first. Saving also
    // keeps it from being lost when the episodes are refreshed below.
    saveStore();
    controller->setList(unplayed);
    // The lower-case "über" must find "Über alles", so case is ignored beyond ASCII too. The empty
    // query comes last, after one with no match, to show that all five rows return.
    struct Case {
        const char* query;
        QStringList expected;
    } cases[] = {{"E2", {"E2"}},
                 {"über", {"Über alles"}},
                 {"nothing", {}},
                 {"", {"E5", "Über alles", "E3", "E2", "E1"}}};
    // The cast gives access to isSearching(), which the loop needs to know when the rows are
    // final.
    auto* table = static_cast<BREpisodeFilteringArrayController*>(controller->episodesArrayController());
    for (const Case& c : cases) {
        // The search reads no episode's values on the main thread: they stay unloaded.
        for (CDEpisode* episode : episodes)
            context()->refreshObject(episode, false);
        filterBar.setSearchQuery(QString::fromUtf8(c.query));
        table->rearrangeObjects();
        EXPECT_TRUE(waitUntil([&] { return !table->isSearching(); }));
        // This check has to stand before rows(), which reads the titles and so would load the
        // episodes itself.
        for (CDEpisode* episode : episodes)
            EXPECT_TRUE(episode->isFault()) << c.query;
        EXPECT_EQ(rows(), c.expected) << c.query;
    }
    BRFilterBar::setMainFilterBar(nullptr);
}

// The sheet on a fresh store, which holds "unplayed", "downloaded" and "starred".
class SmartPlaylistSheetTest : public ListedEpisodesTest {
protected:
    // Returns the first smart list of that type, or null if there is none.
    CDSmartPlaylist* listOfType(const QString& type) {
        for (CDList* l : manager()->listStore()->lists())
            if (auto* smart = dynamic_cast<CDSmartPlaylist*>(l);
                smart && smart->smartPredicate().value(QStringLiteral("type")) == type)
                return smart;
        return nullptr;
    }
    // The tag is used as the row in the pop-up's model. A model of another class counts as
    // disabled.
    static bool itemEnabled(BRSmartPlaylistSheetController& sheet, int tag) {
        auto* model = qobject_cast<QStandardItemModel*>(sheet.typePopUp()->model());
        return model && model->item(tag)->isEnabled();
    }
};

TEST_F(SmartPlaylistSheetTest, AddingOffersTheFirstFreeKindAndMakesTheList) {
    EXPECT_FALSE(BRSmartPlaylistSheetController::alreadyHaveAllSmartPlaylists());
    const qsizetype before = manager()->listStore()->lists().size();
    {
        BRSmartPlaylistSheetController sheet;
        // Called by hand because no window loads the sheet here. The title, the offered kinds and
        // the selection are read only after this call, and a list to edit has to be set before it.
        sheet.windowDidLoad();
        EXPECT_EQ(sheet.title(), QStringLiteral("Add Smart List"));
        // Tags 0, 1 and 2 are the kinds the store already has, so 3 is the first free one.
        EXPECT_EQ(sheet.selectedTypeTag(), 3); // "partially_played"
        for (int tag : {0, 1, 2})
            EXPECT_FALSE(itemEnabled(sheet, tag)) << tag;
        for (int tag : {3, 4, 5})
            EXPECT_TRUE(itemEnabled(sheet, tag)) << tag;
        sheet.typePopUp()->setCurrentIndex(0); // a taken kind cannot be chosen
        EXPECT_EQ(sheet.selectedTypeTag(), 3);
        // Counts the calls of the end handler: cancelling must report the end exactly once and add
        // no list.
        int ends = 0;
        sheet.beginSheetForWindow(nullptr, [&ends](int) { ++ends; });
        sheet.cancel();
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(manager()->listStore()->lists().size(), before);
    }
    BRSmartPlaylistSheetController sheet;
    sheet.windowDidLoad();
    // Tag 4 is "recently_played" and sort tag 1 is "oldest_first", as the definition checked below
    // shows.
    sheet.setSelectedTypeTag(4);
    sheet.setSelectedSortTag(1);
    sheet.setGroupByPodcast(true);
    sheet.confirm();
    CDSmartPlaylist* made = listOfType(QStringLiteral("recently_played"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name(), QStringLiteral("Recently Played"));
    // Comparing the whole dictionary also proves that a new list has no "sort_key".
    EXPECT_EQ(made->smartPredicate(), (QVariantMap{{"title", "Recently Played"},
                                                   {"type", "recently_played"},
                                                   {"sort", "oldest_first"},
                                                   {"grouped", true}}));
    EXPECT_EQ(manager()->listStore()->lists().last(), made);
    // confirm() saves by itself, so no change is left pending in the context.
    EXPECT_FALSE(context()->hasChanges());
}

// Begun on a window, the sheet is wide enough for its title bar to show the title whole.
TEST_F(SmartPlaylistSheetTest, TheSheetIsWideEnoughForItsTitle) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* sheet = new BRSmartPlaylistSheetController(&window);
    sheet->beginSheetForWindow(&window, [](int) {});
    // The width is measured only once the sheet is on screen, after it has been laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Add Smart List"));
    QFont bold = sheet->font();
    bold.setBold(true);
    // The title is measured in bold, and the room taken by the title bar's controls is subtracted
    // first, so only the width left for text counts.
    EXPECT_GE(sheet->width() - DialogSheetPresenter::kTitleBarControlsWidth,
              QFontMetrics(bold).horizontalAdvance(sheet->windowTitle()));
    sheet->cancel();
}

TEST_F(SmartPlaylistSheetTest, EditingKeepsItsOwnKindAndWritesTheWholeDefinition) {
    CDSmartPlaylist* starred = listOfType(QStringLiteral("starred"));
    ASSERT_TRUE(starred);
    // The list starts with a "sort_key", so the definition set below, which has just the four keys
    // the sheet writes, really differs from it.
    ASSERT_TRUE(starred->smartPredicate().contains(QStringLiteral("sort_key")));
    {
        // Unchanged: the same dictionary, no save.
        starred->setSmartPredicate(
            {{"title", "Favorites"}, {"type", "starred"}, {"sort", "newest_first"}, {"grouped", false}});
        saveStore();
        BRSmartPlaylistSheetController sheet;
        // Setting a list before loading turns the sheet from adding to editing.
        sheet.setList(starred);
        sheet.windowDidLoad();
        EXPECT_EQ(sheet.title(), QStringLiteral("Edit Smart List"));
        EXPECT_EQ(sheet.selectedTypeTag(), 1);
        // The edited list's own kind stays available although a list has it, while "unplayed",
        // taken by another list, does not.
        EXPECT_TRUE(itemEnabled(sheet, 1));
        EXPECT_FALSE(itemEnabled(sheet, 0));
        // Created after saveStore(), so it counts only a save made by confirm().
        QSignalSpy saves(context(), &ManagedObjectContext::didSave);
        sheet.confirm();
        EXPECT_EQ(saves.size(), 0);
        EXPECT_EQ(starred->name(), QStringLiteral("Favorites"));
    }
    // Another kind renames the list; a stored "sort_key" goes with the old definition.
    starred->setSortDescriptor(SortDescriptor(QStringLiteral("duration"), true));
    BRSmartPlaylistSheetController sheet;
    sheet.setList(starred);
    sheet.windowDidLoad();
    // The ascending sort shows up as tag 1, oldest first, although the definition was set to
    // "newest_first" before.
    EXPECT_EQ(sheet.selectedSortTag(), 1);
    sheet.setSelectedTypeTag(5);
    sheet.confirm();
    EXPECT_EQ(starred->name(), QStringLiteral("Most Recent"));
    EXPECT_FALSE(starred->smartPredicate().contains(QStringLiteral("sort_key")));
    EXPECT_EQ(starred->smartPredicate().value(QStringLiteral("type")), QStringLiteral("recent"));
    EXPECT_FALSE(context()->hasChanges());
    // A definition of an unknown kind opens on the first kind and order.
    starred->setSmartPredicate({{"type", "nonsense"}, {"sort", "sideways"}});
    BRSmartPlaylistSheetController unknown;
    unknown.setList(starred);
    unknown.windowDidLoad();
    // Falls back to kind 0 although "unplayed" is already taken, whereas a sheet for adding skips
    // to the first free kind.
    EXPECT_EQ(unknown.selectedTypeTag(), 0);
    EXPECT_EQ(unknown.selectedSortTag(), 0);
}

TEST_F(SmartPlaylistSheetTest, AKindTakenMeanwhileIsNotWrittenTwice) {
    BRSmartPlaylistSheetController sheet;
    sheet.windowDidLoad();
    // Unlike a choice in the pop-up, which refuses a taken kind, this sets the tag regardless, so
    // confirm() itself has to notice the duplicate.
    sheet.setSelectedTypeTag(0); // "unplayed", already a list
    const qsizetype before = manager()->listStore()->lists().size();
    sheet.confirm();
    EXPECT_EQ(manager()->listStore()->lists().size(), before);
    // No list was made, so the sheet still has none.
    EXPECT_EQ(sheet.list(), nullptr);
}

TEST_F(SmartPlaylistSheetTest, AllSixKindsOrNone) {
    // These three kinds join the three of the fresh store to make six. A definition with nothing
    // but a type is enough to count.
    for (const char* type : {"partially_played", "recently_played", "recent"}) {
        auto* smart = context()->insert<CDSmartPlaylist>(QStringLiteral("SmartPlaylist"));
        smart->setSmartPredicate({{QStringLiteral("type"), QString::fromLatin1(type)}});
        manager()->listStore()->addList(smart);
    }
    EXPECT_TRUE(BRSmartPlaylistSheetController::alreadyHaveAllSmartPlaylists());
    for (CDList* l : manager()->listStore()->lists())
        manager()->listStore()->removeList(l);
    // With no lists at all every kind is free again.
    EXPECT_FALSE(BRSmartPlaylistSheetController::alreadyHaveAllSmartPlaylists());
}

} // namespace
