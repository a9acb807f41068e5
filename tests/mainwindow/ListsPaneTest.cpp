#include "ArrayController.h"
#include "BREpisodeDragItem.h"
#include "BRFilterBar.h"
#include "BRListedEpisodesViewController.h"
#include "BRPlaylistDragItem.h"
#include "BRPlaylistImageValueTransformer.h"
#include "BRPlaylistTableCellView.h"
#include "BRPlaylistsTableView.h"
#include "BRPlaylistsViewController.h"
#include "BRSmartPlaylistSheetController.h"
#include "BRSourceListDropTargetView.h"
#include "BRSourcesPrimaryTextFieldCell.h"
#include "CDPlaylist.h"
#include "CDSmartPlaylist.h"
#include "CommandRouter.h"
#include "DatabaseManager.h"
#include "EpisodeStoreFixture.h"
#include "Localization.h"
#include "StoreLists.h"
#include "Wait.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

using DropOperation = BRSubscriptionTableViewDataSource::DropOperation;

// A fresh store holds the three default smart lists (Unplayed, Downloaded, Favorites, ranks 0-2);
// the fixture adds two manual lists after them.
class ListsPaneTest : public EpisodeStoreTest {
protected:
    void SetUp() override {
        EpisodeStoreTest::SetUp();
        feed = addFeed(QStringLiteral("F"));
        for (int i = 1; i <= 5; ++i)
            episodes << addEpisode(feed, QStringLiteral("E%1").arg(i), i);
        saveStore();
        a = addList(QStringLiteral("A"));
        b = addList(QStringLiteral("B"));
        pane = std::make_unique<BRPlaylistsViewController>();
        pane->view()->resize(260, 400);
        lists = pane->listsArrayController();
        lists->setSortDescriptors({SortDescriptor(QStringLiteral("rank"))});
    }
    void TearDown() override {
        pane.reset();
        EpisodeStoreTest::TearDown();
    }
    CDPlaylist* addList(const QString& name) {
        auto* list = context()->insert<CDPlaylist>(QStringLiteral("Playlist"));
        list->setName(name);
        manager()->listStore()->addList(list);
        return list;
    }
    QStringList names() {
        QStringList t;
        for (ManagedObject* o : lists->arrangedObjects())
            t << static_cast<CDList*>(o)->name();
        return t;
    }
    QList<qint32> ranks() {
        QList<qint32> r;
        for (ManagedObject* o : lists->arrangedObjects())
            r << static_cast<CDList*>(o)->rank();
        return r;
    }
    // What a drag of the row's list writes (the row selected first, as a drag does).
    std::unique_ptr<QMimeData> dragList(int row) {
        lists->setSelectionIndexes({row});
        return std::unique_ptr<QMimeData>(pane->pasteboardWriterForRow(row));
    }
    static std::unique_ptr<QMimeData> dragEpisodes(const QList<CDEpisode*>& dragged,
                                                   const ManagedObject* from) {
        auto data = std::make_unique<QMimeData>();
        QList<BREpisodeDragItem> items;
        for (CDEpisode* e : dragged)
            items << BREpisodeDragItem(e->objectID(), from ? from->objectID() : ObjectID());
        BREpisodeDragItem::writeItems(items, data.get());
        return data;
    }
    static QStringList titles(const QList<CDEpisode*>& es) {
        QStringList t;
        for (CDEpisode* e : es)
            t << e->title();
        return t;
    }
    QAction* validated(QMenu* menu, const QString& action) {
        for (QAction* item : menu->actions())
            if (CommandRouter::actionOf(item) == action) {
                item->setEnabled(pane->validateMenuItem(item));
                return item;
            }
        return nullptr;
    }

    CDFeed* feed = nullptr;
    QList<CDEpisode*> episodes;
    CDPlaylist *a = nullptr, *b = nullptr;
    std::unique_ptr<BRPlaylistsViewController> pane;
    ArrayController* lists = nullptr;
};

TEST_F(ListsPaneTest, DraggedListsTakeTheirPlaceAndRanksAreRenumbered) {
    ASSERT_EQ(names(), (QStringList{"Unplayed", "Downloaded", "Favorites", "A", "B"}));
    struct Case {
        const char* name;
        int from;
        int dropRow;
        QStringList expected;
    } cases[] = {
        {"first above the fourth row goes third", 0, 3, {"Downloaded", "Favorites", "Unplayed", "A", "B"}},
        {"last above the first row goes first", 4, 0, {"B", "Downloaded", "Favorites", "Unplayed", "A"}},
        {"below the last row goes last", 1, 5, {"B", "Favorites", "Unplayed", "A", "Downloaded"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMimeData> data = dragList(c.from);
        ASSERT_TRUE(data);
        int row = c.dropRow;
        auto operation = DropOperation::On;
        EXPECT_EQ(pane->validateDrop(data.get(), row, operation), Qt::MoveAction);
        EXPECT_EQ(operation, DropOperation::Above);
        EXPECT_TRUE(pane->acceptDrop(data.get(), row, operation));
        EXPECT_EQ(names(), c.expected);
        EXPECT_EQ(ranks(), (QList<qint32>{0, 1, 2, 3, 4}));
        EXPECT_FALSE(context()->hasChanges());
    }
    // Only the first selected row is dragged, and a list drag item reads back while the list lives.
    lists->setSelectionIndexes({1, 2});
    EXPECT_EQ(std::unique_ptr<QMimeData>(pane->pasteboardWriterForRow(2)), nullptr);
    std::unique_ptr<QMimeData> data(pane->pasteboardWriterForRow(1));
    const auto item = BRPlaylistDragItem::readFrom(data.get(), context());
    ASSERT_TRUE(item);
    EXPECT_EQ(context()->existingObjectWithID(item->objectID()), lists->arrangedObjectAt(1));
    EXPECT_TRUE(BRPlaylistDragItem().pasteboardPropertyListForType(QStringLiteral("text/plain")).isEmpty());
    manager()->listStore()->removeList(static_cast<CDList*>(lists->arrangedObjectAt(1)));
    const auto gone = BRPlaylistDragItem::readFrom(data.get(), context());
    ASSERT_TRUE(gone);
    EXPECT_EQ(context()->existingObjectWithID(gone->objectID()), nullptr);
    // A list of another store, or text that is no list, is no list.
    QMimeData foreign;
    foreign.setData(BRPlaylistDragItem::kPasteboardType, "x-coredata://other/Playlist/p1");
    EXPECT_TRUE(BRPlaylistDragItem::readFrom(&foreign, context())->objectID().isNull());
    int row = 0;
    auto operation = DropOperation::Above;
    EXPECT_FALSE(pane->acceptDrop(&foreign, row, operation));
}

TEST_F(ListsPaneTest, DroppedEpisodesAreCopiedOrMovedIntoManualListsOnly) {
    a->addEpisode(episodes[0]);
    saveStore();
    const int rowA = lists->indexOfArrangedObject(a);
    const int rowB = lists->indexOfArrangedObject(b);
    auto* unplayed = static_cast<CDSmartPlaylist*>(lists->arrangedObjectAt(0));

    // Validation: onto a manual list (copy, or move with Shift), never onto a smart list; below the
    // last row means the last list.
    auto data = dragEpisodes({episodes[0]}, a);
    int row = rowB;
    auto operation = DropOperation::Above;
    EXPECT_EQ(pane->validateDrop(data.get(), row, operation), Qt::CopyAction);
    EXPECT_EQ(operation, DropOperation::On);
    pane->setDropModifiersForTesting(Qt::ShiftModifier);
    EXPECT_EQ(pane->validateDrop(data.get(), row, operation), Qt::MoveAction);
    row = 99;
    EXPECT_EQ(pane->validateDrop(data.get(), row, operation), Qt::MoveAction);
    EXPECT_EQ(row, rowB);
    row = 0;
    EXPECT_EQ(pane->validateDrop(data.get(), row, operation), Qt::IgnoreAction);
    pane->setDropModifiersForTesting(Qt::NoModifier);

    // A to B copies; with Shift it moves.
    EXPECT_TRUE(pane->acceptDrop(data.get(), rowB, DropOperation::On));
    EXPECT_EQ(titles(a->sortedEpisodes()), QStringList{"E1"});
    EXPECT_EQ(titles(b->sortedEpisodes()), QStringList{"E1"});
    a->addEpisode(episodes[1]);
    pane->setDropModifiersForTesting(Qt::ShiftModifier);
    EXPECT_TRUE(pane->acceptDrop(dragEpisodes({episodes[1]}, a).get(), rowB, DropOperation::On));
    EXPECT_EQ(titles(a->sortedEpisodes()), QStringList{"E1"});
    EXPECT_EQ(titles(b->sortedEpisodes()), (QStringList{"E1", "E2"}));

    // From a smart list or a feed it copies, Shift or not; no second entry for one already there.
    EXPECT_TRUE(pane->acceptDrop(dragEpisodes({episodes[2]}, unplayed).get(), rowA, DropOperation::On));
    EXPECT_TRUE(
        pane->acceptDrop(dragEpisodes({episodes[0], episodes[3]}, feed).get(), rowA, DropOperation::On));
    EXPECT_EQ(titles(a->sortedEpisodes()), (QStringList{"E1", "E3", "E4"}));
    EXPECT_EQ(unplayed->numberOfEpisodes(), 5);

    // Onto its own list: nothing added, and the drop reports failure so the image slides back.
    EXPECT_FALSE(pane->acceptDrop(dragEpisodes({episodes[0]}, a).get(), rowA, DropOperation::On));
    EXPECT_EQ(titles(a->sortedEpisodes()), (QStringList{"E1", "E3", "E4"}));

    // Items that name no episode of this store, or a container that is not in the list, change
    // nothing; a move out of a list the episode is not in takes nothing away.
    QMimeData foreign;
    BREpisodeDragItem::writeItems({BREpisodeDragItem(feed->objectID(), a->objectID())}, &foreign);
    EXPECT_TRUE(pane->acceptDrop(&foreign, rowB, DropOperation::On));
    EXPECT_TRUE(pane->acceptDrop(dragEpisodes({episodes[4]}, a).get(), rowB, DropOperation::On));
    EXPECT_EQ(titles(b->sortedEpisodes()), (QStringList{"E1", "E2", "E5"}));
    EXPECT_EQ(titles(a->sortedEpisodes()), (QStringList{"E1", "E3", "E4"}));
    EXPECT_FALSE(context()->hasChanges());
}

// A drag that enters below the last row, where a smart list refuses it, must stay the table's:
// otherwise the table never hears the moves that bring it over a manual list.
TEST_F(ListsPaneTest, AnEpisodeDragEnteringWhereItCannotDropStaysWithTheTable) {
    lists->setSortDescriptors({SortDescriptor(QStringLiteral("name"))}); // "Unplayed" last
    pane->view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane->view()));
    QWidget* viewport = pane->tableView()->viewport();
    auto data = dragEpisodes({episodes[0]}, feed);
    const QPoint below(20, viewport->height() - 5);
    QDragEnterEvent enter(below, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);
    const QPoint onA(20, pane->tableView()->rowViewportPosition(lists->indexOfArrangedObject(a)) + 5);
    QDragMoveEvent move(onA, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    QMimeData other;
    other.setText(QStringLiteral("text"));
    QDragEnterEvent refused(below, Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(ListsPaneTest, WithoutListsAnEpisodeDragIsRefused) {
    for (CDList* list : manager()->listStore()->lists())
        manager()->listStore()->removeList(list);
    ASSERT_TRUE(lists->arrangedObjects().isEmpty());
    int row = 0;
    auto operation = DropOperation::Above;
    EXPECT_EQ(pane->validateDrop(dragEpisodes({episodes[0]}, feed).get(), row, operation), Qt::IgnoreAction);
}

TEST_F(ListsPaneTest, AnAddedListIsUntitledLastSelectedAndOpenForItsName) {
    CDPlaylist* added = pane->addPlaylist();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name(), QStringLiteral("Untitled"));
    EXPECT_EQ(added->rank(), 5);
    EXPECT_FALSE(context()->hasChanges());
    BRPlaylistsTableView* table = pane->tableView();
    ASSERT_TRUE(waitUntil([&] { return table->nameEditor() != nullptr; }));
    EXPECT_EQ(lists->selectedObjects(), QList<ManagedObject*>{added});
    EXPECT_EQ(table->editedList(), added);

    // An empty name is refused without a word; a real one is taken and saved.
    table->nameEditor()->setText(QString());
    QTest::keyClick(table->nameEditor(), Qt::Key_Return);
    EXPECT_EQ(added->name(), QStringLiteral("Untitled"));
    Error error;
    EXPECT_FALSE(BRPlaylistTableCellView::validatePlaylistName(QString(), &error));
    EXPECT_EQ(error.domain(), QStringLiteral("BrimletErrorDomain"));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("List name needed."));
    pane->renameSelection({added});
    ASSERT_TRUE(table->nameEditor());
    table->nameEditor()->setText(QStringLiteral("Morning"));
    QTest::keyClick(table->nameEditor(), Qt::Key_Return);
    EXPECT_EQ(added->name(), QStringLiteral("Morning"));
    EXPECT_FALSE(context()->hasChanges());

    // A smart list is not renamed in place; Escape keeps the old name.
    pane->renameSelection({static_cast<CDList*>(lists->arrangedObjectAt(0))});
    EXPECT_EQ(table->nameEditor(), nullptr);
    pane->renameSelection({a});
    ASSERT_TRUE(table->nameEditor());
    table->nameEditor()->setText(QStringLiteral("Other"));
    QTest::keyClick(table->nameEditor(), Qt::Key_Escape);
    EXPECT_EQ(a->name(), QStringLiteral("A"));
}

TEST_F(ListsPaneTest, MenusFollowTheClickedListsAndTheKindsLeft) {
    std::unique_ptr<QMenu> menu(pane->menu());
    lists->setSelectedObjects({a});
    EXPECT_FALSE(validated(menu.get(), QStringLiteral("editSelection:"))->isEnabled());
    EXPECT_TRUE(validated(menu.get(), QStringLiteral("renameSelection:"))->isEnabled());
    lists->setSelectionIndexes({0});
    EXPECT_TRUE(validated(menu.get(), QStringLiteral("editSelection:"))->isEnabled());
    // A context click on a row outside the selection acts on that row alone.
    pane->view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane->view()));
    const int rowA = lists->indexOfArrangedObject(a);
    pane->setClickedPoint(QPoint(20, pane->tableView()->rowViewportPosition(rowA) + 5));
    EXPECT_EQ(pane->clickedRows(), QList<int>{rowA});
    QAction* deleting = validated(menu.get(), QStringLiteral("deleteSelection:"));
    EXPECT_EQ(deleting->data().toList().size(), 1);
    pane->setClickedPoint(std::nullopt);

    std::unique_ptr<QMenu> adding(pane->addMenu());
    EXPECT_TRUE(validated(adding.get(), QStringLiteral("addSmartPlaylist:"))->isEnabled());
    for (const char* type : {"partially_played", "recently_played", "recent"}) {
        auto* smart = context()->insert<CDSmartPlaylist>(QStringLiteral("SmartPlaylist"));
        smart->setSmartPredicate({{QStringLiteral("type"), QString::fromLatin1(type)}});
        smart->setName(QString::fromLatin1(type));
        manager()->listStore()->addList(smart);
    }
    EXPECT_TRUE(BRSmartPlaylistSheetController::alreadyHaveAllSmartPlaylists());
    EXPECT_FALSE(validated(adding.get(), QStringLiteral("addSmartPlaylist:"))->isEnabled());
    pane->addSmartPlaylist(); // refused: there is no kind left
    EXPECT_EQ(pane->smartPlaylistSheetController(), nullptr);
    EXPECT_TRUE(validated(adding.get(), QStringLiteral("addPlaylist:"))->isEnabled());
}

TEST_F(ListsPaneTest, DeleteTakesEverySelectedListAtOnceAndUndoBringsThemBack) {
    a->addEpisode(episodes[0]);
    saveStore();
    runPendingEvents(); // the lists' making is a step of its own
    lists->setSelectedObjects({a, b});
    QSignalSpy saves(context(), &ManagedObjectContext::didSave);
    EXPECT_TRUE(pane->tableViewShouldDeleteItemAtRowIndexes(pane->tableView(), {3, 4}));
    EXPECT_EQ(names(), (QStringList{"Unplayed", "Downloaded", "Favorites"}));
    EXPECT_EQ(saves.size(), 1);
    EXPECT_FALSE(episodes[0]->isDeleted());
    // The window's Undo acts on the store: both lists come back with their episodes.
    QCoreApplication::processEvents();
    QUndoStack* undo = context()->undoManager();
    ASSERT_TRUE(undo && undo->canUndo());
    undo->undo();
    runPendingEvents();
    EXPECT_TRUE(names().contains(QStringLiteral("A")) && names().contains(QStringLiteral("B")));
    EXPECT_EQ(titles(a->sortedEpisodes()), QStringList{"E1"});
}

TEST_F(ListsPaneTest, CellsShowNameCountAndIconOfTheirList) {
    auto* unplayed = static_cast<CDSmartPlaylist*>(lists->arrangedObjectAt(0));
    BRPlaylistTableCellView cell;
    cell.resize(240, BRPlaylistTableCellView::kRowHeight);
    cell.setObjectValue(a);
    cell.refresh(3);
    EXPECT_TRUE(cell.renameable());
    EXPECT_FALSE(cell.countFieldHidden());
    const int narrow = cell.textField()->width();
    cell.refresh(0);
    EXPECT_TRUE(cell.countFieldHidden());
    EXPECT_GT(cell.textField()->width(), narrow);
    EXPECT_EQ(cell.textField()->geometry().right() + 1, 240 - 10 - 10);

    struct Case {
        const char* type;
        const char* icon;
    } cases[] = {{"unplayed", "SmartPlaylistUnplayed"},
                 {"starred", "SmartPlaylistFavorites"},
                 {"downloaded", "SmartPlaylistDownloaded"},
                 {"partially_played", "SmartPlaylistPartials"},
                 {"recent", "SmartPlaylistNew"},
                 {"recently_played", "SmartPlaylistRecents"},
                 {"something else", "SmartPlaylistGeneric"}};
    for (const Case& c : cases) {
        unplayed->setSmartPredicate({{QStringLiteral("type"), QString::fromLatin1(c.type)}});
        EXPECT_EQ(BRPlaylistTableCellView::iconName(unplayed, false), QString::fromLatin1(c.icon)) << c.type;
        EXPECT_EQ(BRPlaylistTableCellView::iconName(unplayed, true), QString::fromLatin1(c.icon) + "D");
        EXPECT_FALSE(
            BRPlaylistTableCellView::iconImage(BRPlaylistTableCellView::iconName(unplayed, true)).isNull());
    }
    EXPECT_EQ(BRPlaylistTableCellView::iconName(a, false), QStringLiteral("PlaylistGeneric"));
    EXPECT_EQ(BRPlaylistTableCellView::iconName(nullptr, false), QString());
    // The list image transformer answers the active icon, and nothing for what is not a list.
    const BRPlaylistImageValueTransformer images;
    EXPECT_FALSE(images.allowsReverseTransformation());
    const QPixmap manual = images.transformedValue(QVariant::fromValue<ManagedObject*>(a)).value<QPixmap>();
    EXPECT_EQ(manual.toImage(),
              BRPlaylistTableCellView::iconImage(QStringLiteral("PlaylistGeneric")).toImage());
    EXPECT_FALSE(images.transformedValue(QVariant::fromValue<ManagedObject*>(unplayed)).isNull());
    EXPECT_TRUE(
        images.transformedValue(QVariant::fromValue<ManagedObject*>(addFeed(QStringLiteral("F")))).isNull());
    EXPECT_TRUE(images.transformedValue(QVariant()).isNull());
    EXPECT_FALSE(BRPlaylistTableCellView::renameable(unplayed));
    EXPECT_EQ(BRPlaylistTableCellView::playlistName(unplayed), ls(unplayed->name()));

    // Drawn as active or inactive, the icon follows; a drag shows a card of the row's size.
    cell.setInBackground(1);
    EXPECT_EQ(cell.inBackground(), 1);
    EXPECT_EQ(cell.draggingImage().size(), cell.size() * cell.devicePixelRatioF());
}

// A refresh that found a feed unchanged touches only the feed's bookkeeping: no list is
// counted again for it (every smart list's count is a query over the whole library). A change of
// an episode is counted.
TEST_F(ListsPaneTest, OnlyChangesThatCanMoveACountCountTheListsAgain) {
    runPendingEvents();
    int counts = 0;
    context()->persistentStore()->setTraceHandler([&counts](const QString& sql) {
        if (sql.contains(QStringLiteral("COUNT(*)")))
            ++counts;
    });
    feed->setLastUpdate(QDateTime::currentDateTimeUtc());
    feed->setEtag(QStringLiteral("\"304\""));
    runPendingEvents();
    EXPECT_EQ(counts, 0);

    episodes[0]->setConsumed(true);
    EXPECT_TRUE(waitUntil([&counts] { return counts > 0; }));
    context()->persistentStore()->setTraceHandler({});
}

TEST_F(ListsPaneTest, LeavingTheListsTableTellsTheSourceColumn) {
    BRSourceListDropTargetView column;
    int exits = 0;
    column.setDraggingExitedBlock([&exits] { ++exits; });
    pane->view()->setParent(&column);
    pane->tableView()->signalDraggingExited();
    EXPECT_EQ(exits, 1);
    pane->view()->setParent(nullptr);
    pane->tableView()->signalDraggingExited(); // no column: nothing to tell
    EXPECT_EQ(exits, 1);
}

} // namespace
