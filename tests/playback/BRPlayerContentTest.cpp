/*
 * Checks the player's tabbed panel, from the pixel layout of its tab strip to the list it shows.
 * Choosing a tab, by click or by call, swaps the single list view in the content area and is
 * remembered in the user defaults, from which a later panel picks its opening tab. The tests
 * therefore depend on what the defaults hold when a panel is built.
 */
#include "BRPlayerBookmarksViewController.h"
#include "BRPlayerChaptersViewController.h"
#include "BRPlayerContentTabControl.h"
#include "BRPlayerContentTabItem.h"
#include "BRPlayerContentViewController.h"
#include "BRPlayerUpNextViewController.h"
#include "StorePlaybackFixture.h"
#include "UserDefaults.h"

#include <QAbstractButton>
#include <QTest>

namespace {

TEST(BRPlayerContentTabControlTest, ThreeSegmentsTheLastTakingWhatRoundingLeaves) {
    const struct {
        int width;
        QList<int> xs;
        QList<int> widths;
    } cases[] = {
        {100, {0, 33, 66}, {33, 33, 34}},
        {400, {0, 133, 266}, {133, 133, 134}},
        {101, {0, 34, 68}, {34, 34, 33}}, // round(101 / 3) = 34: the last gets the rest
    };
    // The first two tabs are width / 3 rounded, and the third takes the remainder: 100 gives 33,
    // 33 and 100 - 66 = 34, while 400 gives 133, 133 and 134. The widths add up to the strip, with
    // no gap or overlap.
    for (const auto& c : cases) {
        BRPlayerContentTabControl strip;
        QList<BRPlayerContentTabItem*> items;
        for (const char* id : {"chapters", "bookmarks", "upnext"})
            items << new BRPlayerContentTabItem(QString::fromLatin1(id), QString::fromLatin1(id), nullptr,
                                                &strip);
        strip.setItems(items);
        strip.resize(c.width, 25);
        strip.show();
        for (int i = 0; i < 3; ++i) {
            QAbstractButton* button = items[i]->button();
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->x(), c.xs[i]) << c.width << " tab " << i;
            EXPECT_EQ(button->width(), c.widths[i]) << c.width << " tab " << i;
            // The strip is 25 high, so the buttons leave one row of it uncovered.
            EXPECT_EQ(button->height(), 24);
        }
    }
}

using BRPlayerContentTest = StorePlaybackFixture;

// Counts only direct children that are widgets; the cast gives null for other objects, such as a
// layout.
int listViewsShown(BRPlayerContentViewController& panel) {
    int count = 0;
    for (QObject* child : panel.contentView()->children())
        count += qobject_cast<QWidget*>(child) ? 1 : 0;
    return count;
}

TEST_F(BRPlayerContentTest, OpensOnUpNextUntilATabIsChosenThenOnTheChosenTab) {
    {
        // Lives in its own scope so that it is gone before the next panel is built, which can then
        // learn the choice only from the defaults.
        BRPlayerContentViewController panel(engine, session);
        panel.view()->show();
        EXPECT_EQ(panel.selectedViewController(), panel.upNextViewController());
        // Up Next is shown as a fallback here, not as a choice, so no tab is marked as selected.
        for (BRPlayerContentTabItem* item : panel.items())
            EXPECT_EQ(item->state(), 0);
        QTest::mouseClick(panel.items().at(1)->button(), Qt::LeftButton);
        EXPECT_EQ(panel.selectedViewController(), panel.bookmarksViewController());
        EXPECT_EQ(
            UserDefaults::standardUserDefaults().stringForKey(BRPlayerContentViewController::kSelectedTabKey),
            QStringLiteral("bookmarks"));
        // Visits tabs 0, 1, 2, 0, 1; a list left behind by a switch would raise the count above
        // one.
        for (int i = 0; i < 5; ++i) {
            QTest::mouseClick(panel.items().at(i % 3)->button(), Qt::LeftButton);
            EXPECT_EQ(listViewsShown(panel), 1);
        }
        // Selecting by controller must mark the tab and store the choice just as a click does,
        // since the next panel opens on it.
        panel.selectTabItemWithViewController(panel.chaptersViewController());
        EXPECT_EQ(panel.items().at(0)->state(), 1);
        EXPECT_EQ(panel.items().at(2)->state(), 0);
    }
    BRPlayerContentViewController next(engine, session);
    next.view();
    EXPECT_EQ(next.selectedViewController(), next.chaptersViewController());
    EXPECT_EQ(next.items().at(0)->state(), 1);
}

TEST_F(BRPlayerContentTest, AnUnknownStoredTabLeavesTheContentEmpty) {
    // The fallback to Up Next applies when nothing is stored; an identifier that matches no tab
    // selects nothing instead.
    UserDefaults::standardUserDefaults().setObject(BRPlayerContentViewController::kSelectedTabKey,
                                                   QStringLiteral("gone"));
    BRPlayerContentViewController panel(engine, session);
    panel.view();
    EXPECT_EQ(listViewsShown(panel), 0);
    for (BRPlayerContentTabItem* item : panel.items())
        EXPECT_EQ(item->state(), 0);
}

TEST_F(BRPlayerContentTest, LaysOutTheStripOverTheContentAndPassesTheStyleOn) {
    BRPlayerContentViewController panel(engine, session);
    panel.view()->resize(400, 300);
    panel.layoutSubviews();
    EXPECT_EQ(panel.tabControl()->geometry(), QRect(0, 0, 400, 25));
    // The content starts below the 25 high strip and gets the rest: 300 - 25 = 275.
    EXPECT_EQ(panel.contentView()->geometry(), QRect(0, 25, 400, 275));
    panel.setHudStyle(true);
    EXPECT_TRUE(panel.tabControl()->hudStyle());
    EXPECT_TRUE(panel.chaptersViewController()->hudStyle());
    EXPECT_TRUE(panel.upNextViewController()->hudStyle());
    EXPECT_TRUE(panel.bookmarksViewController()->hudStyle());
    EXPECT_EQ(panel.items().at(0)->titleColour(), QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1));
    // With no height the content would come out at 0 - 25 = -25, so the previous layout has to
    // stand.
    panel.view()->resize(400, 0);
    panel.layoutSubviews(); // ignored
    EXPECT_EQ(panel.contentView()->geometry(), QRect(0, 25, 400, 275));
}

} // namespace
