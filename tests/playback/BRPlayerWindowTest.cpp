// The separate player window: its layout and resize rules, the frames kept per window name and
// fitted to the screens, the full-screen fade, episode drags and closing.
#include "BRPlayerBookmarksViewController.h"
#include "BRPlayerContentViewController.h"
#include "BRPlayerWindowController.h"
#include "BRPlayerWindowViews.h"
#include "BRWindowPlayerViewModel.h"
#include "HVWindow.h"
#include "HVWindowController.h"
#include "NotificationCenter.h"
#include "PlaybackNotifications.h"
#include "StorePlaybackFixture.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Engine and session come from the base fixture, so two controllers made in one test share
// playback and the stored defaults, but each has its own window.
class BRPlayerWindowTest : public StorePlaybackFixture {
protected:
    // The controller arrives as a raw pointer and the unique_ptr takes ownership, so it is
    // destroyed when the test lets go of it. The name becomes the prefix of its keys in the
    // defaults, such as MiniPlayer_PlayerWindowMode.
    std::unique_ptr<BRPlayerWindowController> make(const QString& name = QStringLiteral("MiniPlayer")) {
        return std::unique_ptr<BRPlayerWindowController>(
            BRPlayerWindowController::windowControllerWithName(name, engine, session));
    }
    UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
};

// Follows one window through opening, a user resize, hiding and showing. The strip is 60 high and
// a panel opened for the first time adds 200 below it.
TEST_F(BRPlayerWindowTest, FirstLaunchGivesAStripAndThePanelOpensDownwardsAndComesBackAtItsHeight) {
    auto player = make();
    player->show();
    BRPlayerWindow* window = player->window();
    EXPECT_EQ(window->height(), BRPlayerWindowController::kStripHeight);
    EXPECT_EQ(player->windowMode(), 0);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NEAR(window->geometry().center().x(), available.center().x(), 2);

    // Taken before the panel opens, because the window must grow at its bottom edge: y stays while
    // the height goes from 60 to 260.
    const int top = window->y();
    player->toggleContents();
    EXPECT_EQ(player->windowMode(), 1);
    EXPECT_EQ(window->height(), 260);
    EXPECT_EQ(window->y(), top);
    EXPECT_FALSE(player->contentView()->isHidden());
    // The panel starts right under the strip, at y 60, spans the full width and takes the
    // remaining 200.
    EXPECT_EQ(player->contentView()->geometry(), QRect(0, 60, window->width(), 200));

    // The user makes it 500 × 400; hiding and showing the panel brings 400 back.
    window->resize(500, 400);
    // The strip keeps its 60, so the panel gets everything else: 400 - 60 = 340.
    EXPECT_EQ(player->contentView()->height(), 340);
    player->toggleContents();
    EXPECT_EQ(window->height(), 60);
    EXPECT_TRUE(player->contentView()->isHidden());
    player->toggleContents();
    // The panel's own height of 340 outlived the hiding, and 60 + 340 gives 400 again. The width
    // of 500 was never touched by the toggles.
    EXPECT_EQ(window->size(), QSize(500, 400));
    // The width stays within 300 and 1000, the height within 160 and 1000 with the panel.
    window->resize(100, 100);
    // Both sides are raised to their minimum separately. The 160 is the strip's 60 plus at least
    // 100 of panel.
    EXPECT_EQ(window->size(), QSize(300, 160));
}

// One controller saves, a second one of the same name restores, and a third with another name
// shows that the keys are not mixed up.
TEST_F(BRPlayerWindowTest, FramesAreKeptPerWindowNameAndComeBack) {
    {
        // The scope closes and destroys the first controller before the defaults are read, so
        // whatever the second one restores can only come from what was saved.
        auto player = make();
        player->show();
        player->toggleContents();
        player->window()->setGeometry(40, 50, 420, 300);
        player->close();
    }
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("MiniPlayer_PlayerWindowMode")), 1);
    // A frame is stored as text in the order {{x, y}, {width, height}}, in whole numbers here.
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("MiniPlayer_PlayerWindowFrame")),
              QStringLiteral("{{40, 50}, {420, 300}}"));
    // The panel's frame is saved apart from the window's, with its origin at 0, 0 and the strip
    // taken off the height: 300 - 60 = 240.
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("MiniPlayer_PlayerWindowContentFrame")),
              QStringLiteral("{{0, 0}, {420, 240}}"));
    EXPECT_TRUE(defaults().stringForKey(QStringLiteral("VideoHudPlayer_PlayerWindowFrame")).isEmpty());

    auto again = make();
    again->show();
    EXPECT_EQ(again->window()->geometry(), QRect(40, 50, 420, 300));
    EXPECT_EQ(again->windowMode(), 1);
    // Nothing is stored under this name, so the window starts as a bare strip even though
    // MiniPlayer has just come back with its panel open.
    auto hud = make(QStringLiteral("VideoHudPlayer"));
    hud->show();
    EXPECT_EQ(hud->windowMode(), 0);
    EXPECT_EQ(hud->window()->height(), 60);
}

// The rejected texts include one without numbers, a width of 0, a negative height, a coordinate
// far beyond the range of int and a size with one number missing. Both the parser and a window
// started from the text are checked.
TEST_F(BRPlayerWindowTest, ASavedFrameThatCannotBeReadOrHasNoSizeCountsAsMissing) {
    for (const char* text : {"garbage", "{{10, 10}, {0, 60}}", "{{10, 10}, {300, -5}}",
                             "{{1e300, 0}, {300, 60}}", "{{10, 10}, {300}}", ""}) {
        EXPECT_FALSE(BRPlayerWindowController::rectFromString(QString::fromLatin1(text)).has_value()) << text;
        defaults().setString(QStringLiteral("MiniPlayer_PlayerWindowFrame"), QString::fromLatin1(text));
        // A mode with the panel open is stored beside the unreadable frame. The window must drop
        // it too, which is why windowMode is expected to be 0 below.
        defaults().setInteger(QStringLiteral("MiniPlayer_PlayerWindowMode"), 1);
        auto player = make();
        player->show();
        // Centred, 60 high, panel off: as on a first launch.
        EXPECT_EQ(player->window()->height(), 60) << text;
        EXPECT_EQ(player->windowMode(), 0) << text;
        // The exact width is left open, but the 0 in the second text must not reach the window.
        EXPECT_GT(player->window()->width(), 0);
    }
    // A negative origin is accepted, since a screen may lie left of or above the primary one; only
    // the size has to be positive. The fraction is lost: 30.4 becomes 30.
    EXPECT_EQ(BRPlayerWindowController::rectFromString(QStringLiteral("{{-20, 30.4}, {300, 60}}")),
              std::optional<QRect>(QRect(-20, 30, 300, 60)));
}

TEST_F(BRPlayerWindowTest, AFrameOnNoScreenIsMovedOntoTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Ten pixels inside the free area, so the frame has to come back exactly as it was passed in.
    const QRect inside(available.x() + 10, available.y() + 10, 300, 60);
    EXPECT_EQ(BRPlayerWindowController::fittedFrame(inside), inside);
    // On no screen at all: centred across the primary screen, a quarter of the free height down.
    const QRect lost(available.right() + 5000, 40, 300, 100);
    // The size is kept and only the position changes. On a free area of 1920 by 1000 starting at
    // 0, 0, x would be (1920 - 300) / 2 = 810 and y would be (1000 - 100) * 0.25 = 225.
    const QRect fitted = BRPlayerWindowController::fittedFrame(lost);
    EXPECT_EQ(fitted.size(), lost.size());
    EXPECT_EQ(fitted.x(), available.x() + (available.width() - 300) / 2);
    EXPECT_EQ(fitted.y(), available.y() + int((available.height() - 100) * 0.25));
}

TEST_F(BRPlayerWindowTest, TheFullScreenControlsFadeAfterFiveSecondsAndComeBackOnAMouseMove) {
    auto player = make(QStringLiteral("VideoHudPlayer"));
    // Declared after the player, so it is destroyed before the controller that was handed a
    // pointer to it. The close at the end of the test comes before either goes out of scope.
    QPushButton closeButton;
    player->setVideoCloseButton(&closeButton);
    player->setPlayerAlwaysInFront(true);
    player->setFullscreenMode(true);
    player->show();
    // Moved away from the pointer, which does not rest over it.
    player->window()->move(QGuiApplication::primaryScreen()->availableGeometry().bottomRight() -
                           QPoint(400, 100));
    player->window()->mouseMoved();
    // The pointer is kept so that the last check can tell a restarted timer from a newly created
    // one.
    QTimer* timer = player->fullscreenHideTimer();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);
    EXPECT_TRUE(player->controllerVisible());

    // One millisecond replaces the five seconds so that the test need not sit through them. Hiding
    // happens once the event loop runs, hence the wait instead of a direct check.
    timer->setInterval(1);
    timer->start();
    ASSERT_TRUE(waitUntil([&] { return player->isHiddenForFullscreen(); }));
    // A mouse movement shows it again and restarts the one timer.
    timer->setInterval(5000);
    // The interval is back at five seconds before this move; with 1 ms still set, the timer could
    // run out again before the checks that follow.
    player->window()->mouseMoved();
    EXPECT_FALSE(player->isHiddenForFullscreen());
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(player->fullscreenHideTimer(), timer);

    // Closing stops the fade and gives the video close button back.
    player->close();
    EXPECT_FALSE(timer->isActive());
}

// The drag is played by sending the events straight to the content view. sendEvent returns after
// the handler has run, so each result can be checked on the next line.
TEST_F(BRPlayerWindowTest, AnEpisodeDraggedOverThePlayerOpensThePanelAndADropOnTheStripClosesIt) {
    auto player = make();
    player->show();
    ASSERT_EQ(player->windowMode(), 0);
    // The controller is asked for its window only, so the view that handles the drag is looked up
    // by type among the window's descendants.
    auto* content = player->window()->findChild<BRPlayerWindowContentView*>();
    ASSERT_TRUE(content);
    QMimeData data;
    // The data is recognised by its format, kEpisodeType. Both events below keep a plain pointer
    // to this object, so it has to outlive them.
    data.setData(BRPlayerWindowContentView::kEpisodeType, QByteArray("x-coredata://store/Episode/p1"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(content, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(player->windowMode(), 1);
    // The point 10, 10 lies within the 60 pixels of the strip, not in the panel below it. The
    // panel that the drag opened therefore closes again.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(content, &drop);
    EXPECT_EQ(player->windowMode(), 0);
    EXPECT_EQ(player->window()->height(), 60);
}

// Covers what the window takes from the session and how it ends. Playback stands at 600 of 1800
// seconds, so 0:10:00 has elapsed and 1800 - 600 = 1200 seconds, or 0:20:00, remain.
TEST_F(BRPlayerWindowTest, ThePlayerShowsTheSessionEpisodeAndClosesOnceWhenPlaybackEnds) {
    CDEpisode* episode =
        addEpisode(QStringLiteral("7"), 600, 1800, QStringLiteral("Night Shift - Episode 7: Owls"));
    playReady(episode, 1800, 600);
    auto player = make();
    int closed = 0;
    player->setWindowDidCloseBlock([&] { ++closed; });
    player->show();
    // The episode's name is split in two: the part before the dash becomes the subtitle, and the
    // title keeps the number and the name without the word Episode.
    EXPECT_EQ(player->titleLabel()->toolTip(), QStringLiteral("7: Owls"));
    EXPECT_EQ(player->displaySubtitle(), QStringLiteral("Night Shift"));
    EXPECT_EQ(player->timeLabel()->text(), QStringLiteral("0:10:00"));
    EXPECT_EQ(player->remainingTimeLabel()->text(), QStringLiteral("0:20:00"));

    // The same call pauses and resumes, depending on the state of the engine.
    player->pausePlay();
    EXPECT_TRUE(engine->isPaused());
    player->pausePlay();
    EXPECT_FALSE(engine->isPaused());

    // Posted with the engine as its sender, as the end of playback would be. The window closes by
    // itself, and the explicit close after it must not run the block a second time.
    NotificationCenter::defaultCenter().post(PlaybackNotifications::kDidEnd, engine);
    EXPECT_FALSE(player->window()->isVisible());
    player->close();
    EXPECT_EQ(closed, 1);
}

// Another window of the application is active: the first click on the player's button acts at
// once and leaves that window active (the desktop delivers it; nothing swallows it); a press
// released outside the button does nothing. The window is listed in the Window menu as the player.
TEST_F(BRPlayerWindowTest, TheFirstClickInTheInactivePlayerActsAndLeavesTheOtherWindowActive) {
    CDEpisode* episode = addEpisode(QStringLiteral("7"), 0, 1800, QStringLiteral("Owls"));
    playReady(episode, 1800);
    auto player = make();
    player->show();
    EXPECT_EQ(HVWindowController::windowsMenuTitle(player->window()), QStringLiteral("Player"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(player->window()));
    QWidget other;
    other.resize(200, 100);
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Without this the clicks below would prove nothing, as they would land in an active window.
    ASSERT_TRUE(HVWindowIsInBackground(player->window()));

    player->window()->mouseInside(true); // the pointer comes over it: the controls show
    QToolButton* play = player->playButton();
    ASSERT_TRUE(play->isVisible());
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(engine->isPaused());
    EXPECT_EQ(QApplication::activeWindow(), &other);
    // A Qt button counts a click only if the release falls inside it. The point -10, -10 is
    // relative to the button and outside it, so playback must stay paused; a counted click would
    // have resumed it.
    QTest::mousePress(play, Qt::LeftButton);
    QTest::mouseRelease(play, Qt::LeftButton, {}, QPoint(-10, -10));
    EXPECT_TRUE(engine->isPaused());
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_FALSE(engine->isPaused());
}

// The bookmark at 10 seconds exists before the window opens and the one at 75 seconds is added
// afterwards, so the panel has to find the right one among several rows.
TEST_F(BRPlayerWindowTest, ANewBookmarkIsSelectedForEditingInTheOpenedPanel) {
    CDEpisode* episode = addEpisode(QStringLiteral("7"), 0, 1800, QStringLiteral("Owls"));
    playReady(episode, 1800, 0);
    addBookmark(episode, 10, QStringLiteral("earlier"));
    auto player = make();
    player->show();
    CDBookmark* added = addBookmark(episode, 75, QStringLiteral("Untitled"));
    player->selectAndShowBookmark(added);
    // Just the lowest bit, the one for the open panel, is tested; other bits of the mode may be
    // set or not.
    EXPECT_EQ(player->windowMode() & 1, 1);
    BRPlayerBookmarksViewController* bookmarks = player->contentsViewController()->bookmarksViewController();
    ASSERT_TRUE(bookmarks);
    QTableView* table = bookmarks->tableView();
    // The title's editor is open on the new bookmark's row.
    ASSERT_TRUE(waitUntil([&] {
        // An item view places its open editor as a child of its viewport, so finding a QLineEdit
        // there means a cell is being edited.
        auto* editor = table->viewport()->findChild<QLineEdit*>();
        return editor && editor->text() == QLatin1String("Untitled");
    }));
    // The row of the current index has to match the order of arrangedBookmarks. value() yields a
    // null pointer for a row out of range, so a missing selection fails the check without a crash.
    EXPECT_EQ(bookmarks->arrangedBookmarks().value(table->currentIndex().row()), added);
}

TEST_F(BRPlayerWindowTest, LeavingTheWindowFadesTheControlsToTheInfoUnlessThePointerComesBack) {
    CDEpisode* episode = addEpisode(QStringLiteral("7"), 0, 1800, QStringLiteral("Owls"));
    playReady(episode, 1800, 0);
    auto player = make();
    player->show();
    BRPlayerWindow* window = player->window();
    window->mouseInside(true);
    QWidget* controls = player->controlsView();
    QWidget* info = player->infoView();
    ASSERT_TRUE(controls->isVisible());
    ASSERT_FALSE(info->isVisible());
    // Both faces must already carry a QGraphicsOpacityEffect: the cast is unchecked, and a face
    // without an effect would give a null pointer here.
    auto opacity = [](QWidget* face) {
        return static_cast<QGraphicsOpacityEffect*>(face->graphicsEffect())->opacity();
    };

    // Both faces show while they cross-fade; the controls leave once faded out, at full opacity.
    window->mouseInside(false);
    EXPECT_TRUE(controls->isVisible());
    EXPECT_TRUE(info->isVisible());
    // Checked before the event loop has run again, so the info has only begun to fade in.
    EXPECT_LT(opacity(info), 1.0);
    ASSERT_TRUE(waitUntil([&] { return !controls->isVisible(); }));
    EXPECT_EQ(opacity(controls), 1.0);
    EXPECT_EQ(opacity(info), 1.0);

    // Entering brings the controls at once.
    window->mouseInside(true);
    EXPECT_TRUE(controls->isVisible());
    EXPECT_FALSE(info->isVisible());

    // Back before the fade ends: the controls stay and come back to full opacity.
    window->mouseInside(false);
    // No events are processed between leaving and coming back, so the fade is certainly still
    // unfinished when the pointer returns.
    window->mouseInside(true);
    // The animation is a child of the controls. Waiting for it to stop matters, because a fade
    // that was merely left running would hide the controls only at its end.
    auto* fade = controls->findChild<QPropertyAnimation*>();
    ASSERT_TRUE(fade);
    ASSERT_TRUE(waitUntil([&] { return fade->state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(opacity(controls), 1.0);
    EXPECT_TRUE(controls->isVisible());
    EXPECT_FALSE(info->isVisible());
}

// Each case gives three settings and then three expected results. The line along the bottom
// belongs to a strip with square bottom corners, and the HUD look changes its colour.
TEST(BRPlayerControllerBackgroundView, TheStripIsDrawnFromItsImagesWithTheCornersAndLineAsked) {
    struct Case {
        bool roundedTop, roundedBottom, hud;
        bool topCornerClear, bottomCornerClear, bottomLine;
    };
    for (const Case& c :
         {Case{true, true, false, true, true, false}, Case{true, false, false, true, false, true},
          Case{false, false, true, false, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.roundedTop << c.roundedBottom << c.hud);
        QWidget window;
        window.setAttribute(Qt::WA_TranslucentBackground);
        BRPlayerControllerBackgroundView strip(&window);
        strip.setGeometry(0, 0, 300, 60);
        strip.setRoundedTop(c.roundedTop);
        strip.setRoundedBottom(c.roundedBottom);
        strip.setHudStyle(c.hud);
        QImage image(300, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Passing DrawChildren alone leaves out the window background, so any pixel the strip does
        // not paint stays transparent and the corners can be judged by their alpha.
        strip.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The ends at 0 and 294, the tiled middle between them, all filled away from the corners.
        for (int x : {2, 6, 150, 293, 297})
            EXPECT_GT(image.pixelColor(x, 30).alpha(), 200) << x;
        // Comparing with the expected flag checks both directions: a rounded corner must be clear
        // and a square one must be filled.
        EXPECT_EQ(image.pixelColor(0, 0).alpha() == 0, c.topCornerClear);
        EXPECT_EQ(image.pixelColor(299, 0).alpha() == 0, c.topCornerClear);
        EXPECT_EQ(image.pixelColor(0, 59).alpha() == 0, c.bottomCornerClear);
        const QColor line = c.hud ? QColor(Qt::black) : QColor::fromRgbF(0.46f, 0.46f, 0.46f);
        // Column 150 is far from the corners, so the last row shows the line or the plain strip
        // there. The colours are compared as 8-bit values, as the image stores them.
        EXPECT_EQ(image.pixelColor(150, 59).rgba() == line.rgba(), c.bottomLine);
        // The HUD look is dark, the normal one light.
        EXPECT_EQ(image.pixelColor(150, 30).lightness() < 128, c.hud);
    }
}

// The image is used as a border whose thickness does not grow with the view. The third pixel from
// each edge is red and pixel 6, 6 is clear at both sizes, so the border is between 3 and 6 pixels
// thick.
TEST(BRStretchableImageView, TheFrameKeepsToTheEdgesAndLeavesTheMiddleEmpty) {
    BRStretchableImageView view;
    QImage source(11, 11, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::red);
    // Every call starts from a transparent image of the view's current size, so an alpha of 0
    // means that nothing was painted there.
    auto drawn = [&view] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    view.resize(100, 40);
    EXPECT_EQ(drawn().pixelColor(0, 0).alpha(), 0) << "no image, nothing drawn";
    view.setImage(source);
    for (QSize size : {QSize(100, 40), QSize(200, 80)}) {
        view.resize(size);
        const QImage image = drawn();
        const int w = size.width(), h = size.height();
        // Two opposite corners, then a point near the middle of each of the four sides.
        for (QPoint edge : {QPoint(0, 0), QPoint(w - 1, h - 1), QPoint(2, h / 2), QPoint(w - 3, h / 2),
                            QPoint(w / 2, 2), QPoint(w / 2, h - 3)})
            EXPECT_EQ(image.pixelColor(edge), QColor(Qt::red)) << edge.x() << "," << edge.y();
        EXPECT_EQ(image.pixelColor(w / 2, h / 2).alpha(), 0);
        EXPECT_EQ(image.pixelColor(6, 6).alpha(), 0);
    }
}

} // namespace
