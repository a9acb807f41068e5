/*
 * Drives the subscriptions pane as a user would and checks the list, the stored ranks and the
 * requests that leave the pane. A test usually saves feeds with addFeeds, builds the pane in a
 * real window with showPane, then acts through the menu, the keys, drags or notifications. The
 * pane gets a fake subscription manager and an alert recorder through its ports, and these keep
 * what they were asked for the test to compare. The table, the array controller and the stored
 * feeds are views of the same data, so many tests check more than one of them after a step. Two
 * tests do without the pane and check the row layout and the episode value transformers directly.
 */
#include "AlertPresenter.h"
#include "BRActivity.h"
#include "BRActivityManager.h"
#include "BRCleanEpisodeTitleValueTransformer.h"
#include "BRDurationValueTransformer.h"
#include "BRManagedObjectContext.h"
#include "BRRemainingDurationValueTransformer.h"
#include "BRSortHeaderButton.h"
#include "BRSourcesNumberTextFieldCell.h"
#include "BRSourcesPrimaryTextFieldCell.h"
#include "BRSourcesSecondaryTextFieldCell.h"
#include "BRStoredPreviewItems.h"
#include "BRSubscriptionDragItem.h"
#include "BRSubscriptionFilteringArrayController.h"
#include "BRSubscriptionManaging.h"
#include "BRSubscriptionTableCellView.h"
#include "BRSubscriptionTableView.h"
#include "BRSubscriptionsViewController.h"
#include "BRTableSortHeaderView.h"
#include "BRValueTransformerRegistration.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CommandRouter.h"
#include "DatabaseManager.h"
#include "NotificationCenter.h"
#include "PasteboardTypes.h"
#include "StoreFixture.h"
#include "Wait.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Does none of the work it is asked for, it just records it. No feed is really reloaded or
// removed, so the list changes when a test changes the store.
struct FakeSubscriptionManager : BRSubscriptionManaging {
    QList<CDFeed*> unsubscribed;
    QList<bool> savingSuspended;
    int refreshes = 0;
    // Completions are kept instead of run, so a reload stays in progress until the test calls the
    // stored one with the outcome it wants.
    QList<ReloadCompletion> reloads;
    void refreshAllFeedsForce(bool, std::function<void()>) override { ++refreshes; }
    void reloadContentOfFeed(CDFeed*, bool, ReloadCompletion completion) override { reloads << completion; }
    void unsubscribeFeed(CDFeed* feed) override {
        unsubscribed << feed;
        // Notes whether saving was held back at the moment of this call. Looking after the fact
        // would be too late, as the pane releases it again once it is done.
        savingSuspended << DatabaseManager::sharedDatabaseManager()->isSavingInterrupted();
    }
    // A feed without an entry yields an empty string, which the rows treat as no failure.
    QHash<CDFeed*, QString> failures;
    // The feeds whose rows read their values, in order.
    mutable QList<CDFeed*> asked;
    QString refreshFailure(CDFeed* feed) const override {
        // Serves as the probe for row updates: a row that reads its values asks for its feed's
        // failure, so the list shows which rows were read.
        asked << feed;
        return failures.value(feed);
    }
};

// Keeps the alert and never runs its completion, so no dialog opens that would stall a test.
struct RecordingAlerts : AlertPresenter {
    QList<Alert> alerts;
    void present(const Alert& alert, QWidget*, Completion) override { alerts << alert; }
};

struct MenuEntry {
    QString title;
    bool enabled;
    bool operator==(const MenuEntry&) const = default;
};
// Found by GoogleTest through argument-dependent lookup; it turns a failed menu comparison into
// readable titles.
void PrintTo(const MenuEntry& e, std::ostream* os) {
    *os << e.title.toStdString() << (e.enabled ? "" : " (disabled)");
}

class SubscriptionsPaneTest : public StoreTest {
protected:
    // The base class sets up the store first. The transformers are registered here so that they
    // are in place before a test builds its pane.
    void SetUp() override {
        StoreTest::SetUp();
        BRValueTransformerRegistration::registerValueTransformers();
    }
    // The pane reaches the fake subscription manager through these.
    BRWindowPorts ports() {
        // The ports hold plain addresses of fixture members, so the manager and the alerts must
        // outlive whatever is built with them.
        BRWindowPorts ports;
        ports.subscriptions = &manager;
        ports.alerts = &alerts;
        return ports;
    }
    // The window goes first, with the view that showPane made its child, then the pane. Both must
    // be gone before the base class takes the store down.
    void TearDown() override {
        window.reset();
        pane.reset();
        StoreTest::TearDown();
    }

    // Subscribed feeds ranked in the order given; a title ending in "*" is parked.
    QList<CDFeed*> addFeeds(const QStringList& titles) {
        // The list's size before a feed is appended serves as its rank, so ranks run from 0
        // without gaps. Parked feeds take a rank too: for "Alpha", "Parked*", "Beta" they are 0, 1
        // and 2, although the pane lists two feeds.
        QList<CDFeed*> feeds;
        for (QString title : titles) {
            auto* feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
            const bool parked = title.endsWith(QLatin1Char('*'));
            if (parked)
                title.chop(1);
            feed->setTitle(title);
            // The title doubles as the URL's path, so a test can tell from a copied address which
            // feed it came from.
            feed->setSourceURL(Url(QStringLiteral("http://127.0.0.1/") + title));
            feed->setSubscribed(true);
            feed->setParked(parked);
            feed->setRank(qint32(feeds.size()));
            feeds << feed;
        }
        // Saving here leaves the context without pending changes, so a later hasChanges tells of
        // the test's own steps.
        EXPECT_TRUE(context()->save());
        return feeds;
    }

    // Feeds added before this call are there when the pane first loads. The height of 500 leaves
    // room under a few rows for a click below them, and the window is made active so that key
    // events and the field editor get focus.
    void showPane() {
        pane = std::make_unique<BRSubscriptionsViewController>(ports());
        window = std::make_unique<QWidget>();
        window->resize(260, 500);
        auto* view = pane->view();
        view->setParent(window.get());
        view->setGeometry(0, 0, 260, 500);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Reads the order the controller arranged, so feeds that are parked or filtered out are
    // missing here.
    QStringList listedTitles() const {
        QStringList titles;
        for (ManagedObject* feed : pane->feedArrayController()->arrangedObjects())
            titles << static_cast<CDFeed*>(feed)->title();
        return titles;
    }
    // Reads from the context and not from the pane, so hidden feeds are included. An entry is
    // title and rank, such as "P:3", which shows both a duplicate and a gap in the ranks.
    QStringList titlesByRank() {
        QList<ManagedObject*> all = context()->executeFetchRequest(
            FetchRequest(QStringLiteral("Feed"), {}, {SortDescriptor(QStringLiteral("rank"))}));
        QStringList titles;
        for (ManagedObject* feed : all)
            titles << QStringLiteral("%1:%2")
                          .arg(static_cast<CDFeed*>(feed)->title())
                          .arg(static_cast<CDFeed*>(feed)->rank());
        return titles;
    }

    // Drags the row (the first selected one) and drops it above another.
    void drag(int row, int dropRow) {
        // The selection has to come first, because the pane hands out drag data for the first
        // selected row and null for others.
        pane->feedArrayController()->setSelectionIndexes({row});
        std::unique_ptr<QMimeData> data(pane->pasteboardWriterForRow(row));
        ASSERT_NE(data, nullptr);
        // Row and operation are passed by reference and may be changed by validateDrop. The drop
        // starts as On and must come back as Above, and the changed values are what acceptDrop
        // receives.
        int proposed = dropRow;
        auto operation = BRSubscriptionTableViewDataSource::DropOperation::On;
        EXPECT_EQ(pane->validateDrop(data.get(), proposed, operation), Qt::MoveAction);
        EXPECT_EQ(operation, BRSubscriptionTableViewDataSource::DropOperation::Above);
        EXPECT_TRUE(pane->acceptDrop(data.get(), proposed, operation));
    }

    // The point is in viewport coordinates, as the clicked point and the tooltip event expect it.
    QPoint rowCenter(int row) const {
        BRSubscriptionTableView* table = pane->tableView();
        return QPoint(20, table->rowViewportPosition(row) + table->rowHeight(row) / 2);
    }

    // Members are destroyed in reverse order, so the fakes are declared before the pane that
    // points to them.
    FakeSubscriptionManager manager;
    RecordingAlerts alerts;
    std::unique_ptr<BRSubscriptionsViewController> pane;
    std::unique_ptr<QWidget> window;
};

// A separator is entered as "-" and enabled, whatever its action reports.
std::vector<MenuEntry> entries(QMenu* menu) {
    std::vector<MenuEntry> result;
    for (QAction* action : menu->actions())
        result.push_back(action->isSeparator() ? MenuEntry{QStringLiteral("-"), true}
                                               : MenuEntry{action->text(), action->isEnabled()});
    return result;
}

// The first action carries the menu's targets as its data. They are stored as ManagedObject
// pointers, so they must be taken out as that type before the cast to CDFeed.
QStringList targetTitles(QMenu* menu) {
    QStringList titles;
    for (const QVariant& value : menu->actions().first()->data().toList())
        titles << static_cast<CDFeed*>(value.value<ManagedObject*>())->title();
    return titles;
}

} // namespace

TEST_F(SubscriptionsPaneTest, ListsVisibleFeedsInTheirOrderWithTheCount) {
    // The parked feed sits between the two others, so leaving it out must also close the gap in
    // the rows: Beta is row 1 although its rank is 2.
    addFeeds({QStringLiteral("Alpha"), QStringLiteral("Parked*"), QStringLiteral("Beta")});
    showPane();
    EXPECT_EQ(listedTitles(), (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(pane->bottomBarLabel()->text(), QStringLiteral("2 Subscriptions"));
    EXPECT_EQ(pane->sortHeaderView()->sortButton()->text(), QStringLiteral("Sort by Custom"));
    ASSERT_NE(pane->tableView()->cellViewForRow(1), nullptr);
    EXPECT_EQ(pane->tableView()->cellViewForRow(1)->textField()->text(), QStringLiteral("Beta"));
    EXPECT_EQ(pane->tableView()->cellViewForRow(1)->countsTextField()->text(), QStringLiteral("No Episodes"));
    // The first feed is selected (the list avoids an empty selection).
    EXPECT_EQ(pane->tableView()->selectedRowIndexes(), QList<int>{0});

    // A new subscription is selected as soon as it is listed.
    auto* added = context()->insert<CDFeed>(QStringLiteral("Feed"));
    added->setTitle(QStringLiteral("Gamma"));
    added->setSubscribed(true);
    // Beta has rank 2, so 7 puts the new feed last. The gap between the ranks does not matter for
    // sorting.
    added->setRank(7);
    ASSERT_TRUE(context()->save());
    EXPECT_EQ(listedTitles(), (QStringList{"Alpha", "Beta", "Gamma"}));
    // The controller and the table are checked separately, since a selection made in one has to
    // reach the other.
    EXPECT_EQ(pane->feedArrayController()->selectedObjects(), QList<ManagedObject*>{added});
    EXPECT_EQ(pane->tableView()->selectedRowIndexes(), QList<int>{2});
    EXPECT_EQ(pane->bottomBarLabel()->text(), QStringLiteral("3 Subscriptions"));

    // One left reads in the singular.
    for (ManagedObject* feed : pane->feeds())
        static_cast<CDFeed*>(feed)->setSubscribed(feed == added);
    // Alpha and Beta are now unsubscribed and drop out of the list, while the new feed stays.
    ASSERT_TRUE(context()->save());
    EXPECT_EQ(pane->bottomBarLabel()->text(), QStringLiteral("1 Subscription"));
}

TEST_F(SubscriptionsPaneTest, EmptyListShowsNoCountAndDisablesTheCommands) {
    showPane();
    // With no feeds the label is blank and does not count to zero.
    EXPECT_EQ(pane->bottomBarLabel()->text(), QString());
    std::unique_ptr<QMenu> menu(pane->menu());
    const std::vector<MenuEntry> expected = {
        {"Rename", false},
        {"Reload", false},
        {"Recover Deleted Episodes", false},
        {"-", true},
        {"Copy Podcast URL", false},
        {"Unsubscribe", false},
        {"Settings", false},
        {"-", true},
        {"Refresh All", false},
    };
    EXPECT_EQ(entries(menu.get()), expected);
}

// A click on a row outside the selection targets that row alone. A click on a selected row, or
// below the rows, targets the whole selection.
TEST_F(SubscriptionsPaneTest, ContextMenuTargetsTheClickedRowOrTheSelection) {
    addFeeds({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    showPane();
    struct Case {
        const char* name;
        QList<int> selected;
        int clickedRow; // -1: below the rows
        QStringList targets;
    } cases[] = {
        {"unselected row alone", {0}, 1, {"B"}},
        {"selected row: the selection", {0}, 0, {"A"}},
        {"selected row of several", {0, 2}, 2, {"A", "C"}},
        {"below the rows: the selection", {0, 2}, -1, {"A", "C"}},
        {"unselected row among several selected", {0, 2}, 1, {"B"}},
    };
    for (const Case& c : cases) {
        pane->tableView()->selectRowIndexes(c.selected);
        const QPoint point = c.clickedRow >= 0 ? rowCenter(c.clickedRow)
                                               : QPoint(20, pane->tableView()->viewport()->height() - 5);
        // The clicked point matters while the menu is being built and is cleared right after. The
        // targets must therefore be stored in the menu by then, as they are read from it below.
        pane->setClickedPoint(point);
        std::unique_ptr<QMenu> menu(pane->menu());
        pane->setClickedPoint(std::nullopt);
        const std::vector<MenuEntry> expected = {
            {"Rename", true},
            {"Reload", true},
            {"Recover Deleted Episodes", true},
            {"-", true},
            {"Copy Podcast URL", true},
            {"Unsubscribe", true},
            {"Settings", true},
            {"-", true},
            {"Refresh All", true},
        };
        EXPECT_EQ(entries(menu.get()), expected) << c.name;
        EXPECT_EQ(targetTitles(menu.get()), c.targets) << c.name;
        // Separators count as positions, so 5 is Unsubscribe and 8 is Refresh All.
        EXPECT_EQ(menu->actions()[5]->shortcut(), QKeySequence(Qt::Key_Backspace));
        EXPECT_EQ(menu->actions()[8]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    }

    // The commands act on the first target only.
    pane->tableView()->selectRowIndexes({1, 2});
    std::unique_ptr<QMenu> menu(pane->menu());
    menu->actions()[5]->trigger(); // Unsubscribe
    ASSERT_EQ(manager.unsubscribed.size(), 1);
    EXPECT_EQ(manager.unsubscribed.first()->title(), QStringLiteral("B"));
    menu->actions()[4]->trigger(); // Copy Podcast URL
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    // The address is written under two types, so both a reader of URLs and a reader of plain text
    // can paste it.
    EXPECT_EQ(PasteboardTypes::stringForType(copied, PasteboardTypes::kURL),
              QStringLiteral("http://127.0.0.1/B"));
    EXPECT_EQ(PasteboardTypes::stringForType(copied, PasteboardTypes::kPlainText),
              QStringLiteral("http://127.0.0.1/B"));
    menu->actions()[8]->trigger(); // Refresh All
    EXPECT_EQ(manager.refreshes, 1);
}

TEST_F(SubscriptionsPaneTest, DraggingReordersWithinTheOwnOrder) {
    addFeeds({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
              QStringLiteral("5")});
    showPane();
    // Takes "3" from row 2 to the top. The others move down one and the ranks are written anew
    // from 0 to 4.
    drag(2, 0);
    EXPECT_EQ(listedTitles(), (QStringList{"3", "1", "2", "4", "5"}));
    EXPECT_EQ(titlesByRank(), (QStringList{"3:0", "1:1", "2:2", "4:3", "5:4"}));
    EXPECT_EQ(pane->tableView()->selectedRowIndexes(), QList<int>{0});
    // The first dropped above row 3 lands at index 2.
    drag(0, 3);
    // The target row is counted before the dragged row is taken out. Leaving row 0 moves the rest
    // up by one, so a drop above row 3 ends at 3 - 1 = 2.
    EXPECT_EQ(listedTitles(), (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(pane->feedArrayController()->selectionIndexes(), QList<int>{2});
    EXPECT_FALSE(context()->hasChanges()); // saved

    // Only the first selected row drags, and only in the list's own order.
    pane->feedArrayController()->setSelectionIndexes({1, 3});
    EXPECT_EQ(std::unique_ptr<QMimeData>(pane->pasteboardWriterForRow(3)), nullptr);
    // With five feeds, rows 1 and 3 swap places when the order is reversed, so row 1 is still the
    // first selected row. The null below is therefore due to the sort order and not to the
    // selection.
    pane->feedArrayController()->setSortDescriptors({SortDescriptor(QStringLiteral("title"), false)});
    EXPECT_EQ(std::unique_ptr<QMimeData>(pane->pasteboardWriterForRow(1)), nullptr);
    pane->feedArrayController()->setSortDescriptors({SortDescriptor(QStringLiteral("rank"))});
    EXPECT_NE(std::unique_ptr<QMimeData>(pane->pasteboardWriterForRow(1)), nullptr);
}

TEST_F(SubscriptionsPaneTest, ReorderingAroundHiddenFeedsKeepsEveryRankUnique) {
    addFeeds({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("P*"), QStringLiteral("C"),
              QStringLiteral("D")});
    showPane();
    // P holds rank 2 but has no row, so from C onwards row numbers and ranks differ by one.
    ASSERT_EQ(listedTitles(), (QStringList{"A", "B", "C", "D"}));
    drag(3, 0);
    EXPECT_EQ(listedTitles(), (QStringList{"D", "A", "B", "C"}));
    // The hidden feed keeps its place after B and is renumbered with the rest, from 2 to 3.
    // Numbering just the four visible rows from 0 would give P's rank to a second feed.
    EXPECT_EQ(titlesByRank(), (QStringList{"D:0", "A:1", "B:2", "P:3", "C:4"}));
    // Row 4 is one past the last row, which is how a drop at the end is expressed.
    drag(1, 4); // A to the end, after C
    EXPECT_EQ(titlesByRank(), (QStringList{"D:0", "B:1", "P:2", "C:3", "A:4"}));

    // Hidden by the filter bar: the same.
    pane->feedArrayController()->setFilterProvider(
        [] { return Predicate::fromFormat(QStringLiteral("title != %@"), {"B"}); });
    // The provider is a function that the controller calls for its predicate; the notification
    // tells it that the answer has changed.
    NotificationCenter::defaultCenter().post(
        BRSubscriptionFilteringArrayController::kFilterDidChangeNotification);
    ASSERT_EQ(listedTitles(), (QStringList{"D", "C", "A"}));
    drag(2, 1); // A above C
    // B and P are both hidden now, one by the filter and one by being parked. They keep ranks 1
    // and 2, and A and C trade places behind them.
    EXPECT_EQ(titlesByRank(), (QStringList{"D:0", "B:1", "P:2", "A:3", "C:4"}));
}

// A drop is accepted as a move of feeds or as a copy of an OPML file. validateDrop answers
// IgnoreAction for the rest, here a web address and a text file.
TEST_F(SubscriptionsPaneTest, DropsTakeFeedsAndOPMLFilesOnly) {
    const QList<CDFeed*> feeds = addFeeds({QStringLiteral("A"), QStringLiteral("B")});
    showPane();
    QStringList imported;
    pane->setOPMLImportHandler([&imported](const QString& url) { imported << url; });

    // The drag item round trip: the identifier comes back, the source URL does not.
    QMimeData written;
    BRSubscriptionDragItem(feeds[1]->objectID(), feeds[1]->sourceURL()).writeToMimeData(&written);
    // The source URL is written as plain text for other programs to use, while reading the item
    // back relies on the object identifier.
    EXPECT_EQ(written.text(), QStringLiteral("http://127.0.0.1/B"));
    const QList<BRSubscriptionDragItem> read = BRSubscriptionDragItem::readItems(&written, context());
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first().objectID(), feeds[1]->objectID());
    EXPECT_TRUE(read.first().sourceURL().isEmpty());

    QMimeData webAddress;
    // A bare address uses a type that a dragged feed also relates to, but without an identifier it
    // must not be taken for a feed.
    PasteboardTypes::writeString(&webAddress, PasteboardTypes::kURL, QStringLiteral("http://127.0.0.1/page"));
    EXPECT_TRUE(BRSubscriptionDragItem::readItems(&webAddress, context()).isEmpty());
    int row = 1;
    auto operation = BRSubscriptionTableViewDataSource::DropOperation::Above;
    EXPECT_EQ(pane->validateDrop(&webAddress, row, operation), Qt::IgnoreAction);

    QMimeData notOPML;
    const QString text = home->filePath(QStringLiteral("notes.txt"));
    // Opening the temporary for writing creates an empty file, and its destructor closes it at the
    // end of the statement.
    QFile(text).open(QIODevice::WriteOnly);
    notOPML.setUrls({QUrl::fromLocalFile(text)});
    EXPECT_EQ(pane->validateDrop(&notOPML, row, operation), Qt::IgnoreAction);

    const QString opmlPath = home->filePath(QStringLiteral("list.opml"));
    QFile opml(opmlPath);
    ASSERT_TRUE(opml.open(QIODevice::WriteOnly));
    opml.write("<?xml version=\"1.0\"?><opml version=\"1.0\"><body></body></opml>");
    // Closing writes the buffered text out, so the file on disk is complete before the pane is
    // asked about it.
    opml.close();
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(opmlPath)});
    EXPECT_EQ(pane->validateDrop(&file, row, operation), Qt::CopyAction);
    // An import has no position in the list, so the proposed place above row 1 is turned into row
    // -1 with On.
    EXPECT_EQ(row, -1);
    EXPECT_EQ(operation, BRSubscriptionTableViewDataSource::DropOperation::On);
    EXPECT_TRUE(pane->acceptDrop(&file, row, operation));
    // The handler gets the file as a URL string with its scheme, not as a bare path.
    EXPECT_EQ(imported, QStringList{QUrl::fromLocalFile(opmlPath).toString()});

    // A dragged feed that is gone is skipped; the drop still succeeds.
    context()->deleteObject(feeds[0]);
    ASSERT_TRUE(context()->save());
    QMimeData gone;
    BRSubscriptionDragItem(feeds[0]->objectID(), {}).writeToMimeData(&gone);
    // The identifier no longer leads to a feed, so nothing moves, yet the result is true.
    EXPECT_TRUE(pane->acceptDrop(&gone, 0, BRSubscriptionTableViewDataSource::DropOperation::Above));
    EXPECT_EQ(listedTitles(), QStringList{"B"});
}

TEST_F(SubscriptionsPaneTest, RenamingInPlaceRefusesAnEmptyNameWithoutAnAlert) {
    const QList<CDFeed*> feeds = addFeeds({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    showPane();
    // Starts the rename through the menu's first action, which opens the editor on the selected
    // row, and commits with Return. The selection must be set before the menu is built, since no
    // clicked point is given.
    auto rename = [this](int row, const QString& name) {
        pane->feedArrayController()->setSelectionIndexes({row});
        std::unique_ptr<QMenu> menu(pane->menu());
        menu->actions().first()->trigger();
        QLineEdit* editor = pane->tableView()->fieldEditor();
        ASSERT_NE(editor, nullptr);
        // The whole name is selected at the start, so typing replaces it.
        EXPECT_EQ(editor->selectedText(), editor->text());
        editor->setText(name);
        QTest::keyClick(editor, Qt::Key_Return);
    };
    // An empty name is dropped silently: the old name stays and no alert is recorded.
    rename(1, QString());
    EXPECT_EQ(feeds[1]->displayTitle(), QStringLiteral("Beta"));
    EXPECT_TRUE(alerts.alerts.isEmpty());
    rename(1, QStringLiteral("My Beta"));
    EXPECT_EQ(feeds[1]->displayTitle(), QStringLiteral("My Beta"));
    // The user's name is kept beside the feed's own title, which stays "Beta".
    EXPECT_EQ(feeds[1]->title(), QStringLiteral("Beta"));
    EXPECT_EQ(pane->tableView()->cellViewForRow(1)->textField()->text(), QStringLiteral("My Beta"));
    // Saved half a second after editing ends.
    EXPECT_TRUE(context()->hasChanges());
    // The save comes from a timer, so the event loop must run. The macro keeps it going until the
    // changes are gone, or fails after 3 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!context()->hasChanges(), 3000);
}

// Unlike the menu command, which takes the first target, the key unsubscribes all selected feeds,
// in row order.
TEST_F(SubscriptionsPaneTest, DeleteKeysUnsubscribeTheSelectionWithOneSave) {
    addFeeds({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    showPane();
    BRSubscriptionTableView* table = pane->tableView();
    table->setFocus();
    table->selectRowIndexes({0, 2});
    // With Control held the key must do nothing, so the plain key press below accounts for both
    // recorded feeds.
    QTest::keyClick(table, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(manager.unsubscribed.isEmpty());
    QTest::keyClick(table, Qt::Key_Backspace);
    ASSERT_EQ(manager.unsubscribed.size(), 2);
    EXPECT_EQ(manager.unsubscribed[0]->title(), QStringLiteral("A"));
    EXPECT_EQ(manager.unsubscribed[1]->title(), QStringLiteral("C"));
    // Saving was suspended during both calls and is released afterwards. This lets one save cover
    // the whole selection instead of one for each feed.
    EXPECT_EQ(manager.savingSuspended, (QList<bool>{true, true}));
    EXPECT_FALSE(DatabaseManager::sharedDatabaseManager()->isSavingInterrupted());
}

TEST_F(SubscriptionsPaneTest, ReloadShowsAnActivityAndAnErrorAndSettingsOpenOnce) {
    addFeeds({QStringLiteral("A")});
    showPane();
    // The fake keeps the completion, so the activity must be listed until the test ends the reload
    // itself.
    pane->reloadSelection({static_cast<CDFeed*>(pane->feedArrayController()->arrangedObjectAt(0))});
    ASSERT_EQ(manager.reloads.size(), 1);
    ASSERT_EQ(BRActivityManager::sharedManager()->activities().size(), 1);
    EXPECT_EQ(BRActivityManager::sharedManager()->activities().first()->title(),
              QStringLiteral("Reloading… A"));
    // Ending with an error has two effects: the activity is removed, and the error's text becomes
    // the alert's message.
    manager.reloads.first()(false, {},
                            Error(kURLErrorDomain, -1001, QStringLiteral("The request timed out.")));
    EXPECT_TRUE(BRActivityManager::sharedManager()->activities().isEmpty());
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("The request timed out."));

    int opened = 0;
    // Holding on to the completion keeps the sheet open for as long as the test needs.
    std::function<void(bool)> finish;
    pane->setSettingsSheetOpener([&](CDFeed*, QWidget*, std::function<void(bool)> completion) {
        ++opened;
        finish = completion;
    });
    CDFeed* feed = static_cast<CDFeed*>(pane->feedArrayController()->arrangedObjectAt(0));
    pane->settingsSelection({feed});
    // The sheet of the first call has not finished, so this one is ignored and the count stays at
    // 1.
    pane->settingsSelection({feed});
    EXPECT_EQ(opened, 1);
    // Running the completion is what marks the sheet as closed; after that it can be opened again.
    finish(true);
    EXPECT_FALSE(pane->isSettingsSheetOpen());
    pane->settingsSelection({feed});
    EXPECT_EQ(opened, 2);
}

TEST_F(SubscriptionsPaneTest, RowLayoutLeavesRoomForTheBadge) {
    BRSubscriptionTableCellView cell(ports());
    // The cell is laid out on its own at a width of 240, and layoutSubviews is called by hand
    // after a change of text.
    cell.resize(240, BRSubscriptionTableCellView::kRowHeight);
    // A count of "0" hides the badge.
    cell.unplayedCountTextField()->setText(QStringLiteral("0"));
    cell.layoutSubviews();
    EXPECT_TRUE(cell.unplayedCountTextField()->isHidden());
    // Without the badge the text column ends 10 points before where the badge would end.
    EXPECT_EQ(cell.textField()->geometry().right() + 1, 240 - 10 - 10);
    // QRect::right() is the last pixel inside, so adding 1 gives the edge. Here it is 240 - 10 -
    // 10 = 220.
    EXPECT_EQ(cell.countsTextField()->geometry().right() + 1, 240 - 10 - 10);
    cell.unplayedCountTextField()->setText(QStringLiteral("12"));
    cell.layoutSubviews();
    EXPECT_FALSE(cell.unplayedCountTextField()->isHidden());
    const QRect badge = cell.unplayedCountTextField()->geometry();
    EXPECT_EQ(badge.right() + 1, 240 - 10);
    // The badge ends at 230, and the text column now stops 10 before the badge's left edge, so a
    // wider count takes room from the text.
    EXPECT_EQ(cell.authorTextField()->geometry().right() + 1, badge.left() - 10);
    EXPECT_FALSE(cell.draggingImage().isNull());
}

TEST_F(SubscriptionsPaneTest, EpisodeTransformersReadTheStoredEpisode) {
    auto* feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
    feed->setTitle(QStringLiteral("Tech Talk"));
    auto* episode = context()->insert<CDEpisode>(QStringLiteral("Episode"));
    episode->setFeed(feed);
    // The variant holds the base class pointer, because the transformers look for that type; a
    // CDEpisode pointer would be another variant type.
    const QVariant value = QVariant::fromValue<ManagedObject*>(episode);
    BRCleanEpisodeTitleValueTransformer clean;
    BRRemainingDurationValueTransformer remaining;
    BRDurationValueTransformer duration;

    struct Case {
        const char* title;
        int duration, position;
        // Remaining time is duration minus position: 3600 - 600 = 3000 seconds gives "50 min", and
        // 7200 - 1800 = 5400 gives "1 h 30 min". From a minute up the seconds are dropped, so 100
        // reads "1 min". An unknown length, or a position past the end as in 100 - 120, gives a
        // null value. In titles the feed's name and the word "Episode" are cut off, but a title
        // that is just the feed's name stays whole.
        QVariant cleanTitle, remainingText, durationText;
    } cases[] = {
        {"Tech Talk: Episode 12 - Robots", 3600, 600, QStringLiteral("12 - Robots"), QStringLiteral("50 min"),
         QStringLiteral("1 h")},
        {"Tech Talk", 45, 0, QStringLiteral("Tech Talk"), QStringLiteral("45 sec"), QStringLiteral("45 sec")},
        {"Robots", 7200, 1800, QStringLiteral("Robots"), QStringLiteral("1 h 30 min"), QStringLiteral("2 h")},
        {"Unknown length", 0, 0, QStringLiteral("Unknown length"), QVariant(), QVariant()},
        {"Listened past the end", 100, 120, QStringLiteral("Listened past the end"), QVariant(),
         QStringLiteral("1 min")},
    };
    // One episode is changed for all cases, so the transformers must read its current values on
    // each call.
    for (const Case& c : cases) {
        episode->setTitle(QString::fromUtf8(c.title));
        episode->setDuration(c.duration);
        episode->setPosition(c.position);
        EXPECT_EQ(clean.transformedValue(value), c.cleanTitle) << c.title;
        EXPECT_EQ(remaining.transformedValue(value), c.remainingText) << c.title;
        EXPECT_EQ(duration.transformedValue(value), c.durationText) << c.title;
    }
    // A value of the wrong kind gives the text "err", while a null value stays null. This keeps a
    // wrong binding apart from a row without an episode.
    EXPECT_EQ(remaining.transformedValue(QStringLiteral("not an episode")), QVariant(QStringLiteral("err")));
    EXPECT_EQ(remaining.transformedValue(QVariant()), QVariant());
    EXPECT_EQ(clean.transformedValue(QVariant()), QVariant());
    // Without a feed title the title stays.
    feed->setTitle(QString());
    // There is no feed name to cut off now, so even a title that begins with the former one is
    // kept.
    episode->setTitle(QStringLiteral("Tech Talk: One"));
    EXPECT_EQ(clean.transformedValue(value), QVariant(QStringLiteral("Tech Talk: One")));

    // Preview items: the clean title, no picture until the artwork is cached.
    feed->setTitle(QStringLiteral("Tech Talk"));
    // The episode is still called "Tech Talk: One". With the feed's name restored, the prefix is
    // cut off again.
    EXPECT_EQ(BREpisodePreviewItem(episode).previewItemTitle(), QStringLiteral("One"));
    EXPECT_EQ(BRFeedPreviewItem(feed).previewItemTitle(), QStringLiteral("Tech Talk"));
    EXPECT_TRUE(BRFeedPreviewItem(feed).previewItemURL().isEmpty());
    feed->setImageURL(Url(QStringLiteral("http://127.0.0.1/feed.png")));
    // The episode has no image of its own yet, so the feed's is used. Once it has one, its own
    // comes first.
    EXPECT_EQ(BREpisodePreviewItem(episode).processImageURL().absoluteString(),
              QStringLiteral("http://127.0.0.1/feed.png"));
    episode->setImageURL(Url(QStringLiteral("http://127.0.0.1/episode.png")));
    EXPECT_EQ(BREpisodePreviewItem(episode).processImageURL().absoluteString(),
              QStringLiteral("http://127.0.0.1/episode.png"));
}

// The tools button sits in the bar at the window's bottom edge: its menu opens upwards, inside
// the window.
TEST_F(SubscriptionsPaneTest, TheToolsMenuOpensUpwards) {
    addFeeds({QStringLiteral("A")});
    showPane();
    pane->toolsButton()->click();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // Screen coordinates grow downwards, so a menu above the button has its bottom edge at a
    // smaller y than the button's top.
    EXPECT_LT(popup->geometry().bottom(), pane->toolsButton()->mapToGlobal(QPoint(0, 0)).y());
    // An open popup would still be the active one for whatever runs next.
    popup->close();
}

// A refresh run changes its feeds one at a time: each change, and each feed's end, has the rows
// of the feeds it touched read their values again, not every row of the list.
TEST_F(SubscriptionsPaneTest, AChangeReadsOnlyTheRowsOfTheFeedsItTouches) {
    QStringList titles;
    for (int i = 0; i < 12; ++i)
        titles << QStringLiteral("Feed %1").arg(i);
    const QList<CDFeed*> feeds = addFeeds(titles);
    showPane();
    // Showing the pane reads the rows as well. Those reads have to be finished before the counting
    // starts.
    runPendingEvents();
    // Returns the feeds whose rows were read because of the change. Events are run before looking,
    // so updates that are put off are counted too. The set ignores order and repeated reads, so a
    // row read twice for one change still passes.
    const auto rowsRead = [this](const std::function<void()>& change) {
        manager.asked.clear();
        change();
        runPendingEvents();
        return QSet<CDFeed*>(manager.asked.begin(), manager.asked.end());
    };
    // The feed's bookkeeping, as a refresh answered 304 leaves it.
    EXPECT_EQ(rowsRead([&] { feeds[3]->setLastUpdate(QDateTime::currentDateTimeUtc()); }),
              QSet<CDFeed*>{feeds[3]});
    // A new episode of another feed.
    EXPECT_EQ(rowsRead([&] {
                  auto* episode = context()->insert<CDEpisode>(QStringLiteral("Episode"));
                  episode->setGuid(QStringLiteral("new"));
                  // This link is what ties the new episode to a row; the feed itself gets no new
                  // values here.
                  episode->setFeed(feeds[5]);
              }),
              QSet<CDFeed*>{feeds[5]});
    // A feed whose refresh ended (a failure changes nothing stored).
    EXPECT_EQ(rowsRead([&] {
                  // Nothing in the store changes, so the notification has to name the feed for the
                  // pane to find its row.
                  NotificationCenter::defaultCenter().post(
                      QStringLiteral("SubscriptionManagerDidParseFeedNotification"), nullptr,
                      {{QStringLiteral("feed"), QVariant::fromValue<ManagedObject*>(feeds[7])}});
              }),
              QSet<CDFeed*>{feeds[7]});
}

// A feed that cannot be refreshed says why in its row; its whole name and the reason are the
// row's tooltip, however narrow the list.
TEST_F(SubscriptionsPaneTest, ARowSaysWhyItsFeedCouldNotBeRefreshedAndItsTooltipHasTheWholeName) {
    const QString longTitle =
        QStringLiteral("A Very Long Podcast Title That Cannot Fit Into The Narrow List At All");
    QList<CDFeed*> feeds = addFeeds({longTitle, QStringLiteral("B")});
    showPane();
    BRSubscriptionTableView* table = pane->tableView();
    BRSubscriptionTableCellView* cell = table->cellViewForRow(0);
    ASSERT_NE(cell, nullptr);
    // Neither feed has episodes, so this text serves for both rows, and again at the end when the
    // failure is gone.
    const QString counts = cell->countsTextField()->text();
    manager.failures.insert(feeds[0], QStringLiteral("The server could not be reached."));
    // Posted without a feed, unlike in the test above, and still row 0 must pick up its failure.
    // The text is checked at once, with no events run in between.
    NotificationCenter::defaultCenter().post(QStringLiteral("SubscriptionManagerDidParseFeedNotification"));
    EXPECT_EQ(cell->countsTextField()->text(), QStringLiteral("\u26A0 The server could not be reached."));
    // The second row has no failure, so it keeps its count.
    EXPECT_EQ(table->cellViewForRow(1)->countsTextField()->text(), counts);

    const QPoint at = rowCenter(0);
    // Sending the event directly spares the wait for the hover delay. It goes to the viewport,
    // with the same point given in local and in screen coordinates.
    QHelpEvent help(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &help);
    // The title is compared in full although the list is 260 wide, and the reason follows on its
    // own line without the warning sign.
    EXPECT_EQ(QToolTip::text(), longTitle + QStringLiteral("\nThe server could not be reached."));
    QToolTip::hideText();

    // Once the failure is gone, the next notification must bring the episode count back into the
    // same cell.
    manager.failures.clear();
    NotificationCenter::defaultCenter().post(QStringLiteral("SubscriptionManagerDidParseFeedNotification"));
    EXPECT_EQ(cell->countsTextField()->text(), counts);
}
