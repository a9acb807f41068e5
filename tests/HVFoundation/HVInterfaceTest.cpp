/*
 * Exercises small desktop helpers through their visible results: transformed text, window
 * positions, row lists, divider geometry, rendered pixels and menu titles. The tests share no
 * state, since each builds its own widgets or values. Those that depend on visibility, row layout
 * or mouse delivery show the widget and wait for its exposure before they look. The label is
 * instead rendered into an image and judged by pixel colour, so it needs no window on screen.
 */
#include "BRPostUsernameTextFieldCell.h"
#include "HVTableView.h"
#include "HVToolbarTextFieldCell.h"
#include "HVToolbarView.h"
#include "HVValueTransformers.h"
#include "HVWindow.h"
#include "HVWindowController.h"
#include "HVWindowImageView.h"

#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QMouseEvent>
#include <QScreen>
#include <QStringListModel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

TEST(HVValueTransformers, TimecodesAndUppercase) {
    const HVTimecodeValueTransformer timecode;
    // Hours appear only from 3600 seconds on and do not roll over into days: 25 * 3600 + 61 gives
    // 25:01:01. Minutes get a leading zero only after an hour. Fractions are cut off, so 59.9
    // stays 0:59 instead of rounding to 1:00. Numeric text counts as a number and a null value as
    // zero.
    const std::pair<QVariant, const char*> cases[] = {
        {0, "0:00"},          {59, "0:59"},
        {3599, "59:59"},      {3600, "1:00:00"},
        {3661, "1:01:01"},    {25 * 3600 + 61, "25:01:01"},
        {59.9, "0:59"},       {QStringLiteral("61"), "1:01"},
        {QVariant(), "0:00"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(timecode.transformedValue(in).toString(), QString::fromLatin1(out)) << out;

    const HVUppercaseValueTransformer upper;
    EXPECT_EQ(upper.transformedValue(QStringLiteral("Activity")).toString(), QStringLiteral("ACTIVITY"));
    // Null must stay null, not turn into an empty string.
    EXPECT_TRUE(upper.transformedValue(QVariant()).isNull());
}

TEST(HVWindow, CenterInScreenLeavesAQuarterOfTheFreeHeightAbove) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->geometry();
    QWidget window;
    window.resize(area.width() / 2, area.height() / 2);
    HVWindowCenterInScreen(&window, screen);
    // The offset is added to the screen's own top left, which need not be 0, 0. On a screen 800
    // high the window is 400 high, so 400 are free and 100 lie above it.
    EXPECT_EQ(window.pos(), area.topLeft() + QPoint((area.width() - window.width()) / 2,
                                                    (area.height() - window.height()) / 4));
    // As large as the screen: at its origin. No screen: an empty area at 0, 0.
    window.resize(area.size());
    HVWindowCenterInScreen(&window, screen);
    EXPECT_EQ(window.pos(), area.topLeft());
    HVWindowCenterInScreen(&window, nullptr);
    // The window still has the screen's size, so the free space is negative: at 800 high, (0 -
    // 800) / 4 puts it at y = -200.
    EXPECT_EQ(window.pos(), QPoint(-area.width() / 2, -area.height() / 4));
}

TEST(HVTableView, CommandsApplyToTheClickedRowUnlessItIsSelectedOrOutside) {
    QStringListModel model(QStringList{"a", "b", "c", "d", "e", "f", "g", "h"});
    QListView list;
    list.setModel(&model);
    // Room for three rows plus the frame at top and bottom. Rows 0 to 2 are in view and the later
    // ones below it, which the checks for rows 5 to 7 rely on.
    list.resize(120, 3 * list.sizeHintForRow(0) + 2 * list.frameWidth());
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // Points are in viewport coordinates. For a row below the visible part the point lies outside
    // the viewport, though the row exists.
    const auto at = [&](int row) { return list.visualRect(model.index(row)).center(); };
    EXPECT_EQ(HVTableView::clickedRows(&list, at(1)), QList<int>{1});
    EXPECT_TRUE(HVTableView::clickedRows(&list, QPoint(-1, -1)).isEmpty());

    list.setSelectionMode(QAbstractItemView::MultiSelection);
    // Row 2 is selected before row 0, so the expected {0, 2} also shows that the result is in row
    // order, not in order of selection.
    list.selectionModel()->select(model.index(2), QItemSelectionModel::Select);
    list.selectionModel()->select(model.index(0), QItemSelectionModel::Select);
    EXPECT_EQ(HVTableView::clickedRows(&list, at(1)), QList<int>{1});      // not selected: that row
    EXPECT_EQ(HVTableView::clickedRows(&list, at(2)), (QList<int>{0, 2})); // selected: the selection
    EXPECT_EQ(HVTableView::clickedRows(&list, at(6)), (QList<int>{0, 2})); // scrolled out of sight
    EXPECT_EQ(HVTableView::clickedRows(&list, QPoint(-1, -1)), (QList<int>{0, 2}));

    // The effect goes to the first row that is visible at all.
    EXPECT_EQ(HVTableView::rowToPoof(&list, {7, 2, 5}), 2);
    // With no listed row in view the answer is -1, which callers must not use as a row.
    EXPECT_EQ(HVTableView::rowToPoof(&list, {6, 7}), -1);
}

TEST(HVToolbarView, DividersShowOnlyWhenAskedAndKeepToTheEdges) {
    HVToolbarView bar;
    bar.resize(200, 30);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // A child of a hidden parent is never visible, so this check means something only because the
    // bar is already on screen.
    EXPECT_FALSE(bar.leftSplitViewDivider()->isVisible());
    EXPECT_FALSE(bar.rightSplitViewDivider()->isVisible());
    bar.setRightDividerVisible(true);
    EXPECT_TRUE(bar.rightSplitViewDivider()->isVisible());
    EXPECT_FALSE(bar.leftSplitViewDivider()->isVisible());
    // Resizing after the bar is shown checks that the dividers follow: the right one moves to 320
    // - 5 = 315 and both take the new height. The left one is placed too, although it is hidden.
    bar.resize(320, 40);
    EXPECT_EQ(bar.rightSplitViewDivider()->geometry(), QRect(315, 0, 5, 40));
    EXPECT_EQ(bar.leftSplitViewDivider()->geometry(), QRect(0, 0, 5, 40));
    EXPECT_TRUE(bar.mouseDownCanMoveWindow());
    EXPECT_EQ(HVWindowImageView::opacity(false), 0.5);
    EXPECT_EQ(HVToolbarTextFieldCell::textColor(true), QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(HVToolbarTextFieldCell::textColor(false), QColor::fromRgbF(0.35f, 0.35f, 0.35f));
}

TEST(BRPostUsernameTextFieldCell, MidGreyTextWithAWhiteHighlightBelow) {
    BRPostUsernameTextFieldCell label;
    // Full block characters give solid areas of colour, so the lowest text row is easy to find.
    label.setText(QStringLiteral("\u2588\u2588\u2588"));
    // The spare height keeps the highlight below the text from being cut off.
    label.resize(label.sizeHint() + QSize(0, 4));
    // On blue the grey text and the half-white highlight tell apart by their blue.
    QImage picture(label.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::blue);
    // Leaving out the window background flag keeps the blue fill behind the text.
    label.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    int lowestText = -1, lowestHighlight = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            // Half white over blue gives about 128, 128, 255, while the grey text has about 128 in
            // blue as well. The tolerance of 2 absorbs rounding.
            if (qAbs(pixel.red() - 128) <= 2 && qAbs(pixel.blue() - 128) <= 2)
                lowestText = y;
            else if (qAbs(pixel.red() - 128) <= 2 && pixel.blue() == 255)
                lowestHighlight = y;
        }
    // Without text, lowestText + 1 would be 0 and a highlight in row 0 would pass the next check.
    ASSERT_GE(lowestText, 0);
    EXPECT_EQ(lowestHighlight, lowestText + 1);
}

// The Windows-menu entry lives from windowDidLoad until the controller goes; a title set after the
// window loaded adds none. A press on the background that the platform cannot turn into a window
// move (offscreen) reaches the window as before.
TEST(HVWindowController, TheWindowsMenuEntryLivesFromLoadingToTheControllersEnd) {
    struct Window : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent* event) override {
            ++presses;
            event->accept();
        }
    };
    Window window;
    // Held by pointer so that the controller can end while the window lives on.
    auto controller = std::make_unique<HVWindowController>();
    controller->setWindowTitleForWindowMenu(QStringLiteral("Player"));
    EXPECT_TRUE(HVWindowController::windowsMenuTitle(&window).isEmpty());
    controller->windowDidLoad(&window);
    EXPECT_EQ(controller->controlledWindow(), &window);
    EXPECT_EQ(HVWindowController::windowsMenuTitle(&window), QStringLiteral("Player"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(5, 5));
    // Exactly one: the press is neither swallowed nor delivered twice.
    EXPECT_EQ(window.presses, 1);
    controller.reset();
    EXPECT_TRUE(HVWindowController::windowsMenuTitle(&window).isEmpty());

    Window late;
    HVWindowController lateController;
    lateController.windowDidLoad(&late);
    lateController.setWindowTitleForWindowMenu(QStringLiteral("Too Late"));
    EXPECT_TRUE(HVWindowController::windowsMenuTitle(&late).isEmpty());
}
