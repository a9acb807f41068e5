// The downloads popover follows the download manager: rows, status lines, sizes and buttons.
#include "BRCacheHistory.h"
#include "BRDownloadsPopoverViewController.h"
#include "BRDownloadsTableRowView.h"
#include "BRMainWindow.h"
#include "BRManagedObjectContext.h"
#include "BRPopoverButtonCell.h"
#include "BRStandardEpisodeServices.h"
#include "BRWindowController.h"
#include "BRWindowToolbar.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CacheManager.h"
#include "CacheOperation.h"
#include "DatabaseManager.h"
#include "FakePowerAssertions.h"
#include "LoopbackHttpServer.h"
#include "NotificationCenter.h"
#include "TempHome.h"
#include "Wait.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPushButton>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>

namespace {
using Server = LoopbackHttpServer;

// Gives each test a temporary home, a local HTTP server and a subscribed feed. The members are
// constructed before SetUp runs, so the home and the server exist before the shared managers are
// first asked for.
class DownloadsPopoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The interval is static and outlives the test, so TearDown sets it back to 0.5. The short
        // value keeps the waits below brief.
        CacheOperation::setPollInterval(0.02);
        // The fake power assertions and the silent notifier are set before a test first calls
        // manager(), so downloads started here use them from the beginning.
        CacheManager::setPowerAssertions(std::make_shared<FakePowerAssertions>());
        CacheManager::setUserNotifier([](const QString&) {});
        context = DatabaseManager::sharedDatabaseManager()->objectContext();
        ASSERT_NE(context, nullptr);
        feed = context->insert<CDFeed>(QStringLiteral("Feed"));
        feed->setSourceURL(server.url(QStringLiteral("/feed.xml")));
        feed->setTitle(QStringLiteral("Radio"));
        feed->setSubscribed(true);
    }
    void TearDown() override {
        // The cache manager goes first, while the store and the fakes it was working with are
        // still in place. The database manager follows once no downloads depend on it.
        CacheManager::resetSharedCacheManagerForTesting();
        CacheManager::setPowerAssertions(nullptr);
        CacheManager::setUserNotifier(nullptr);
        DatabaseManager::resetSharedDatabaseManagerForTesting();
        CacheOperation::setPollInterval(0.5);
    }

    // Makes an episode whose medium points at the given response on the local server. The number i
    // goes into the path, the guid and the hash, so it must differ for each episode within a test.
    CDEpisode* episode(int i, const Server::Response& response) {
        const QString path = QStringLiteral("/e%1.mp3").arg(i);
        server.setResponse(path, response);
        auto* e = context->insert<CDEpisode>(QStringLiteral("Episode"));
        // The number is padded on the left to 32 characters: 1 becomes thirty-one letters "a"
        // followed by "1".
        e->setObjectHash(QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('a')));
        e->setGuid(QString::number(i));
        e->setTitle(QStringLiteral("Radio: Show %1").arg(i));
        e->setFeed(feed);
        auto* m = context->insert<CDMedium>(QStringLiteral("Medium"));
        m->setFileURL(server.url(path));
        m->setMimeType(QStringLiteral("audio/mpeg"));
        m->setByteSize(1000);
        e->addMedium(m);
        return e;
    }
    // Asks for the shared instance on each call instead of keeping a pointer, because TearDown
    // resets it.
    CacheManager* manager() { return CacheManager::sharedCacheManager(); }

    TempHome home;
    Server server;
    BRManagedObjectContext* context = nullptr;
    CDFeed* feed = nullptr;
};

TEST_F(DownloadsPopoverTest, TimeLeftText) {
    // The fraction is dropped and hours are not split off: 3725 = 62 * 60 + 5. Seconds are padded
    // to two digits, minutes are not.
    EXPECT_EQ(BRDownloadsPopoverViewController::timeLeftText(3725.9), QStringLiteral("62:05"));
    EXPECT_EQ(BRDownloadsPopoverViewController::timeLeftText(125), QStringLiteral("2:05"));
    EXPECT_EQ(BRDownloadsPopoverViewController::timeLeftText(0), QStringLiteral("0:00"));
}

TEST_F(DownloadsPopoverTest, RowsFollowTheQueueAndTheButtonsActOnAll) {
    BRDownloadsPopoverViewController popover;
    QList<QPair<unsigned, int>> sizes;
    // The handler is set before the first layout, so the size of the empty popover is recorded
    // too.
    popover.setContentSizeChanged([&](unsigned count, QSize size) { sizes.append({count, size.height()}); });
    popover.layoutSubviews();
    EXPECT_EQ(popover.contentSize().height(), 40);
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes.last(), qMakePair(0u, 40));

    Server::Response slow = Server::Response::generated(400000, "audio/mpeg");
    // 400000 bytes at 20000 per second take about 20 seconds, so the downloads stay in the queue
    // while the rows, the pause and the cancel are checked.
    slow.bytesPerSecond = 20000;
    QList<CDEpisode*> episodes;
    for (int i = 0; i < 4; ++i)
        episodes << episode(i, slow);
    for (CDEpisode* e : episodes)
        ASSERT_TRUE(manager()->cacheEpisode(e));
    // Rows appear in queue order at the next update: three run, the fourth waits.
    ASSERT_TRUE(waitUntil([&] { return popover.downloads().size() == 4; }));
    // The colon of the title "Radio: Show 0" is shown as a spaced dash.
    EXPECT_EQ(popover.downloads()[0].title, QStringLiteral("Radio - Show 0"));
    // Each row adds 57 to the 40 that the empty popover needs, so four rows give 268.
    EXPECT_EQ(popover.contentSize().height(), 40 + 4 * 57);
    EXPECT_EQ(sizes.last().first, 4u);
    // Separators stand between rows, so with four rows the last one is index 2. The row views must
    // agree with the controller's answer.
    EXPECT_TRUE(popover.drawsSeparator(2));
    EXPECT_FALSE(popover.drawsSeparator(3));
    EXPECT_TRUE(popover.rowView(2)->drawsSeparator());
    EXPECT_FALSE(popover.rowView(3)->drawsSeparator());
    EXPECT_EQ(popover.pauseButton()->text(), QStringLiteral("Pause"));
    // The amount and the time left appear in the status at different moments after the start, so
    // each is waited for separately. The fourth row must still be waiting in between.
    ASSERT_TRUE(waitUntil([&] { return popover.downloads()[0].status.contains(QStringLiteral(" of ")); }));
    EXPECT_EQ(popover.downloads()[3].status, QStringLiteral("Waiting to download…"));
    EXPECT_TRUE(waitUntil([&] { return popover.downloads()[0].status.contains(QStringLiteral(" left")); }));

    popover.togglePause();
    EXPECT_EQ(popover.pauseButton()->text(), QStringLiteral("Resume"));
    // The button's title changes at once, but the rows are refreshed by an update. Calling it here
    // avoids waiting for the next one.
    popover.updateTableData();
    // A paused row may carry progress text after the dash, so only the part before it is compared.
    // The row that never started keeps its longer waiting text.
    EXPECT_EQ(popover.downloads()[0].status.section(QStringLiteral(" – "), 0, 0), QStringLiteral("Waiting…"));
    EXPECT_EQ(popover.downloads()[3].status, QStringLiteral("Waiting to download…"));
    popover.togglePause();
    EXPECT_EQ(popover.pauseButton()->text(), QStringLiteral("Pause"));

    // One row's cancel, then cancel all: the rows go and the episodes are not fetched again by themselves.
    popover.cancelDownload(1);
    // Rows are in queue order, so index 1 is episodes[1]. The row disappears at a later update,
    // hence the wait.
    ASSERT_TRUE(waitUntil([&] { return popover.downloads().size() == 3; }));
    EXPECT_TRUE(manager()->cacheHistory()->episodeDidAutoDownload(episodes[1]));
    popover.cancelAll();
    ASSERT_TRUE(waitUntil([&] { return popover.downloads().isEmpty(); }));
    // The handler must also report the shrink back to the empty height, not just growth.
    EXPECT_EQ(sizes.last(), qMakePair(0u, 40));
    popover.cancelDownload(5); // out of range: nothing
}

// The main window's downloads button shows while downloads run, also those that began before the
// window (resumed at launch), and goes as soon as they end.
TEST_F(DownloadsPopoverTest, TheWindowsDownloadsButtonShowsWhileDownloadsRun) {
    Server::Response slow = Server::Response::generated(200000, "audio/mpeg");
    // The download takes about a second: long enough to be running while the window is built,
    // short enough to wait for its end.
    slow.bytesPerSecond = 200000;
    CDEpisode* e = episode(1, slow);
    ASSERT_TRUE(context->save());
    ASSERT_TRUE(manager()->cacheEpisode(e));

    // The ports hold a plain pointer to the services, so the services are declared first and
    // outlive the controller.
    BRStandardEpisodeServices services;
    BRWindowPorts ports;
    ports.episodes = &services;
    std::unique_ptr<BRWindowController> controller(BRWindowController::windowController(ports));
    controller->window()->show();
    BRWindowToolbar* toolbar = controller->windowToolbar();
    EXPECT_FALSE(toolbar->downloadButtonHidden());
    EXPECT_TRUE(toolbar->downloadsButton()->isVisible());

    bool ended = false;
    QObject observer;
    // The observer is added after the window exists, and the button is checked without a second
    // wait. Hiding must therefore come with the end of caching and not with some later refresh.
    NotificationCenter::defaultCenter().addObserver(&observer,
                                                    QStringLiteral("CacheManagerDidEndCachingNotification"),
                                                    [&](const Notification&) { ended = true; });
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(toolbar->downloadButtonHidden());
    EXPECT_FALSE(toolbar->downloadsButton()->isVisible());
    // The handler writes to a local variable, so it is removed before that variable goes out of
    // scope.
    NotificationCenter::defaultCenter().removeObserver(&observer);
    // Destroys the window here, while the services it was given still exist and before TearDown
    // resets the managers.
    controller.reset();
}

} // namespace

namespace {
// The widget drawn alone on a transparent picture.
QImage rendered(QWidget& widget) {
    QImage picture(widget.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so the alpha of a pixel shows just what
    // the widget painted itself.
    widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}
} // namespace

// The separator: one light grey line on the row's bottom edge, solid in the middle and clear at
// both ends; nothing on the last row.
TEST(DownloadsTableRowView, TheSeparatorFadesOutTowardsBothEnds) {
    BRDownloadsTableRowView row;
    // An odd width gives an exact middle column, 100, with 100 columns on either side, so columns
    // 50 and 150 lie halfway along each fade.
    row.resize(201, 57);
    row.setDrawsSeparator(true);
    QImage picture = rendered(row);
    const QColor middle = picture.pixelColor(100, 56);
    EXPECT_NEAR(middle.alpha(), 255, 3);
    EXPECT_NEAR(middle.red(), 204, 3);
    EXPECT_NEAR(middle.blue(), 204, 3);
    // Halfway between clear and solid, the alpha is about half of 255.
    EXPECT_NEAR(picture.pixelColor(50, 56).alpha(), 128, 6);
    EXPECT_NEAR(picture.pixelColor(150, 56).alpha(), 128, 6);
    EXPECT_LT(picture.pixelColor(0, 56).alpha(), 6);
    EXPECT_LT(picture.pixelColor(200, 56).alpha(), 6);
    // The row is 57 high, so the line occupies y = 56 and all 56 rows of pixels above it must stay
    // clear.
    for (int y = 0; y < 56; ++y)
        ASSERT_EQ(picture.pixelColor(100, y).alpha(), 0) << y;

    row.setDrawsSeparator(false);
    picture = rendered(row);
    EXPECT_EQ(picture.pixelColor(100, 56).alpha(), 0);
}

// The popover's buttons: 20 points wider than their title, 32 high; a rounded bezel from white to
// white 0.95 with a grey outline, a white edge below it, a shadow inside the top edge while
// pressed, and the title in grey 0.4 at 11 points, centred.
TEST(PopoverButtonCell, SizeBezelHighlightAndTitle) {
    BRPopoverButtonCell button(QStringLiteral("Cancel All"));
    EXPECT_EQ(BRPopoverButtonCell::titleFont().pointSizeF(), 11.0);
    const QFontMetricsF metrics(BRPopoverButtonCell::titleFont());
    const double textWidth = metrics.horizontalAdvance(QStringLiteral("Cancel All"));
    // The text width is rounded up before the margin is added, so a fractional width never cuts
    // the title: 53.2 would give 54 + 20 = 74.
    EXPECT_EQ(button.sizeHint(), QSize(int(std::ceil(textWidth)) + 20, 32));

    const QRectF frame(0, 0, 120, 32);
    // The bezel ends at 4 + 110 = 114, leaving 6 free on the right, and at 3 + 21 = 24, leaving 8
    // below for the white edge and clear space.
    EXPECT_EQ(BRPopoverButtonCell::fillRect(frame), QRectF(4, 3, 110, 21));
    // The half-point shift puts a one-point line on pixel centres. Its bottom at 3.5 + 21 = 24.5
    // fills row 24 and its left side fills column 4, the places sampled below.
    EXPECT_EQ(BRPopoverButtonCell::strokeRect(frame), QRectF(4.5, 3.5, 110, 21));
    const QRectF title = button.titleRect(frame);
    // The title rectangle is 2 wider than the text on both sides, so it stays centred: a text 54
    // wide starts at 33, and the rectangle runs from 31 to 89. The float casts repeat the
    // single-precision rounding that the floor depends on.
    EXPECT_EQ(title.x(), std::floor(float((120 - float(textWidth)) / 2.0f)) - 2);
    EXPECT_EQ(title.y(), std::floor(float((32 - float(metrics.height())) / 2.0f)) + 1);
    EXPECT_NEAR(title.width(), textWidth + 4, 0.01);

    // The widget gets the size of the frame used above, so those rectangles also tell where to
    // look in the picture.
    button.resize(120, 32);
    const QImage up = rendered(button);
    // The colours sampled are white or grey, so the red channel alone gives their lightness.
    const auto grey = [](const QImage& image, int x, int y) { return image.pixelColor(x, y).red(); };
    EXPECT_GE(grey(up, 14, 5), 252);       // the bezel's top
    // White 0.95 is about 242. Row 22 is just above the end of the gradient, hence a value
    // slightly nearer to white.
    EXPECT_NEAR(grey(up, 14, 22), 243, 3); // its bottom
    EXPECT_EQ(up.pixelColor(14, 22).alpha(), 255);
    EXPECT_NEAR(grey(up, 60, 24), 179, 4);     // the outline along the bottom
    EXPECT_NEAR(grey(up, 4, 14), 179, 4);      // and the left side
    const QColor edge = up.pixelColor(60, 25); // the white edge below it
    EXPECT_EQ(edge.red(), 255);
    EXPECT_NEAR(edge.alpha(), 179, 4);
    EXPECT_EQ(up.pixelColor(60, 28).alpha(), 0);
    EXPECT_EQ(up.pixelColor(117, 14).alpha(), 0); // 6 points free on the right

    // Smoothed glyph edges are lighter than the text colour, so the darkest pixel in the title is
    // the best measure of it: 0.4 * 255 = 102.
    int darkest = 255;
    // toAlignedRect rounds outwards, so no pixel the title touches is left out of the search.
    const QRect text = title.toAlignedRect();
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            darkest = std::min(darkest, grey(up, x, y));
    EXPECT_NEAR(darkest, 102, 12);

    button.setDown(true);
    const QImage down = rendered(button);
    EXPECT_LT(grey(down, 60, 4), grey(up, 60, 4) - 8); // the shadow inside the top edge
    // Lower down the pressed and the normal button match, so the shadow is confined to the top and
    // the bezel itself is not darkened.
    EXPECT_NEAR(grey(down, 14, 20), grey(up, 14, 20), 2);
}
