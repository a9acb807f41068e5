/*
 * Tests the list of running activities from the manager that holds it to the pane that shows it.
 * The manager signals before and after each change; the controller answers by resizing the lower
 * pane of a split view and having its table show one row per activity. A cell follows its
 * activity's title and progress, with a spinner for negative progress and a pie otherwise. Pane
 * heights change through an animation, so tests wait for it to settle before they measure. Some
 * checks read rendered pixels or need a window that is really exposed.
 */
#include "BRActivityManager.h"
#include "BRActivityRowView.h"
#include "BRActivitySplitView.h"
#include "BRActivityTableCellView.h"
#include "BRActivityTableView.h"
#include "BRActivityViewController.h"
#include "BRSpinProgessView.h"
#include "OperationQueue.h"
#include "Wait.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace {

// A progress of -1 stands for work of unknown length and makes a cell show the spinner; the
// default of 0 shows the pie.
BRActivityPtr makeActivity(const QString& title, double progress = 0.0) {
    auto activity = std::make_shared<BRActivity>();
    activity->setTitle(title);
    activity->setProgress(progress);
    return activity;
}

// Renders without the window background, so whatever the widget does not paint keeps an alpha of
// 0. The pixel tests depend on this to tell empty from painted.
QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(BRActivityManager, AddAndRemoveAnnounceEveryChangeButIgnoreNone) {
    BRActivityManager manager;
    QSignalSpy before(&manager, &BRActivityManager::activitiesAboutToChange);
    QSignalSpy after(&manager, &BRActivityManager::activitiesChanged);

    // Null is ignored in both directions, without a signal.
    manager.addActivity(nullptr);
    manager.removeActivity(nullptr);
    EXPECT_TRUE(manager.activities().isEmpty());
    EXPECT_EQ(after.count(), 0);

    const BRActivityPtr refresh = makeActivity(QStringLiteral("Refreshing"));
    const BRActivityPtr sync = makeActivity(QStringLiteral("Syncing"));
    manager.addActivity(refresh);
    manager.addActivity(sync);
    // The manager does not look for duplicates, so the same activity takes two places in the list.
    manager.addActivity(refresh); // listed twice
    EXPECT_EQ(manager.activities(), (QList<BRActivityPtr>{refresh, sync, refresh}));
    EXPECT_EQ(before.count(), 3);
    EXPECT_EQ(after.count(), 3);

    // One removal takes every entry of the activity.
    manager.removeActivity(refresh);
    EXPECT_EQ(manager.activities(), (QList<BRActivityPtr>{sync}));

    // Removing one that is not listed changes nothing, yet observers still hear of it.
    manager.removeActivity(makeActivity(QStringLiteral("Elsewhere")));
    EXPECT_EQ(manager.activities(), (QList<BRActivityPtr>{sync}));
    // Three additions and two removals; the removal that took two entries counts once.
    EXPECT_EQ(before.count(), 5);
    EXPECT_EQ(after.count(), 5);
}

TEST(BRActivityManager, ListKeepsAnActivityAliveWhileListed) {
    BRActivityManager manager;
    // A weak pointer watches without owning, so it shows when the manager has let go of the last
    // reference.
    std::weak_ptr<BRActivity> watch;
    {
        const BRActivityPtr activity = makeActivity(QStringLiteral("Importing"));
        watch = activity;
        manager.addActivity(activity);
    }
    ASSERT_FALSE(watch.expired());
    // The pointer from lock() lives until the end of this statement, so on the next line the
    // activity can already be gone.
    manager.removeActivity(watch.lock());
    EXPECT_TRUE(watch.expired());
}

TEST(BRActivityManager, SharedManagerIsOneInstance) {
    EXPECT_EQ(BRActivityManager::sharedManager(), BRActivityManager::sharedManager());
    EXPECT_EQ(BRActivityManager::sharedManager()->concurrentActivityQueue()->maxConcurrentOperationCount(),
              3);
}

// Holds the first operation at one gate and the other three at another, so that exactly one slot
// can be freed at a chosen moment.
TEST(BRActivityManager, FourthOperationWaitsForOneOfTheFirstThree) {
    BRActivityManager manager;
    OperationQueue* queue = manager.concurrentActivityQueue();
    ASSERT_NE(queue, nullptr);
    std::atomic<int> started{0};
    Gate first, rest;
    // This relies on operations starting in the order they were added: if number 0 were the one
    // left waiting, opening its gate would free no slot.
    for (int i = 0; i < 4; ++i)
        queue->addOperation([&started, first, rest, i] {
            ++started;
            (i == 0 ? first : rest).pass();
        });
    ASSERT_TRUE(waitUntil([&] { return started.load() == 3; }));
    QThread::msleep(50); // a fourth thread, wrongly allowed, would have started by now
    EXPECT_EQ(started.load(), 3);
    // Lets operation 0 finish; only then may the fourth one start.
    first.open();
    ASSERT_TRUE(waitUntil([&] { return started.load() == 4; }));
    // Needed before the wait below, which would otherwise never return. The operations also use
    // the local counter by reference, so they have to end before the test does.
    rest.open();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue->operationCount(), 0);
}

TEST(BRSpinProgessView, RedrawsOnlyWhenTheProgressChanges) {
    BRSpinProgessView view;
    view.resize(16, 16);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Works off the paints caused by showing the window before the counter is installed.
    QCoreApplication::processEvents();

    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                ++paints;
            // Returning false passes the event on, so the view still paints as usual.
            return false;
        }
    } counter;
    view.installEventFilter(&counter);

    const auto paintsAfter = [&](double progress) {
        // Reset for each call, so the result counts only the paints caused by this one value.
        counter.paints = 0;
        view.setProgress(progress);
        QCoreApplication::processEvents();
        return counter.paints;
    };
    EXPECT_EQ(paintsAfter(0.0), 0); // the value it already has
    EXPECT_EQ(paintsAfter(0.5), 1);
    EXPECT_EQ(paintsAfter(0.5), 0);
    EXPECT_EQ(paintsAfter(std::nan("")), 1);
    // NaN is unequal even to itself, so a comparison with the stored value always finds a
    // difference.
    EXPECT_EQ(paintsAfter(std::nan("")), 1); // a NaN always counts as a change
}

TEST(BRSpinProgessView, DrawsAnEmptyCircleAHalfPieAndAFullPie) {
    BRSpinProgessView view;
    view.resize(100, 100);
    view.setStrokeColor(Qt::red);
    // With a transparent fill the unfilled part of the circle reads as alpha 0, apart from the red
    // outline and pie.
    view.setFillColor(Qt::transparent);

    // Renders anew for every pixel asked for, so it always shows the current progress.
    const auto pixel = [&](int x, int y) { return render(view).pixelColor(x, y); };
    // Never set: the outline only (line width 2 at this size).
    EXPECT_EQ(pixel(50, 50).alpha(), 0);
    EXPECT_EQ(pixel(2, 50), QColor(Qt::red));

    // Half: twelve to six, clockwise, so the right half.
    view.setProgress(0.5);
    // x = 70 lies right of the centre and x = 30 left of it, so the pair also catches a pie drawn
    // in the wrong direction.
    EXPECT_EQ(pixel(70, 50), QColor(Qt::red));
    EXPECT_EQ(pixel(30, 50).alpha(), 0);

    view.setProgress(1.0);
    EXPECT_EQ(pixel(30, 50), QColor(Qt::red));
    EXPECT_EQ(pixel(70, 70), QColor(Qt::red));
}

TEST(BRActivityTableCellView, ShowsTheSpinnerOrThePieAndFollowsTheActivity) {
    BRActivityRowView row;
    row.resize(200, 30);
    // The row owns the cell as its Qt parent until the cell is taken out further down.
    auto* cell = new BRActivityTableCellView(&row);
    cell->resize(200, 30);
    const BRActivityPtr activity = makeActivity(QStringLiteral("Refreshing"), -1.0);
    cell->setObjectValue(activity);
    row.show();

    EXPECT_FALSE(cell->shouldHideActivity());
    EXPECT_TRUE(cell->shouldHideProgress());
    EXPECT_TRUE(cell->activityIndicator()->isVisible());
    EXPECT_FALSE(cell->progressView()->isVisible());

    // Only the activity is changed; the cell has to switch from spinner to pie by itself.
    activity->setProgress(0.5);
    EXPECT_TRUE(cell->shouldHideActivity());
    EXPECT_FALSE(cell->shouldHideProgress());
    EXPECT_FALSE(cell->activityIndicator()->isVisible());
    EXPECT_TRUE(cell->progressView()->isVisible());
    EXPECT_DOUBLE_EQ(cell->progressView()->progress(), 0.5);
    EXPECT_EQ(cell->progressView()->strokeColor(), QColor(155, 160, 168));

    activity->setTitle(QStringLiteral("Syncing"));
    EXPECT_EQ(cell->textField()->text(), QStringLiteral("Syncing"));

    // Taken out of its row, the cell no longer follows the activity.
    cell->setParent(nullptr);
    activity->setProgress(0.75);
    // Still the earlier value, although the activity moved on to 0.75.
    EXPECT_DOUBLE_EQ(cell->progressView()->progress(), 0.5);
    // Without a parent nobody else deletes the cell.
    delete cell;
}

TEST(BRActivityRowView, IsFlatWhenInactiveAndLinedWhenActive) {
    QWidget window;
    window.resize(200, 60);
    auto* row = new BRActivityRowView(&window);
    row->setGeometry(0, 0, 200, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QImage image = render(*row);
    // A platform may activate the window on showing it; the flat look can then not be checked and
    // is passed over.
    if (!row->isActiveWindow()) {
        EXPECT_EQ(image.pixel(5, 5), BRActivityRowView::fillColor(true).rgb());
        // y = 29 is the last pixel line of a row 30 high. Having the same colour as the body means
        // that no line is drawn.
        EXPECT_EQ(image.pixel(5, 29), BRActivityRowView::fillColor(true).rgb());
    }
    QApplication::setActiveWindow(&window);
    if (!waitUntil([&] { return row->isActiveWindow(); }, 500))
        GTEST_SKIP() << "this platform does not activate windows";
    image = render(*row);
    EXPECT_EQ(image.pixel(5, 5), QColor(234, 238, 244).rgb());
    EXPECT_EQ(image.pixel(5, 29), BRActivityRowView::lineColor(false).rgb());
    // Makes sure that line and body differ, since otherwise the check of the bottom line would
    // prove nothing.
    EXPECT_NE(BRActivityRowView::lineColor(false), QColor(234, 238, 244));
}

namespace {

// A source pane over its activity pane, as the panes embed it.
struct ActivityPaneFixture : ::testing::Test {
    // The manager and the split view are declared before the controller that uses them, so they
    // are destroyed after it.
    BRActivityManager manager;
    BRActivitySplitView splitView;
    QWidget* list = new QWidget;
    BRActivityViewController controller{&manager};

    void SetUp() override {
        // Adding the list makes the split view its owner and puts it at index 0, which leaves
        // index 1 for the activity pane.
        splitView.addWidget(list);
        splitView.resize(200, 400);
        controller.setActivitySplitView(&splitView);
        // Called for its effect: the controller's view is obtained before the split view is shown.
        controller.view();
        splitView.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitView));
    }

    // Gives 0 if there is no second pane.
    int paneHeight() const { return splitView.sizes().value(1); }
    bool settled() {
        return waitUntil([&] { return !controller.splitViewAnimating(); });
    }
};

} // namespace

TEST_F(ActivityPaneFixture, GrowsByOneRowPerActivityAndClosesWithTheLast) {
    EXPECT_EQ(paneHeight(), 0);
    EXPECT_EQ(splitView.sizes().value(0), 400);
    EXPECT_FALSE(controller.activityViewShadowView()->isVisible());

    const BRActivityPtr first = makeActivity(QStringLiteral("Refreshing"));
    manager.addActivity(first);
    // The animation starts within the call that adds the activity, so waiting for it to end right
    // afterwards cannot return too early.
    EXPECT_TRUE(controller.splitViewAnimating());
    ASSERT_TRUE(settled());
    EXPECT_EQ(paneHeight(), 60);
    EXPECT_EQ(controller.activitesTableView()->numberOfRows(), 1);
    EXPECT_TRUE(controller.activityViewShadowView()->isVisible());

    const BRActivityPtr second = makeActivity(QStringLiteral("Syncing"), -1);
    const BRActivityPtr third = makeActivity(QStringLiteral("Downloading"), 0.3);
    manager.addActivity(second);
    manager.addActivity(third);
    ASSERT_TRUE(settled());
    // Each row is 30 high and the pane needs another 30: one activity gives 60 and three give 120,
    // leaving 280 of the 400 for the list.
    EXPECT_EQ(paneHeight(), 120);
    EXPECT_EQ(splitView.sizes().value(0), 280);
    EXPECT_EQ(controller.activitesTableView()->cellAtRow(2)->objectValue(), third);

    // The removals follow each other without a pause, so later ones arrive while the pane may
    // still be moving.
    manager.removeActivity(first);
    manager.removeActivity(second);
    manager.removeActivity(third);
    ASSERT_TRUE(settled());
    EXPECT_EQ(paneHeight(), 0);
    EXPECT_FALSE(controller.activityViewShadowView()->isVisible());
}

TEST_F(ActivityPaneFixture, KeepsItsHeightWhenResizedAndCannotBeDragged) {
    manager.addActivity(makeActivity(QStringLiteral("Refreshing")));
    ASSERT_TRUE(settled());
    splitView.resize(200, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(paneHeight(), 60);
    // The list takes all of the added height: 600 - 60 = 540. The same number is what a proposed
    // position snaps to below.
    EXPECT_EQ(splitView.sizes().value(0), 540);

    // No dragging area, and any proposed position snaps back.
    EXPECT_EQ(splitView.handleWidth(), 0);
    EXPECT_FALSE(splitView.handle(1)->isEnabled());
    EXPECT_EQ(controller.constrainSplitPosition(&splitView, 100), 540);
}

TEST_F(ActivityPaneFixture, RowsTakeNeitherSelectionNorFocus) {
    manager.addActivity(makeActivity(QStringLiteral("Refreshing")));
    ASSERT_TRUE(settled());
    EXPECT_EQ(controller.activitesTableView()->focusPolicy(), Qt::NoFocus);
    BRActivityTableCellView* cell = controller.activitesTableView()->cellAtRow(0);
    ASSERT_NE(cell, nullptr);
    // Sends a real click, because the focus policy of the table says nothing about the row and
    // cell inside it.
    QTest::mouseClick(cell, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(controller.localizedHeader(), QStringLiteral("ACTIVITY"));
}

// Many files opened at once list an activity each. The table never scrolls, so it makes rows for
// what fits its height and no more: a further activity below them makes no widget, and the
// oldest one ending moves the others up.
TEST_F(ActivityPaneFixture, AnActivityBelowTheVisibleRowsMakesNoWidget) {
    QList<BRActivityPtr> activities;
    // Titles are numbered by the size of the list, so a second call continues where the first one
    // stopped.
    auto addMore = [&](int count) {
        for (int i = 0; i < count; ++i) {
            activities.append(makeActivity(QStringLiteral("Importing %1…").arg(activities.size())));
            manager.addActivity(activities.last());
        }
    };
    addMore(1000);
    ASSERT_TRUE(settled());
    BRActivityTableView* table = controller.activitesTableView();
    // Rounds up, so a row that is only partly visible at the bottom counts as fitting.
    const int fitting =
        (table->height() + BRActivityTableView::kRowHeight - 1) / BRActivityTableView::kRowHeight;
    ASSERT_GT(fitting, 2);
    EXPECT_EQ(table->numberOfRows(), 1000);
    EXPECT_LE(table->findChildren<BRActivityRowView*>().size(), fitting);
    ASSERT_NE(table->cellAtRow(fitting - 1), nullptr);
    EXPECT_EQ(table->cellAtRow(fitting - 1)->objectValue(), activities[fitting - 1]);
    // A row without a widget has no cell, though the table still counts it among its rows.
    EXPECT_EQ(table->cellAtRow(999), nullptr);

    // Counts the widgets of the whole application, so one created anywhere for the 500 further
    // activities would be noticed.
    const qsizetype widgets = QApplication::allWidgets().size();
    addMore(500);
    ASSERT_TRUE(settled());
    EXPECT_EQ(QApplication::allWidgets().size(), widgets);
    EXPECT_EQ(table->numberOfRows(), 1500);

    manager.removeActivity(activities[0]);
    EXPECT_EQ(table->cellAtRow(0)->objectValue(), activities[1]);
    // The list moved up by one, so the last visible row now shows the activity that was just below
    // the edge. The rows are right at once, without waiting for the animation.
    EXPECT_EQ(table->cellAtRow(fitting - 1)->objectValue(), activities[fitting]);
    EXPECT_EQ(manager.activities().size(), 1499);
}

// A title wider than the pane ends in an ellipsis and is whole in the tooltip; a wider pane shows
// it whole again.
TEST(BRActivityTableCellView, ALongTitleEndsInAnEllipsis) {
    BRActivityRowView row;
    row.resize(200, 30);
    auto* cell = new BRActivityTableCellView(&row);
    row.show(); // resizes reach a shown cell at once
    cell->resize(200, 30);
    const QString title = QStringLiteral("Reloading… A Podcast With A Title Far Too Long For The Pane");
    cell->setObjectValue(makeActivity(title, -1.0));
    // The title has an ellipsis of its own after its first word, so only one at the very end shows
    // that it was shortened.
    EXPECT_TRUE(cell->textField()->text().endsWith(QChar(0x2026)));
    EXPECT_LE(cell->textField()->fontMetrics().horizontalAdvance(cell->textField()->text()),
              cell->textField()->width());
    EXPECT_EQ(cell->textField()->toolTip(), title);
    cell->resize(2000, 30);
    EXPECT_EQ(cell->textField()->text(), title);
    // The tooltip is cleared again once the whole title fits.
    EXPECT_TRUE(cell->textField()->toolTip().isEmpty());
}
