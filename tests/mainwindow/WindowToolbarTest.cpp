/*
 * Tests the window toolbar apart from the main window. Download behaviour is driven by changing a
 * state struct and posting the cache manager's notifications, after which the toolbar's activity
 * and button are read. The other tests measure its widgets or render them into images and look at
 * single pixels. Where a test puts the toolbar's view into a window of its own, it takes the view
 * out again before that window is destroyed.
 */
#include "BRActivityManager.h"
#include "BRDownloadsPopoverViewController.h"
#include "BRWindowPlayButtonCell.h"
#include "BRWindowSearchFieldCell.h"
#include "BRWindowToolbar.h"
#include "CacheManager.h"
#include "EpisodeStoreFixture.h"
#include "FakePowerAssertions.h"
#include "NotificationCenter.h"
#include "Wait.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The toolbar gets its download state through a callback that copies the state member, so a test
// changes that member first and then posts the notification that makes the toolbar look.
class WindowToolbarTest : public EpisodeStoreTest {
protected:
    void SetUp() override {
        EpisodeStoreTest::SetUp();
        toolbar.setActivityManager(&activities);
        toolbar.setDownloadStateProvider([this] { return state; });
    }
    static void post(const char* name) {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(name), nullptr, {});
    }

    BRActivityManager activities;
    BRWindowToolbar toolbar{services.get()};
    BRWindowToolbar::DownloadState state;
};

// Counts the visibility signals over a whole run: two start notifications make one activity and
// one change, and the end makes the second change.
TEST_F(WindowToolbarTest, DownloadsShowOneActivityAndTheButtonWhileTheyRun) {
    QSignalSpy hidden(&toolbar, &BRWindowToolbar::downloadButtonHiddenChanged);
    post("CacheManagerDidUpdateNotification"); // before any start: nothing
    EXPECT_TRUE(activities.activities().isEmpty());

    state.caching = true;
    post("CacheManagerDidStartCachingNotification");
    post("CacheManagerDidStartCachingNotification");
    ASSERT_EQ(activities.activities().size(), 1);
    EXPECT_EQ(activities.activities().first()->title(), QStringLiteral("Downloading…"));
    EXPECT_FALSE(toolbar.downloadButtonHidden());
    EXPECT_EQ(hidden.size(), 1);

    // The title depends on the count and on pausing: 3 gives a plural, 1 a singular, and a paused
    // run names no count. Progress is passed through unchanged, at 0.75, 0.25 and 0.5 for the
    // three cases.
    struct Case {
        int episodes;
        bool paused;
        const char* title;
    } cases[] = {{3, false, "Downloading 3 episodes…"},
                 {1, false, "Downloading 1 episode…"},
                 {2, true, "Downloads paused"}};
    for (const Case& c : cases) {
        state.episodes = c.episodes;
        state.suspended = c.paused;
        state.progress = 0.25 * c.episodes;
        post("CacheManagerDidUpdateNotification");
        EXPECT_EQ(toolbar.downloadActivity()->title(), QString::fromUtf8(c.title));
        EXPECT_DOUBLE_EQ(toolbar.downloadActivity()->progress(), 0.25 * c.episodes);
    }

    // Cleared before the notification, because the toolbar asks for the state when it handles the
    // end.
    state.caching = false;
    post("CacheManagerDidEndCachingNotification");
    EXPECT_TRUE(activities.activities().isEmpty());
    EXPECT_TRUE(toolbar.downloadButtonHidden());
    EXPECT_EQ(hidden.size(), 2);
    post("CacheManagerDidEndCachingNotification"); // a stray end changes nothing
    EXPECT_EQ(toolbar.downloadActivity(), nullptr);
}

TEST_F(WindowToolbarTest, AnEmptyPopoverClosesShortlyAfterItOpened) {
    // Installed before the popover opens, so a cache manager created along the way finds the fake.
    // At the end the shared manager is reset first and the fake is removed after it.
    CacheManager::setPowerAssertions(std::make_shared<FakePowerAssertions>());
    QWidget window;
    toolbar.view()->setParent(&window);
    window.show();
    toolbar.popoverDownloads();
    EXPECT_TRUE(toolbar.isShowingDownloads());
    toolbar.popoverDownloads(); // one at a time
    ASSERT_TRUE(waitUntil([&] { return !toolbar.isShowingDownloads(); }));
    // A QWidget deletes its children, so the view has to leave the local window before that goes
    // out of scope.
    toolbar.view()->setParent(nullptr);
    CacheManager::resetSharedCacheManagerForTesting();
    CacheManager::setPowerAssertions(nullptr);
}

TEST_F(WindowToolbarTest, ThePlayerButtonPlaysTheSessionsEpisode) {
    // With no current episode the click must not reach the playback services; their call list
    // stays empty.
    toolbar.playerButton()->click(); // no episode: nothing to play
    EXPECT_TRUE(services->calls.isEmpty());
    CDFeed* feed = addFeed(QStringLiteral("F"));
    services->current = addEpisode(feed, QStringLiteral("E"));
    toolbar.playerButton()->click();
    EXPECT_EQ(services->calls, QStringList{"play E 0"});
}

// The player button: two points wider than a plain titled button, its title two points in from the
// left, drawn in its own colour in the active window and grey (half transparent when off) in an
// inactive one.
TEST_F(WindowToolbarTest, ThePlayerButtonIsWiderAndGreysItsTitleInAnInactiveWindow) {
    auto* button = qobject_cast<BRWindowPlayButtonCell*>(toolbar.playerButton());
    ASSERT_NE(button, nullptr);
    QToolButton plain;
    plain.setAutoRaise(true);
    plain.setToolButtonStyle(Qt::ToolButtonTextOnly);
    plain.setText(button->text());
    EXPECT_EQ(button->sizeHint(), plain.sizeHint() + QSize(2, 0));
    // The width follows the size hint but does not fall below 28.
    EXPECT_EQ(button->width(), std::max(28, button->sizeHint().width()));
    EXPECT_EQ(BRWindowPlayButtonCell::titleRect(QRect(0, 0, 30, 24)), QRect(2, 0, 28, 24));
    const QColor own(10, 20, 30);
    EXPECT_EQ(BRWindowPlayButtonCell::titleColor(own, true, false), own);
    // The last argument says that the window is inactive, the middle one that the button is
    // enabled; disabling halves the alpha and keeps the grey.
    EXPECT_EQ(BRWindowPlayButtonCell::titleColor(own, true, true), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(BRWindowPlayButtonCell::titleColor(own, false, true), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f));

    QWidget window;
    toolbar.view()->setParent(&window);
    window.resize(300, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A second window to activate, so that the toolbar's window becomes inactive while still
    // visible.
    QWidget other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // Renders the button over white and returns the darkest grey value found, which stands for the
    // colour of the title. The window background is left out of the rendering; if nothing were
    // drawn the result would be 255.
    const auto darkest = [button] {
        QImage picture(button->size(), QImage::Format_ARGB32);
        picture.fill(Qt::white);
        button->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        int value = 255;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                value = std::min(value, qGray(picture.pixel(x, y)));
        return value;
    };
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Half grey is about 128 of 255; the tolerance allows for rounding and text smoothing.
    EXPECT_NEAR(darkest(), 128, 6);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_LT(darkest(), 80);
    toolbar.view()->setParent(nullptr);
}

TEST_F(WindowToolbarTest, TitleBarPiecesKeepTheirSizesAndDimWhenInactive) {
    EXPECT_EQ(toolbar.searchField()->size(), QSize(140, 21));
    EXPECT_EQ(toolbar.view()->width(), BRWindowToolbar::kWidth);
    // The downloads button ends before the search field begins, so the two do not overlap.
    EXPECT_LT(toolbar.downloadsButton()->geometry().right(), toolbar.searchField()->x());
    EXPECT_DOUBLE_EQ(BRWindowButton::opacity(false, true), 0.5);
    EXPECT_DOUBLE_EQ(BRWindowButton::opacity(true, true), 1.0);
    EXPECT_DOUBLE_EQ(BRWindowButton::opacity(true, false), 0.7);
}

} // namespace

TEST_F(WindowToolbarTest, TheSearchFieldDrawsItsCapsuleAtItsOrigin) {
    auto* field = qobject_cast<BRWindowSearchFieldCell*>(toolbar.searchField());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->sizeHint(), QSize(140, 21));
    EXPECT_EQ(field->size(), QSize(140, 21));

    // The capsule fills the field: white inside, a grey rim at the middle of each end, nothing in
    // the rounded corners.
    QImage picture(field->size(), QImage::Format_ARGB32_Premultiplied);
    // A transparent start means that an alpha of 0 marks a pixel the field did not paint.
    picture.fill(Qt::transparent);
    field->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(picture.pixelColor(70, 10), QColor(Qt::white));
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(picture.pixelColor(139, 0).alpha(), 0);
    // In a field of 140 by 21 the columns run from 0 to 139 and row 10 is the middle one, so these
    // are the outermost pixels of the two ends.
    for (const QPoint& rim : {QPoint(0, 10), QPoint(139, 10)}) {
        const QColor colour = picture.pixelColor(rim);
        EXPECT_GT(colour.alpha(), 100);
        EXPECT_LT(colour.lightness(), 200);
    }
    // Typed text starts after the magnifier.
    EXPECT_GE(field->textMargins().left(), 16);
}
