/*
 * Checks the episode list of one feed at a time: its order and content as the feed is switched,
 * deleting, playing and dragging rows, and the look of a single row. The list tests act on the
 * view controller or its table and read the result from the array controller's arranged objects,
 * while playback and saves are read from the fake services. Deletions need a turn of the event
 * loop before the rows follow.
 */
#include "ArrayController.h"
#include "BREpisodeDragItem.h"
#include "BREpisodeTableCellView.h"
#include "BREpisodeTableView.h"
#include "BRFeedEpisodesViewController.h"
#include "CommandRouter.h"
#include "CommandTarget.h"
#include "EpisodeStoreFixture.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Feed A has no sort setting, while B asks for older episodes first and holds one archived episode
// that must stay hidden.
class FeedEpisodesListTest : public EpisodeStoreTest {
protected:
    void SetUp() override {
        EpisodeStoreTest::SetUp();
        a = addFeed(QStringLiteral("A"));
        b = addFeed(QStringLiteral("B"));
        for (int i = 1; i <= 3; ++i)
            addEpisode(a, QStringLiteral("A%1").arg(i), i);
        addEpisode(b, QStringLiteral("B1"), 1);
        addEpisode(b, QStringLiteral("B2"), 2)->setArchived(true);
        // The value comes first and the key second.
        b->setString(QStringLiteral("OlderFirst"), QStringLiteral("FeedSortOrder"));
        saveStore();
        controller = std::make_unique<BRFeedEpisodesViewController>(ports());
        controller->view()->resize(400, 300);
    }
    QStringList rows() {
        QStringList t;
        for (ManagedObject* o : controller->episodesArrayController()->arrangedObjects())
            t << static_cast<CDEpisode*>(o)->title();
        return t;
    }
    CDFeed *a = nullptr, *b = nullptr;
    std::unique_ptr<BRFeedEpisodesViewController> controller;
};

TEST_F(FeedEpisodesListTest, ListsTheFeedsEpisodesInItsOwnOrder) {
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(controller->feedSortDescriptors().isEmpty());

    controller->setFeed(a);
    EXPECT_EQ(rows(), (QStringList{"A3", "A2", "A1"})); // unset order: newest first
    controller->setFeed(b);
    EXPECT_EQ(rows(), QStringList{"B1"}); // archived never listed
    // B's order was in use a moment ago and must not have been written to A.
    EXPECT_TRUE(a->stringForKey(QStringLiteral("FeedSortOrder")) != QLatin1String("OlderFirst"));

    controller->setFeed(a);
    // A new sort order is stored with the feed being shown: the key by name, and ascending as
    // "OlderFirst".
    controller->episodesArrayController()->setSortDescriptors(
        {SortDescriptor(QStringLiteral("duration"), true)});
    EXPECT_EQ(a->stringForKey(QStringLiteral("FeedSortKey")), QStringLiteral("duration"));
    EXPECT_EQ(a->stringForKey(QStringLiteral("FeedSortOrder")), QStringLiteral("OlderFirst"));
    controller->setFeed(b);
    EXPECT_TRUE(b->stringForKey(QStringLiteral("FeedSortKey")).isEmpty()); // switching writes nothing back
}

TEST_F(FeedEpisodesListTest, DeleteKeyDoubleClickAndDrag) {
    controller->setFeed(a);
    auto* table = static_cast<BREpisodeTableView*>(controller->tableView());
    controller->episodesArrayController()->setSelectionIndexes({0, 2});
    EXPECT_EQ(table->selectedRows(), (QList<int>{0, 2}));

    QTest::keyClick(table, Qt::Key_Backspace, Qt::ControlModifier); // with a modifier: not ours
    EXPECT_EQ(rows().size(), 3);
    // The selection is rows 0 and 2, which are A3 and A1, so only A2 is left.
    QTest::keyClick(table, Qt::Key_Delete);
    QCoreApplication::processEvents(); // the store announces its changes after the event
    EXPECT_EQ(rows(), QStringList{"A2"});
    // Two episodes were archived with a single save outside any interruption; saves asked for in
    // between would land in savesWhileSuspended.
    EXPECT_EQ(services->saves, 1);

    controller->episodesArrayController()->setSelectionIndexes({0});
    controller->tableViewDoubleClickedRowAtIndex(0);
    // The number is the start time, 0 for an episode never begun.
    EXPECT_EQ(services->calls.last(), QStringLiteral("play A2 0"));

    // The caller owns the data that mimeData() returns.
    std::unique_ptr<QMimeData> data(
        controller->episodesArrayController()->mimeData({controller->episodesArrayController()->index(0)}));
    const auto items = BREpisodeDragItem::readItems(data.get(), context());
    ASSERT_EQ(items.size(), 1);
    // The dragged item remembers the feed it was taken from as its container.
    EXPECT_EQ(items.first().containerObjectID(), a->objectID());

    // The table carries the Edit menu's Delete while it has the focus.
    CommandTarget* responder = CommandRouter::responderOf(table);
    ASSERT_NE(responder, nullptr);
    EXPECT_TRUE(responder->respondsToAction(QStringLiteral("delete:")));
    responder->performAction(QStringLiteral("delete:"), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(FeedEpisodesListTest, RowStateAndLayout) {
    // This episode has no feed and is never saved, as the functions tested here look only at its
    // values.
    auto* e = static_cast<CDEpisode*>(context()->insert<CDEpisode>(QStringLiteral("Episode")));
    // Played episodes have no marker, even at position 30. Unplayed ones show the full marker at
    // position 0 and the half one from 1 on; a highlighted row uses the variant ending in H.
    struct Case {
        bool consumed;
        int position;
        bool highlighted;
        QString marker;
    } cases[] = {
        {false, 0, false, "ConsumeFull"},
        {false, 1, false, "ConsumeHalf"},
        {false, 1, true, "ConsumeHalfH"},
        {false, 0, true, "ConsumeFullH"},
        {true, 30, false, ""},
        {true, 0, true, ""},
    };
    for (const Case& c : cases) {
        e->setConsumed(c.consumed);
        e->setPosition(c.position);
        EXPECT_EQ(BREpisodeTableCellView::consumeIndicatorImage(e, c.highlighted), c.marker);
    }
    e->setConsumed(true);
    EXPECT_EQ(BREpisodeTableCellView::titleColor(e, false), QColor::fromRgbF(0.5, 0.5, 0.5, 1.0));
    // Highlighting wins over the grey of a played episode.
    EXPECT_EQ(BREpisodeTableCellView::titleColor(e, true), QColor(Qt::white));

    // Worked for a cell 300 wide: the first layout keeps 10 on both sides, so the subtitle gets
    // 300 - 10 - 10 = 280. The second starts at 82 and keeps 25 free on the right, which leaves
    // 193 for title and subtitle alike.
    const auto plain = BREpisodeTableCellView::layout(300, false, false, false, true);
    const auto downloading = BREpisodeTableCellView::layout(300, true, true, true, false);
    EXPECT_EQ(plain.left, 10);
    EXPECT_EQ(plain.subtitleWidth, 280);
    EXPECT_EQ(plain.pubdateX, 25);
    EXPECT_EQ(downloading.left, 82);
    EXPECT_EQ(downloading.subtitleWidth, 300 - 82 - 25);
    EXPECT_EQ(downloading.titleWidth, 300 - 82 - 25);
}

} // namespace
