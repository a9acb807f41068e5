/*
 * Opens the main window on a test player engine and checks its title bar, panes, video mode, full
 * screen and stored settings from the outside. Tests resize the window, click, or drive a fake
 * playback source whose signals make the controller swap the panes for the video and back; a
 * recording delegate keeps the order of the calls it gets. The user defaults carry the chosen
 * source and the pane sizes, so tests set them before a window opens or read them afterwards.
 * Changes that arrive through the event loop are waited for before they are checked.
 */
#include "BRWindowController.h"
#include "BRFeedEpisodesViewController.h"
#include "BRListedEpisodesViewController.h"
#include "BRMainSplitView.h"
#include "BRMainWindow.h"
#include "BRPlayerContentViewController.h"
#include "BRPlaylistsViewController.h"
#include "BRShadowTextFieldCell.h"
#include "BRShowNotesViewController.h"
#include "BRSourceListDropTargetView.h"
#include "BRToolbar.h"
#include "BRWindowContentView.h"
#include "BRWindowControllerDelegate.h"
#include "BRWindowFilterState.h"
#include "BRWindowImageView.h"
#include "BRWindowLayout.h"
#include "BRWindowPlaybackSource.h"
#include "BRWindowPlayerView.h"
#include "BRWindowPlayerViewController.h"
#include "BRWindowPlayerViewModel.h"
#include "BRWindowToolbar.h"
#include "BRWindowView.h"
#include "HVToolbarView.h"
#include "MainWindowSettings.h"
#include "TempHome.h"
#include "WindowTestPlayback.h"

#include "UserDefaults.h"
#include "Wait.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {
// The state is in public fields that a test may change directly. A change reaches listeners only
// when a signal is emitted as well, which pause() and play() do and a plain assignment does not.
class FakePlayback : public BRWindowPlaybackSource {
public:
    bool ready = false;
    bool paused = true;
    bool movingVideo = false;
    int pauses = 0;
    // This widget is a member, not a heap object, yet the window takes it as a child while video
    // shows. Tests that show video hide it before the controller goes, so that no parent widget is
    // left to delete it.
    QWidget view;

    bool isReady() const override { return ready; }
    bool isPaused() const override { return paused; }
    bool hasMovingVideo() const override { return movingVideo; }
    QWidget* playerView() override { return &view; }
    // Counts every call, also when already paused, so a test can tell a pause request from a mere
    // change of state.
    void pause() override {
        ++pauses;
        paused = true;
        Q_EMIT pausedChanged();
    }
    // Both fields are set before readyChanged, so a listener that reads them there sees the new
    // values. From a fresh object, play(true) first reports ready with paused still true, then
    // reports paused as false.
    void play(bool video) {
        ready = true;
        movingVideo = video;
        Q_EMIT readyChanged();
        paused = false;
        Q_EMIT pausedChanged();
    }
};

// Adds one word per call, so comparing the list checks both the order of the calls and that no
// other recorded call came between them.
class RecordingDelegate : public BRWindowControllerDelegate {
public:
    QStringList calls;
    void windowControllerDidEnterFullscreen(BRWindowController*) override {
        calls << QStringLiteral("didEnterFullscreen");
    }
    void windowControllerWillExitFullscreen(BRWindowController*) override {
        calls << QStringLiteral("willExitFullscreen");
    }
    void showPlayer() override { calls << QStringLiteral("showPlayer"); }
    void windowControllerDidSwitchToVideoMode(BRWindowController*, bool video) override {
        calls << (video ? QStringLiteral("video") : QStringLiteral("panes"));
    }
};

class MainWindow : public ::testing::Test {
protected:
    // Playback and engine are handed over before window() is first asked for. The controller gets
    // a bare pointer to the playback source, so tests declare that object before the controller
    // and it is destroyed after it.
    std::unique_ptr<BRWindowController> openWindow(int width = 1200, int height = 700,
                                                   BRWindowPlaybackSource* playback = nullptr) {
        auto controller = std::make_unique<BRWindowController>();
        controller->setPlaybackSource(playback);
        controller->setPlayerEngine(player.engine, player.session);
        BRMainWindow* window = controller->window();
        window->resize(width, height);
        window->show();
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return controller;
    }

    TempHome home;
    WindowTestPlayback player;
};
} // namespace

TEST_F(MainWindow, OpensWithItsTitleBarAndThreePanes) {
    // Chosen before the window opens, since the checks on the visible panes and on the focus
    // depend on the starting source.
    UserDefaults::standardUserDefaults().setBool(MainWindowSettings::kSubscriptionsSelectedKey, true);
    auto controller = openWindow();
    BRMainWindow* window = controller->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Brimlet"));
    EXPECT_FALSE(controller->isInitializing());

    // Title bar: selector bar at 75 and 500 wide, toolbar 10 points from the right edge.
    EXPECT_EQ(controller->chrome()->windowSelectorBar()->geometry(), QRect(75, 0, 500, 35));
    QWidget* toolbar = controller->windowToolbar()->view();
    // QRect::right() is the last column inside the rectangle, hence the + 1. In a title bar 1200
    // wide the toolbar must end at 1190.
    EXPECT_EQ(toolbar->geometry().right() + 1, controller->chrome()->titleBarView()->width() - 10);
    EXPECT_EQ(toolbar->height(), 35);
    // The selector buttons follow each other 5 points apart.
    EXPECT_EQ(controller->chrome()->playlistsButton()->x(),
              controller->chrome()->subscriptionsButton()->geometry().right() + 1 + 5);
    EXPECT_EQ(controller->chrome()->windowButtonSeparator()->x(),
              controller->chrome()->playlistsButton()->geometry().right() + 1 + 5);
    EXPECT_TRUE(controller->filterButtonHidden());

    // Panes fill the split view; the subscriptions pane and its table have the focus.
    const auto frames = controller->panes()->splitView()->frames();
    // No + 1 here: the right() of these frames is the edge itself, not the last column inside.
    EXPECT_EQ(frames[2].right(), controller->panes()->splitView()->width());
    EXPECT_GE(frames[2].width(), 300);
    EXPECT_TRUE(controller->sourcesViewController()->view()->isVisible());
    EXPECT_TRUE(controller->episodesViewController()->view()->isVisible());
    EXPECT_TRUE(controller->showNotesViewController()->view()->isVisible());
    // The first condition guards the second: view() is not called on a controller whose view has
    // not been loaded.
    EXPECT_FALSE(controller->playlistsViewController()->isViewLoaded() &&
                 controller->playlistsViewController()->view()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), controller->sourcesViewController()->tableView());

    // The player has its full width at this size; it sits centred where that leaves room for the
    // filter button left of it.
    QWidget* player = controller->playerViewController()->view();
    EXPECT_FALSE(controller->playerViewController()->showsMinimal());
    window->resize(1400, 700);
    // At 1400 wide the space left of the player is half of what the player leaves over, rounded
    // down to a whole pixel.
    EXPECT_EQ(player->x(), (window->width() - player->width()) / 2);
    window->resize(1200, 700);

    // The window never gets narrower than the selector bar's x plus 540 plus the toolbar.
    EXPECT_EQ(window->minimumWidth(), 75 + 540 + toolbar->width());
    // A width of 500 is below 75 + 540 = 615 even before the toolbar is added, so it is raised to
    // the minimum; the height of 600 passes through unchanged.
    EXPECT_EQ(controller->chrome()->windowWillResize(QSize(500, 600)),
              QSize(75 + 540 + toolbar->width(), 600));
}

// Choosing a filter set never moves the player, and the filter button shows every set's name
// whole, from the window's smallest width up.
TEST_F(MainWindow, TheFilterButtonNeverShiftsThePlayer) {
    // Taken from the layout rule instead of a fixed number, so the narrowest case follows the
    // toolbar's width when that changes.
    const int smallest =
        int(BRWindowLayout::minimumWindowWidth(BRWindowLayout::kSelectorBarX, BRWindowToolbar::kWidth));
    for (const int width : {smallest, 1024, 1600}) {
        SCOPED_TRACE(width);
        auto controller = openWindow(width);
        ASSERT_EQ(controller->window()->width(), width);
        QWidget* player = controller->playerViewController()->view();
        // Taken before a filter set is chosen. Each set is compared with this one position, so
        // small shifts cannot add up unnoticed from set to set.
        const QPoint before = player->pos();
        for (const char* set : {"unplayed", "downloaded", "faved", "last_played", "most_recent"}) {
            SCOPED_TRACE(set);
            controller->setFilterSetName(QString::fromLatin1(set));
            QToolButton* filter = controller->chrome()->filterButton();
            ASSERT_FALSE(controller->filterButtonHidden());
            EXPECT_EQ(player->pos(), before);
            EXPECT_EQ(filter->text(),
                      BRWindowFilterState::localizedTitleForSetName(QString::fromLatin1(set)));
            // A button narrower than its size hint would cut off the name, even though text()
            // still returns it whole.
            EXPECT_GE(filter->width(), filter->sizeHint().width());
            // The button and the player may have different parents, so the player's left edge goes
            // through global coordinates into those of the button's parent.
            const int playerLeft =
                filter->parentWidget()->mapFromGlobal(player->mapToGlobal(QPoint(0, 0))).x();
            // With the player's left edge at 400 the button's last column may be at most 390,
            // which leaves columns 391 to 399 free between them.
            EXPECT_LE(filter->geometry().right(), playerLeft - 10);
        }
        // An empty name clears the filter set, and the player must not move on the way back
        // either.
        controller->setFilterSetName(QString());
        EXPECT_EQ(player->pos(), before);
    }
}

TEST_F(MainWindow, TheTitleBarHoldsThePlayerMinimalWhenNarrow) {
    auto controller = openWindow(1200);
    // The player's place holds the player over the window's engine and session.
    BRWindowPlayerView* player = controller->playerViewController()->view();
    EXPECT_EQ(player->parentWidget(), controller->chrome()->titleBarView());
    // The local variable player hides the fixture's member of that name, so the member is reached
    // through this.
    EXPECT_EQ(player->viewModel()->playbackManager(), this->player.engine);
    EXPECT_EQ(player->viewModel()->audioSession(), this->player.session);
    // 520 is the limit between the two forms: the full player is shown with at least that much
    // free width, the minimal one with less.
    EXPECT_GE(controller->chrome()->freePlayerWidth(), 520);
    EXPECT_FALSE(player->showsMinimal());
    EXPECT_EQ(player->width(), BRWindowPlayerView::kFullWidth);

    controller->window()->resize(900, 700);
    // The player changes its form through the event loop, so the new state is waited for before
    // the widths are compared.
    EXPECT_TRUE(waitUntil([&] { return player->showsMinimal(); }));
    EXPECT_LT(controller->chrome()->freePlayerWidth(), 520);
    EXPECT_TRUE(controller->playerViewController()->showsMinimal());
    EXPECT_TRUE(player->showsMinimal());
    EXPECT_EQ(player->width(), BRWindowPlayerView::kMinimalWidth);

    // Wide again: the full player comes back, centred.
    controller->window()->resize(1300, 700);
    EXPECT_TRUE(waitUntil([&] { return !player->showsMinimal(); }));
    EXPECT_FALSE(player->showsMinimal());
    EXPECT_EQ(player->width(), BRWindowPlayerView::kFullWidth);
    EXPECT_EQ(player->x(), (controller->window()->width() - player->width()) / 2);
    // Showing the downloads button takes more of the free width.
    controller->window()->resize(1200, 700);
    EXPECT_TRUE(waitUntil([&] { return controller->window()->width() == 1200; }));
    // The layout has to settle first. Otherwise the free width could still change because of the
    // resize, and the comparison below would not measure the downloads button alone.
    runPendingEvents();
    const double free = controller->chrome()->freePlayerWidth();
    controller->windowToolbar()->setDownloadButtonHidden(false);
    EXPECT_LT(controller->chrome()->freePlayerWidth(), free);
}

// A new window, at the size it first opens with, has room for the full player beside the
// downloads button: the player does not shrink while downloads run.
TEST_F(MainWindow, AtItsFirstSizeThePlayerStaysFullWhileDownloadsRun) {
    // openWindow() is not used because it sets a size of its own; this test needs the size the
    // controller gives a new window.
    auto controller = std::make_unique<BRWindowController>();
    controller->setPlayerEngine(player.engine, player.session);
    controller->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    controller->windowToolbar()->setDownloadButtonHidden(false);
    runPendingEvents();
    EXPECT_GE(controller->chrome()->freePlayerWidth(), 520);
    EXPECT_FALSE(controller->playerViewController()->showsMinimal());
    EXPECT_EQ(controller->playerViewController()->view()->width(), BRWindowPlayerView::kFullWidth);
}

// The inner block stands for the first launch: its controller is destroyed at the closing brace,
// before the settings are read again and a second window opens at the same size.
TEST_F(MainWindow, PaneSizesAreRememberedAcrossLaunches) {
    double sourceWidth = 0;
    double episodeWidth = 0;
    {
        auto controller = openWindow(1200, 700);
        BRMainSplitView* split = controller->panes()->splitView();
        split->setPosition(310, 0);
        split->setPosition(100, 0); // below the limit: stops at 200
        EXPECT_EQ(split->frames()[0].width(), 200);
        split->setPosition(290, 0);
        // Divider positions count from the left edge of the split view. With the first divider at
        // 290 and the second at 700, the middle pane is 700 - 290 = 410 wide.
        split->setPosition(700, 1);
        sourceWidth = split->frames()[0].width();
        episodeWidth = split->frames()[1].width();
        EXPECT_EQ(sourceWidth, 290);
        EXPECT_EQ(episodeWidth, 410);
        // Only the start of the stored text is compared: the origin and the width of 290. The
        // height depends on the rest of the layout and is left open.
        EXPECT_TRUE(UserDefaults::standardUserDefaults()
                        .stringForKey(MainWindowSettings::splitViewRectKey(0))
                        .startsWith(QStringLiteral("{{0, 0}, {290, ")));
    }
    UserDefaults::standardUserDefaults().reopen(); // the next launch reads the file
    auto controller = openWindow(1200, 700);
    const auto frames = controller->panes()->splitView()->frames();
    EXPECT_EQ(frames[0].width(), sourceWidth);
    EXPECT_EQ(frames[1].width(), episodeWidth);
    EXPECT_EQ(frames[2].right(), controller->panes()->splitView()->width());
}

TEST_F(MainWindow, SwitchingTheSourceReplacesBothPanesAndIsStored) {
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(MainWindowSettings::kSubscriptionsSelectedKey, true);
    auto controller = openWindow();
    controller->chrome()->playlistsButton()->click();
    EXPECT_TRUE(controller->showsPlaylists());
    EXPECT_FALSE(controller->showsSubscriptions());
    EXPECT_FALSE(defaults.boolForKey(MainWindowSettings::kSubscriptionsSelectedKey));
    EXPECT_TRUE(defaults.boolForKey(MainWindowSettings::kPlaylistsSelectedKey));
    EXPECT_TRUE(controller->playlistsViewController()->view()->isVisible());
    EXPECT_TRUE(controller->listedEpisodesViewController()->view()->isVisible());
    EXPECT_FALSE(controller->sourcesViewController()->view()->isVisible());
    EXPECT_EQ(controller->playlistsViewController()->view()->parentWidget(),
              controller->panes()->sourceListView());

    // Setting the source already shown writes nothing.
    defaults.removeObject(MainWindowSettings::kPlaylistsSelectedKey);
    controller->setShowsPlaylists(true);
    EXPECT_FALSE(defaults.hasUserValue(MainWindowSettings::kPlaylistsSelectedKey));
}

TEST_F(MainWindow, MovingVideoReplacesThePanesUntilItIsHidden) {
    FakePlayback playback;
    RecordingDelegate delegate;
    auto controller = openWindow(1200, 700, &playback);
    controller->setDelegate(&delegate);

    playback.play(false); // audio: the panes stay
    EXPECT_FALSE(controller->showingVideo());
    // Set by hand instead of through pause(), so the pause counter stays at 0 for the counts
    // further down.
    playback.paused = true;
    Q_EMIT playback.pausedChanged();

    playback.play(true);
    EXPECT_TRUE(controller->showingVideo());
    EXPECT_FALSE(controller->panes()->splitView()->isVisible());
    EXPECT_EQ(controller->video()->frameView()->geometry(), controller->panes()->splitView()->geometry());
    EXPECT_EQ(playback.view.parentWidget(), controller->video()->frameView());
    // The playback view is one pixel lower than the area it covers: 599 for a split view 600 high.
    EXPECT_EQ(playback.view.height(), controller->panes()->splitView()->height() - 1);

    // Pausing alone keeps the video; closing the window while it moves pauses it.
    playback.pause();
    EXPECT_TRUE(controller->showingVideo());
    playback.paused = false;
    controller->chrome()->windowWillClose();
    // The direct pause() call was the first, and closing the window adds the second.
    EXPECT_EQ(playback.pauses, 2);

    controller->hideVideo();
    // Hiding is delayed, so the video must still count as showing right after the call.
    EXPECT_TRUE(controller->showingVideo()); // a tenth of a second later
    QTRY_VERIFY(!controller->showingVideo());
    EXPECT_TRUE(controller->panes()->splitView()->isVisible());
    // The widget is handed back without a parent, so destroying the window does not take it along.
    EXPECT_EQ(playback.view.parentWidget(), nullptr);
    // The audio playback at the start left no entry: the delegate hears only of the switch to
    // video and the switch back.
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("video"), QStringLiteral("panes")}));

    // Closing during audio playback does not pause.
    playback.play(false);
    // The counter keeps its value from the steps above, so the check compares with this snapshot
    // and not with 0.
    const int pauses = playback.pauses;
    controller->chrome()->windowWillClose();
    EXPECT_EQ(playback.pauses, pauses);
}

TEST_F(MainWindow, FullScreenMovesTheSelectorBarAndThickensTheBorder) {
    RecordingDelegate delegate;
    auto controller = openWindow();
    controller->setDelegate(&delegate);
    controller->toggleFullScreen();
    // The window may enter or leave full screen some time after the call, so the state is polled
    // before positions are read.
    QTRY_VERIFY(controller->window()->isFullScreen());
    EXPECT_EQ(controller->chrome()->windowSelectorBar()->x(), 10);
    EXPECT_EQ(controller->chrome()->contentBorderThickness(), 32);
    controller->toggleFullScreen();
    QTRY_VERIFY(!controller->window()->isFullScreen());
    EXPECT_EQ(controller->chrome()->windowSelectorBar()->x(), 75);
    EXPECT_EQ(controller->chrome()->contentBorderThickness(), 10);
    // The toolbar must be 10 points from the right edge again, as when the window first opened; a
    // position kept from full screen would fail here.
    QWidget* toolbar = controller->windowToolbar()->view();
    EXPECT_EQ(toolbar->geometry().right() + 1, controller->chrome()->titleBarView()->width() - 10);
    EXPECT_EQ(delegate.calls,
              (QStringList{QStringLiteral("didEnterFullscreen"), QStringLiteral("willExitFullscreen")}));
}

// In full screen the content frame is 14 points taller than the view with video and 22 shorter
// without, on the view's bottom edge; showing or hiding the video applies the rule anew; outside
// full screen the frame is the view. The title bar and panes follow the frame, except that the
// title bar never leaves the window: its toolbar stays whole at the top edge.
TEST_F(MainWindow, InFullScreenTheContentFrameGrowsWithVideoAndShrinksWithout) {
    FakePlayback playback;
    auto controller = openWindow(1200, 700, &playback);
    BRWindowContentView* content = controller->chrome()->contentView();
    // Gives the frame a known size. Outside full screen no correction applies, so 700 in gives 700
    // out.
    content->setFrameSize(QSize(1200, 700));
    EXPECT_EQ(content->frameSize(), QSize(1200, 700));

    controller->toggleFullScreen();
    QTRY_VERIFY(controller->window()->isFullScreen());
    EXPECT_EQ(content->frameSize().height(), content->height() - 22);
    EXPECT_EQ(content->frameRect().bottom(), content->rect().bottom());
    // The frame keeps its bottom on the view's bottom edge, so being 22 shorter puts its top, and
    // the title bar with it, at 22.
    EXPECT_EQ(controller->chrome()->titleBarView()->y(), 22);
    content->setFrameSize(QSize(1200, 700));
    // The correction applies to each size passed in: 700 - 22 = 678 without video, and below, with
    // video, 700 + 14 = 714.
    EXPECT_EQ(content->frameSize(), QSize(1200, 678));

    playback.play(true); // the video shows: the rule applies again at the current size
    ASSERT_TRUE(controller->showingVideo());
    EXPECT_EQ(content->frameSize().height(), content->height() + 14);
    // A frame 14 taller than the view on the same bottom edge starts at -14. The title bar is held
    // at 0 instead, or its upper part would be cut off.
    EXPECT_EQ(controller->chrome()->titleBarView()->y(), 0);
    QWidget* toolbar = controller->windowToolbar()->view();
    EXPECT_EQ(toolbar->mapTo(content, QPoint(0, 0)).y(), 0);
    // The visible region equals the whole rectangle only if no part of the toolbar is clipped or
    // covered by another widget.
    EXPECT_EQ(toolbar->visibleRegion().boundingRect(), toolbar->rect());
    EXPECT_LT(controller->chrome()->titleBarView()->geometry().bottom(),
              controller->video()->frameView()->geometry().top());
    EXPECT_EQ(controller->video()->frameView()->geometry().bottom(), content->rect().bottom());
    content->setFrameSize(QSize(1200, 700));
    EXPECT_EQ(content->frameSize(), QSize(1200, 714));

    controller->hideVideo();
    QTRY_VERIFY(!controller->showingVideo());
    EXPECT_EQ(content->frameSize().height(), content->height() - 22);
    controller->toggleFullScreen();
    QTRY_VERIFY(!controller->window()->isFullScreen());
    content->setFrameSize(QSize(1200, 700));
    EXPECT_EQ(content->frameSize(), QSize(1200, 700));
    // The frame was last set to a fixed 1200 by 700, which need not be the view's size, so it gets
    // the view's own size before the rectangles are compared.
    content->setFrameSize(content->size());
    EXPECT_EQ(content->frameRect(), content->rect());
    EXPECT_EQ(controller->chrome()->titleBarView()->y(), 0);
}

// Escape that nothing in the window takes leaves full screen while video shows; without video
// full screen stays.
TEST_F(MainWindow, EscapeLeavesFullScreenWhileVideoShows) {
    FakePlayback playback;
    auto controller = openWindow(1200, 700, &playback);
    BRMainWindow* window = controller->window();
    // Without an active window there may be no focus widget, and the key press would not start
    // where a user's would.
    QApplication::setActiveWindow(window);
    controller->toggleFullScreen();
    QTRY_VERIFY(window->isFullScreen());
    auto pressEscape = [window] {
        QWidget* focus = QApplication::focusWidget();
        // The key goes to the focus widget if that is in this window, else to the window itself.
        // Starting at the focus widget tests that Escape travels up when no widget takes it.
        QTest::keyClick(focus && focus->window() == window ? focus : window, Qt::Key_Escape);
    };
    pressEscape();
    // A wrongly started exit from full screen gets the chance to happen here; without this the
    // check below could pass too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isFullScreen());

    playback.play(true);
    ASSERT_TRUE(controller->showingVideo());
    pressEscape();
    QTRY_VERIFY(!window->isFullScreen());
    EXPECT_TRUE(controller->showingVideo()); // the video goes on, in the window
    controller->hideVideo();                 // the view goes back to its owner
    QTRY_VERIFY(!controller->showingVideo());
}

// Needs no window or player, so it runs without the fixture.
TEST(WindowChrome, BottomBarDividersAndTextShadows) {
    BRToolbar bar;
    bar.resize(200, 23);
    // isVisible() is false for a child of a hidden parent, so the bar must be shown for the
    // divider checks to mean something.
    bar.show();
    EXPECT_FALSE(bar.leftSplitViewDivider()->isVisible());
    EXPECT_FALSE(bar.rightSplitViewDivider()->isVisible());
    bar.setRightDividerVisible(true);
    EXPECT_TRUE(bar.rightSplitViewDivider()->isVisible());
    bar.resize(320, 30);
    // The dividers are 5 wide and follow the bar's new size: 320 - 5 = 315 for the right one, and
    // both take the full height of 30.
    EXPECT_EQ(bar.rightSplitViewDivider()->geometry(), QRect(315, 0, 5, 30));
    EXPECT_EQ(bar.leftSplitViewDivider()->geometry(), QRect(0, 0, 5, 30));
    EXPECT_FALSE(bar.rightSplitViewDivider()->image().isNull());
    EXPECT_EQ(BRWindowImageView::opacity(false), 0.5);
    // The foundation's toolbar strip finds its pictures among the application's images.
    for (const char* name :
         {"Toolbar Background", "Toolbar Background Dimmed", "Toolbar Divider Left", "Toolbar Divider Right"})
        EXPECT_FALSE(HVToolbarView::namedImage(QString::fromLatin1(name)).isNull()) << name;

    // The shadow depends on the text colour: none for black, a dark one at 0.4 for white, a light
    // one at 0.8 for red.
    EXPECT_FALSE(BRShadowTextFieldCell::shadowColorFor(Qt::black).has_value());
    EXPECT_EQ(BRShadowTextFieldCell::shadowColorFor(Qt::white), QColor::fromRgbF(0, 0, 0, 0.4f));
    EXPECT_EQ(BRShadowTextFieldCell::shadowColorFor(Qt::red), QColor::fromRgbF(1, 1, 1, 0.8f));
    // Dividers take no room of their own, which is why the pane widths equal the differences
    // between the divider positions.
    EXPECT_EQ(BRMainSplitView::dividerThickness(), 0);
}

TEST_F(MainWindow, ZoomingWithAltHeldShowsThePlayerAndClosesTheWindow) {
    auto controller = openWindow();
    RecordingDelegate delegate;
    controller->setDelegate(&delegate);
    // The argument says whether Alt is held, and the result says whether the zoom goes ahead.
    // Without Alt it does, and neither the delegate nor the window is touched.
    EXPECT_TRUE(controller->chrome()->windowShouldZoom(false));
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_TRUE(controller->window()->isVisible());
    // With Alt the zoom is refused, and the player and the closing of the window take its place.
    EXPECT_FALSE(controller->chrome()->windowShouldZoom(true));
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("showPlayer")});
    EXPECT_FALSE(controller->window()->isVisible());
}
