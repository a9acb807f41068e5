/*
 * Checks that a picture's address ends up as a shown picture in the rows and the player, through
 * the shared image cache and an HTTP server on loopback. A view hands the address to the artwork
 * source, the cache asks the server for a size, and the server answers with a flat JPEG whose
 * colour depends on that size, so one pixel tells which request was answered. The cache and the
 * database are shared by the process: the fixture prepares them before a test and resets them
 * after it, once the cache's operations have ended.
 */
#include "BRArtworkSource.h"
#include "BREpisodeTableCellView.h"
#include "BRImageCacheArtworkSource.h"
#include "BRManagedObjectContext.h"
#include "BRPlayerContentViewController.h"
#include "BRSubscriptionTableCellView.h"
#include "BRWindowPlayerView.h"
#include "BRWindowPlayerViewController.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "ImageCacheManager.h"
#include "LoopbackHttpServer.h"
#include "OperationQueue.h"
#include "TempHome.h"
#include "UserDefaults.h"
#include "WindowTestPlayback.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A side of 0 gives a null image, which cannot be written, so the result is then empty.
QByteArray jpeg(int side, QColor colour) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpg").write(image);
    return bytes;
}

// JPEG is lossy, so each channel may be up to 11 off: against Qt::green a green value of 244
// passes and 243 fails.
bool isColour(QRgb pixel, QColor colour) {
    return std::abs(qRed(pixel) - colour.red()) < 12 && std::abs(qGreen(pixel) - colour.green()) < 12 &&
           std::abs(qBlue(pixel) - colour.blue()) < 12;
}

// The rows and the player with the real artwork cache behind them, its image server on loopback.
class ArtworkSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        DatabaseManager::setFatalExitHandler([](int) {});
        QDir().mkpath(home.filePath(QStringLiteral("Images")));
        ImageCacheManager::setImageCacheFolder(home.filePath(QStringLiteral("Images")));
        // The exact sizes expected below, 72 and 320, must not depend on the screen the test runs
        // on.
        ImageCacheManager::setScalingFactorForTesting(1);
        // A picture left in memory by an earlier test could appear at once, where the rows must
        // show the placeholder first.
        ImageCacheManager::sharedImageCacheManager()->removeAllMemoryCacheEntries();
        UserDefaults::standardUserDefaults().setString(ImageCacheManager::kImageServerURLKey,
                                                       server.urlString("/"));
        server.setFallbackHandler([](const LoopbackHttpServer::Request& request) {
            // The size has to end the target: "size=320" gives 320, while text after the number
            // would make toInt() return 0.
            const int size = request.target.mid(request.target.lastIndexOf("size=") + 5).toInt();
            return LoopbackHttpServer::Response::ok(jpeg(size, size == 320 ? Qt::blue : Qt::green),
                                                    "image/jpeg");
        });
        ports.artwork = &source;
    }
    void TearDown() override {
        // Running operations may still need the folder and the server, so they end before the
        // folder is reset and the fixture's members go.
        ImageCacheManager::sharedImageCacheManager()->operationQueue()->waitUntilAllOperationsAreFinished();
        ImageCacheManager::setScalingFactorForTesting(0);
        ImageCacheManager::setImageCacheFolder({});
        DatabaseManager::resetSharedDatabaseManagerForTesting();
        DatabaseManager::setFatalExitHandler({});
    }

    // Members are destroyed from the last to the first: ports goes before the source it points to,
    // and the home folder goes last.
    TempHome home;
    LoopbackHttpServer server;
    BRImageCacheArtworkSource source;
    BRWindowPorts ports;
};

} // namespace

TEST_F(ArtworkSourceTest, ASubscriptionRowShowsThePlaceholderUntilThePictureArrivesAlsoAfterARefresh) {
    auto* feed =
        DatabaseManager::sharedDatabaseManager()->objectContext()->insert<CDFeed>(QStringLiteral("Feed"));
    feed->setTitle(QStringLiteral("Pictured"));
    auto* bare =
        DatabaseManager::sharedDatabaseManager()->objectContext()->insert<CDFeed>(QStringLiteral("Feed"));
    bare->setTitle(QStringLiteral("No picture"));

    BRSubscriptionTableCellView row(ports), bareRow(ports);
    const QImage placeholder = QPixmap(QStringLiteral(":/images/PodcastNoArtwork56.png")).toImage();
    row.setObjectValue(feed);
    bareRow.setObjectValue(bare);
    row.show();
    bareRow.show();
    EXPECT_EQ(row.imageView()->pixmap().toImage(), placeholder);
    // The first refresh of the feed brings its picture's address: the row shows the picture now.
    feed->setImageURL(server.url(QStringLiteral("/cover.png")));
    row.refresh();
    EXPECT_EQ(row.imageView()->pixmap().toImage(), placeholder);
    // Green also means that the size asked for was not 320. The wait runs the event loop, which
    // the download needs.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return isColour(row.imageView()->pixmap().toImage().pixel(28, 28), Qt::green); }, 10000));
    EXPECT_EQ(bareRow.imageView()->pixmap().toImage(), placeholder)
        << "a feed without a picture keeps the placeholder";

    // A second row for the same feed takes the picture from the cache at once.
    BRSubscriptionTableCellView again(ports);
    again.setObjectValue(feed);
    again.show();
    // Checked without a wait, so the picture has to be there as soon as the row is set up.
    EXPECT_TRUE(isColour(again.imageView()->pixmap().toImage().pixel(28, 28), Qt::green));
    // One request in all: the feed without an address asked for nothing, and the second row was
    // served from the cache.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ArtworkSourceTest, AnEpisodeRowShowsItsFeedsPictureOnceItArrives) {
    BRManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
    feed->setImageURL(server.url(QStringLiteral("/cover.png")));
    auto* episode = context->insert<CDEpisode>(QStringLiteral("Episode"));
    episode->setFeed(feed);

    BREpisodeTableCellView cell(true, ports);
    const QImage placeholder = BREpisodeTableCellView::image(QStringLiteral("PodcastNoArtwork72"));
    // The first call starts the load and returns the placeholder meanwhile; the wait below repeats
    // the call until something else comes back.
    EXPECT_EQ(cell.artworkForEpisode(episode, 1.0), placeholder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell.artworkForEpisode(episode, 1.0) != placeholder; }, 10000));
    const QImage picture = cell.artworkForEpisode(episode, 1.0);
    EXPECT_EQ(picture.size(), QSize(72, 72));
    EXPECT_TRUE(isColour(picture.pixel(36, 36), Qt::green));
}

TEST_F(ArtworkSourceTest, ThePlayerAsksTheCacheAt320) {
    WindowTestPlayback playback;
    BRWindowPlayerViewController controller(playback.engine, playback.session, &source);
    BRWindowPlayerView* view = controller.view();
    ASSERT_TRUE(view->artworkRequester());
    QImage delivered;
    view->artworkRequester()(server.url(QStringLiteral("/player.png")), BRWindowPlayerView::kArtworkSize,
                             view, [&](const QImage& image) { delivered = image; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.isNull(); }, 10000));
    EXPECT_EQ(delivered.size(), QSize(320, 320));
    // The server paints blue for size=320 alone, so the colour proves the size requested, not just
    // the size delivered.
    EXPECT_TRUE(isColour(delivered.pixel(100, 100), Qt::blue));
    // Cached now: delivered before the call returns.
    QImage again;
    view->artworkRequester()(server.url(QStringLiteral("/player.png")), BRWindowPlayerView::kArtworkSize,
                             view, [&](const QImage& image) { again = image; });
    EXPECT_FALSE(again.isNull());
}
