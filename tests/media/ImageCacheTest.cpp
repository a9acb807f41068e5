/*
 * Checks how pictures get from the web into the disk and memory caches, using a loopback server
 * that plays both the scaling image server (/image) and the hosts of the original pictures. An
 * operation asks the image server first for a scaled picture, falls back to the picture's own
 * address, stores a JPEG and hands the image to its end block. The image manager is shared by the
 * whole process, so the fixture points it at a temporary folder and empties its memory before and
 * after each test. Results arrive through the event loop, so tests wait with qWaitFor before they
 * look at files, requests or counters.
 */
#include "BRImageCacheOperation.h"
#include "BRManagedObjectContext.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "HVString.h"
#include "ImageCacheManager.h"
#include "ImageFunctions.h"
#include "LoopbackHttpServer.h"
#include "OperationQueue.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryFile>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

using Server = LoopbackHttpServer;

// The result of the write is not checked: a format that Qt cannot write gives an empty or
// incomplete array, which then shows in the test that uses it.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// This format takes 4 bytes per pixel, a figure the memory limit test relies on: 56 * 56 * 4 =
// 12544.
QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Sets up the shared manager for one test and puts it back afterwards. Operations are queued with
// the fixture itself as their sender unless a test is about senders.
class ImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(folder());
        ImageCacheManager::setImageCacheFolder(folder());
        // At factor 1 a size asked for equals the size in pixels, so file names and picture sizes
        // do not depend on the screen of the machine.
        ImageCacheManager::setScalingFactorForTesting(1);
        // The image server's address is a setting; pointing it at the loopback server makes
        // requests for scaled pictures arrive under /image.
        UserDefaults::standardUserDefaults().setString(ImageCacheManager::kImageServerURLKey,
                                                       server.urlString("/"));
        // A picture left in memory by an earlier test would be delivered without any request or
        // file.
        manager()->removeAllMemoryCacheEntries();
        manager()->setMemoryCacheLimit(ImageCacheManager::kDefaultMemoryCacheLimit);
    }
    void TearDown() override {
        // End blocks refer to variables of the tests, and running operations to the server and the
        // folder, so the queue is emptied before the fixture's members go away.
        manager()->operationQueue()->cancelAllOperations();
        manager()->operationQueue()->waitUntilAllOperationsAreFinished();
        manager()->removeAllMemoryCacheEntries();
        ImageCacheManager::setScalingFactorForTesting(0);
        ImageCacheManager::setImageCacheFolder({});
    }

    static ImageCacheManager* manager() { return ImageCacheManager::sharedImageCacheManager(); }
    QString folder() const { return home.filePath(QStringLiteral("Documents/Brimlet/Images")); }
    // The name depends on the current scaling factor, so a test must set the factor before it asks
    // for the path.
    QString fileFor(const Url& url, int size, bool grayscale) const {
        return ImageCacheManager::fileURLToCachedImageForImageURL(url, size, grayscale).toLocalFile();
    }
    bool idle() const { return manager()->operationQueue()->operationCount() == 0; }

    // Queues an operation the way the rows do and waits until the queue is idle; the image the
    // end block got (null when it was not called or got nothing).
    QImage fetch(const Url& url, int size, bool grayscale, Error* error = nullptr, int* calls = nullptr) {
        QImage result;
        int count = 0;
        auto operation = std::make_shared<BRImageCacheOperation>(url, size, grayscale);
        // The block writes to local variables by reference, which is valid because the wait below
        // normally outlasts the operation. The error is copied out only if the caller asked for
        // it.
        operation->setDidEndBlock([&](const QImage& image, const Error& e) {
            result = image;
            ++count;
            if (error)
                *error = e;
        });
        manager()->addImageCacheOperation(operation, this);
        // Either the block was called, or the operation is over without having called it. The
        // second case keeps a silent end from using up the whole 20 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return count > 0 || (idle() && operation->isFinished()); }, 20000));
        // The queue can be idle while the end is still waiting in the event loop; handling events
        // once more lets it be counted.
        QCoreApplication::processEvents();
        if (calls)
            *calls = count;
        return result;
    }

    TempHome home;
    Server server;
    // Wider than high and mostly red, so tests can tell by its shape whether it was squared and by
    // its colour whether it came from here or from the blue answers of the image server.
    const QImage picture = filled(600, 400, QColor(200, 40, 40));
};

} // namespace

TEST_F(ImageCacheTest, KeysFileNamesAndServerAddressFollowThePixelSize) {
    const Url url(QStringLiteral("http://example.com/art work.png"));
    const QString md5 = MD5Hash(url.absoluteString());
    // The pixel size is the size times the factor, as in 72 * 2 = 144, and it appears in both the
    // key and the file name. Grey pictures end in _1 in the key and in g in the file name, so the
    // two variants never share an entry. Size 0 stands for the picture's own size.
    const struct {
        int factor;
        int size;
        bool grayscale;
        QString key;
        QString file;
    } cases[] = {
        {1, 56, false, url.absoluteString() + "_56_0", md5 + "_56.jpg"},
        {1, 72, true, url.absoluteString() + "_72_1", md5 + "_72g.jpg"},
        {1, 0, false, url.absoluteString() + "_0_0", md5 + "_0.jpg"},
        {2, 56, false, url.absoluteString() + "_112_0", md5 + "_112.jpg"},
        {2, 72, true, url.absoluteString() + "_144_1", md5 + "_144g.jpg"},
    };
    for (const auto& c : cases) {
        ImageCacheManager::setScalingFactorForTesting(c.factor);
        EXPECT_EQ(ImageCacheManager::cacheKeyWithURL(url, c.size, c.grayscale), c.key);
        EXPECT_EQ(fileFor(url, c.size, c.grayscale), QDir(folder()).filePath(c.file));
    }
    // Escapes in the URL stay as they are.
    ImageCacheManager::setScalingFactorForTesting(1);
    const Url escaped(QStringLiteral("http://example.com/a%20b%2Fc.png"));
    EXPECT_EQ(ImageCacheManager::cacheKeyWithURL(escaped, 56, false).toStdString(),
              "http://example.com/a%20b%2Fc.png_56_0");
    // The address is escaped as a whole to fit into one query value: the % of %20 becomes %25,
    // giving %2520, so that decoding once returns the address exactly as it was. Dots are escaped
    // as well.
    EXPECT_EQ(ImageCacheManager::cacheURLForImageURL(escaped, 56).absoluteString().toStdString(),
              server.urlString("/image?ref=http%3A%2F%2Fexample%2Ecom%2Fa%2520b%252Fc%2Epng&size=56")
                  .toStdString());

    ImageCacheManager::setScalingFactorForTesting(2);
    // Here the address holds a plain space, which is escaped once to %20. The size sent is in
    // pixels: 56 * 2 = 112.
    EXPECT_EQ(
        ImageCacheManager::cacheURLForImageURL(url, 56).absoluteString().toStdString(),
        server.urlString("/image?ref=http%3A%2F%2Fexample%2Ecom%2Fart%20work%2Epng&size=112").toStdString());
    // Without an image server there is no address to ask, which has to show as an empty URL and
    // not as a relative one.
    UserDefaults::standardUserDefaults().setString(ImageCacheManager::kImageServerURLKey, QString());
    EXPECT_TRUE(ImageCacheManager::cacheURLForImageURL(url, 56).isEmpty());
}

TEST_F(ImageCacheTest, TheServersJPEGIsStoredAsItCame) {
    const QByteArray jpeg = encoded(filled(56, 56, Qt::blue), "jpg");
    server.setResponse(QStringLiteral("/image"), Server::Response::ok(jpeg, "image/jpeg"));
    const Url url = server.url(QStringLiteral("/art.png"));

    QImage delivered;
    bool calledAtOnce = false;
    manager()->imageForURL(url, 56, false, this, [&](const QImage& image) { delivered = image; });
    calledAtOnce = !delivered.isNull();
    EXPECT_FALSE(calledAtOnce) << "an uncached picture arrives later";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.isNull(); }, 10000));
    EXPECT_EQ(delivered.size(), QSize(56, 56));

    QFile file(fileFor(url, 56, false));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The same bytes, not just the same picture: decoding and encoding again would lose quality
    // for nothing. The original's address is not asked at all when the image server's answer is
    // good.
    EXPECT_EQ(file.readAll(), jpeg);
    EXPECT_TRUE(server.requests(QStringLiteral("/art.png")).isEmpty());
    const QList<Server::Request> asked = server.requests(QStringLiteral("/image"));
    ASSERT_EQ(asked.size(), 1);
    const QUrlQuery query(QUrl(QString::fromLatin1(asked[0].target)).query());
    // Decoded once, the parameter must give back the picture's address, or the image server would
    // fetch something else.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("ref"), QUrl::FullyDecoded).toStdString(),
              url.absoluteString().toStdString());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("size")), QStringLiteral("56"));

    // Now cached: the completion runs before the call returns, with no new request.
    QImage again;
    manager()->imageForURL(url, 56, false, this, [&](const QImage& image) { again = image; });
    EXPECT_FALSE(again.isNull());
    // From disk alone, after memory is forgotten.
    manager()->removeAllMemoryCacheEntries();
    EXPECT_FALSE(manager()->localImageForImageURL(url, 56, false).isNull());
    // Still the single request from the first call, so neither the memory hit nor the disk hit
    // went to the network.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ImageCacheTest, AnAnswerThatIsNotACompleteJPEGFallsBackToTheImageURL) {
    const QByteArray jpeg = encoded(filled(56, 56, Qt::blue), "jpg");
    // Each answer fails in another way: a valid picture in the wrong format, a JPEG whose last 40
    // bytes and with them its end marker are cut off, a start marker with half an end marker, and
    // an error status with a page as its body.
    const struct {
        const char* name;
        Server::Response answer;
    } cases[] = {
        {"a PNG", Server::Response::ok(encoded(filled(56, 56, Qt::blue), "png"), "image/png")},
        {"a truncated JPEG", Server::Response::ok(jpeg.left(jpeg.size() - 40), "image/jpeg")},
        {"three bytes", Server::Response::ok(QByteArray("\xFF\xD8\xD9", 3), "image/jpeg")},
        {"an error page", Server::Response::withStatus(500, "<html>down</html>")},
    };
    server.setResponse(QStringLiteral("/art.png"),
                       Server::Response::ok(encoded(picture, "png"), "image/png"));
    int n = 0;
    for (const auto& c : cases) {
        server.setResponse(QStringLiteral("/image"), c.answer);
        // Cleared in each round so that the count of requests for the original is that of this
        // case alone.
        server.clearRequests();
        // A new image URL each time, so nothing is cached yet.
        const Url url = server.url(QStringLiteral("/art.png?case=%1").arg(++n));
        const QImage image = fetch(url, 56, false);
        // The original is 600 by 400, so this size shows that it was cropped or scaled to a square
        // on this side and not stored as it came.
        ASSERT_EQ(image.size(), QSize(56, 56)) << c.name;
        EXPECT_EQ(server.requests(QStringLiteral("/art.png")).size(), 1) << c.name;
        // The file holds the squared picture as a whole JPEG, not the server's answer.
        QFile file(fileFor(url, 56, false));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        const QByteArray stored = file.readAll();
        EXPECT_TRUE(BRImageCacheOperation::isJPEGValid(stored)) << c.name;
        EXPECT_EQ(ImageFromData(stored).size(), QSize(56, 56)) << c.name;
        // The original has a red value of 200 and the blue answers one of 0. JPEG does not keep
        // colours exactly, hence a threshold between the two and not an equality.
        const QRgb middle = ImageFromData(stored).pixel(28, 28);
        EXPECT_GT(qRed(middle), 150) << c.name << ": the picture's own colour";
    }
}

// The check looks for the start marker FF D8 and the end marker FF D9 at the two ends of the data.
// Four bytes that are nothing but the markers pass, three are too few to hold both, and one byte
// after the end marker is enough to fail.
TEST_F(ImageCacheTest, JPEGCheck) {
    EXPECT_FALSE(BRImageCacheOperation::isJPEGValid(QByteArray("\xFF\xD8\xD9", 3)));
    EXPECT_TRUE(BRImageCacheOperation::isJPEGValid(QByteArray("\xFF\xD8\xFF\xD9", 4)));
    EXPECT_FALSE(BRImageCacheOperation::isJPEGValid(QByteArray("\xFF\xD8\xFF\xD9\x00", 5)));
    EXPECT_FALSE(BRImageCacheOperation::isJPEGValid(QByteArray("\x00\xD8\xFF\xD9", 4)));
    EXPECT_FALSE(BRImageCacheOperation::isJPEGValid(QByteArray()));
}

TEST_F(ImageCacheTest, GreyFullSizeAndFailures) {
    server.setResponse(QStringLiteral("/image"),
                       Server::Response::ok(encoded(filled(72, 72, Qt::white), "jpg")));
    server.setResponse(QStringLiteral("/art.png"),
                       Server::Response::ok(encoded(picture, "png"), "image/png"));
    const Url url = server.url(QStringLiteral("/art.png"));

    // Grey from the server: the bluish grey of white, written as the "g" file.
    const QImage grey = fetch(url, 72, true);
    ASSERT_EQ(grey.size(), QSize(72, 72));
    EXPECT_EQ(grey.pixel(10, 10), qRgb(255, 255, 255));
    EXPECT_TRUE(QFileInfo::exists(fileFor(url, 72, true)));
    // The grey request leaves the colour variant alone: a row that wants colour must not find a
    // grey picture, nor believe that a colour one is cached.
    EXPECT_FALSE(QFileInfo::exists(fileFor(url, 72, false)));

    // Full size: the image URL alone, the picture at its own size in the "_0" file.
    server.clearRequests();
    // Size 0 bypasses the image server, which has only scaled pictures to give. The requests were
    // cleared just before, so the empty list below speaks for this fetch alone.
    const QImage full = fetch(url, 0, false);
    EXPECT_EQ(full.size(), QSize(600, 400));
    EXPECT_TRUE(server.requests(QStringLiteral("/image")).isEmpty());
    EXPECT_EQ(ImageFromFile(fileFor(url, 0, false)).size(), QSize(600, 400));

    // Nothing anywhere: the end block gets no picture and the error; no file is left.
    server.setResponse(QStringLiteral("/image"), Server::Response::withStatus(404));
    Error error;
    // Nothing normally listens on this port, so the fallback is refused at once, while the image
    // server answers 404. With both sources gone the operation has to end with an error.
    const Url gone(QStringLiteral("http://127.0.0.1:1/missing.png"));
    EXPECT_TRUE(fetch(gone, 56, false, &error).isNull());
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(QFileInfo::exists(fileFor(gone, 56, false)));
}

TEST_F(ImageCacheTest, OnlyWebAddressesAreFetchedAndAnswersAreCapped) {
    server.setResponse(QStringLiteral("/image"), Server::Response::withStatus(404));
    QTemporaryFile local;
    ASSERT_TRUE(local.open());
    local.write(encoded(picture, "png"));
    // Closing writes the data out but keeps the file on disk until the object is destroyed. The
    // picture is thus readable during the fetch, and the refusal must come from the kind of
    // address.
    local.close();
    Error error;
    const Url file = Url::fromLocalFile(local.fileName());
    EXPECT_TRUE(fetch(file, 56, false, &error).isNull());
    EXPECT_EQ(error.code(), -1002);
    EXPECT_FALSE(QFileInfo::exists(fileFor(file, 56, false)));

    // A picture larger than the operation accepts is not taken.
    server.setResponse(QStringLiteral("/big.png"),
                       Server::Response::ok(encoded(picture, "png"), "image/png"));
    const Url big = server.url(QStringLiteral("/big.png"));
    QImage result;
    int calls = 0;
    // Built by hand and not through fetch(), because the limit has to be set before the operation
    // is queued.
    auto operation = std::make_shared<BRImageCacheOperation>(big, 56, false);
    EXPECT_EQ(operation->limitSize(), BRImageCacheOperation::kMaximumImageBytes);
    // Far below the size of the encoded picture. The end block must still be called, with a null
    // image, and nothing may be written to the cache.
    operation->setLimitSize(100);
    operation->setDidEndBlock([&](const QImage& image, const Error&) {
        result = image;
        ++calls;
    });
    manager()->addImageCacheOperation(operation, this);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 10000));
    EXPECT_TRUE(result.isNull());
    EXPECT_FALSE(QFileInfo::exists(fileFor(big, 56, false)));
}

TEST_F(ImageCacheTest, CancellingBySenderStopsOnlyThatSendersRequests) {
    Server::Response stalled = Server::Response::ok({});
    // The connection stays open without an answer, which keeps these two operations in the queue
    // until they are cancelled.
    stalled.interruption = Server::Interruption::StallBeforeAnswer;
    server.setResponse(QStringLiteral("/image"), Server::Response::withStatus(404));
    server.setResponse(QStringLiteral("/slow.png"), stalled);
    server.setResponse(QStringLiteral("/art.png"),
                       Server::Response::ok(encoded(picture, "png"), "image/png"));

    // Only the addresses of these three matter: a sender is told apart by its pointer, and the
    // values are not used.
    int senderA = 0, senderB = 0, nobody = 0;
    int callsA = 0, callsB = 0;
    for (int i = 0; i < 2; ++i) {
        auto operation = std::make_shared<BRImageCacheOperation>(
            server.url(QStringLiteral("/slow.png?%1").arg(i)), 56, false);
        operation->setDidEndBlock([&](const QImage&, const Error&) { ++callsA; });
        manager()->addImageCacheOperation(operation, &senderA);
    }
    auto other = std::make_shared<BRImageCacheOperation>(server.url(QStringLiteral("/art.png")), 56, false);
    other->setDidEndBlock([&](const QImage&, const Error&) { ++callsB; });
    manager()->addImageCacheOperation(other, &senderB);

    // Waits until both slow requests have reached the server, so that the cancelling further down
    // hits operations that are loading and not ones that still wait.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requests(QStringLiteral("/slow.png")).size() == 2; }, 10000));
    // Neither an unknown sender nor a null one may match anything. If null counted as everybody,
    // the two slow operations would vanish here.
    manager()->cancelImageCacheOperationsWithSender(&nobody);
    manager()->cancelImageCacheOperationsWithSender(nullptr);
    // The queue counts the finished operation out just after its end is delivered.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return callsB == 1 && manager()->operationQueue()->operationCount() <= 2; }, 10000));
    EXPECT_EQ(manager()->operationQueue()->operationCount(), 2)
        << "a sender that queued nothing cancels nothing";

    manager()->cancelImageCacheOperationsWithSender(&senderA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 10000));
    // An end block called by mistake would come through the event loop, so events are handled
    // before the count of 0 is trusted.
    QCoreApplication::processEvents();
    EXPECT_EQ(callsA, 0);
    EXPECT_EQ(callsB, 1);
}

TEST_F(ImageCacheTest, ClearingAFeedRemovesItsPicturesOnly) {
    DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
    ASSERT_NE(store->objectContext(), nullptr);
    auto* feed = store->objectContext()->insert<CDFeed>(QStringLiteral("Feed"));
    const Url mine(QStringLiteral("http://example.com/mine.png"));
    const Url theirs(QStringLiteral("http://example.com/theirs.png"));
    feed->setImageURL(mine);
    const QImage small = filled(8, 8, Qt::green);
    // Fills disk and memory for two addresses in four sizes, so that a size the clearing forgets,
    // or a picture of the other address that it takes along, is noticed.
    for (const Url& url : {mine, theirs})
        for (int size : {56, 72, 320, 0}) {
            ASSERT_TRUE(WriteJPEGImageToFile(small, fileFor(url, size, false)));
            manager()->cacheImage(small, url, size, false);
        }
    manager()->clearCachedImagesOfFeed(feed);
    for (int size : {56, 72, 320, 0}) {
        EXPECT_FALSE(QFileInfo::exists(fileFor(mine, size, false))) << size;
        // Memory is checked apart from the disk: with the file gone, a picture left in memory
        // would still be shown.
        EXPECT_TRUE(
            manager()->cachedImageForKey(ImageCacheManager::cacheKeyWithURL(mine, size, false)).isNull());
        EXPECT_TRUE(QFileInfo::exists(fileFor(theirs, size, false))) << size;
        EXPECT_FALSE(manager()->localImageForImageURL(theirs, size, false).isNull());
    }
    feed->setImageURL(Url());
    manager()->clearCachedImagesOfFeed(feed); // no picture: nothing to do
    manager()->clearCachedImagesOfFeed(nullptr);

    // A folder with a file in it shows that clearing the whole cache also removes nested content,
    // which deleting plain files alone would leave behind.
    QDir().mkpath(QDir(folder()).filePath(QStringLiteral("nested")));
    QFile(QDir(folder()).filePath(QStringLiteral("nested/x.jpg"))).open(QIODevice::WriteOnly);
    EXPECT_TRUE(manager()->clearTheFuckingCache());
    EXPECT_TRUE(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(manager()->memoryCacheCost(), 0);
    // Done last because the feed comes from this manager's context and must not be used once the
    // manager is reset.
    DatabaseManager::resetSharedDatabaseManagerForTesting();
}

TEST_F(ImageCacheTest, TheMemoryCacheIsBoundedInBytes) {
    const QImage row = filled(56, 56, Qt::red); // 12,544 bytes
    // Seven pictures take 7 * 12544 = 87808 bytes and an eighth would make 100352, over the limit.
    // The cost must therefore end between 80000 and 100000: the upper bound proves the limit, the
    // lower one that the cache is not simply emptied when it is full.
    manager()->setMemoryCacheLimit(100 * 1000);
    for (int i = 0; i < 50; ++i)
        manager()->cacheImage(row, Url(QStringLiteral("http://example.com/%1.png").arg(i)), 56, false);
    EXPECT_LE(manager()->memoryCacheCost(), 100 * 1000);
    EXPECT_GT(manager()->memoryCacheCost(), 80 * 1000);
    // The most recent pictures stay, the oldest went.
    EXPECT_FALSE(manager()
                     ->cachedImageForKey(ImageCacheManager::cacheKeyWithURL(
                         Url(QStringLiteral("http://example.com/49.png")), 56, false))
                     .isNull());
    EXPECT_TRUE(manager()
                    ->cachedImageForKey(ImageCacheManager::cacheKeyWithURL(
                        Url(QStringLiteral("http://example.com/0.png")), 56, false))
                    .isNull());
    // A disk read fills memory again.
    const Url url(QStringLiteral("http://example.com/0.png"));
    // This is the address whose picture was just shown to be gone from memory, so the image can
    // only come from the file, and finding its key afterwards proves that the read stored it
    // again.
    ASSERT_TRUE(WriteJPEGImageToFile(row, fileFor(url, 56, false)));
    EXPECT_FALSE(manager()->localImageForImageURL(url, 56, false).isNull());
    EXPECT_FALSE(manager()->cachedImageForKey(ImageCacheManager::cacheKeyWithURL(url, 56, false)).isNull());
}

TEST_F(ImageCacheTest, TwoRequestsAtOnceBothEndWithTheSamePictureAndAFailureCallsNothing) {
    server.setResponse(QStringLiteral("/image"),
                       Server::Response::ok(encoded(filled(56, 56, Qt::blue), "jpg"), "image/jpeg"));
    const Url url = server.url(QStringLiteral("/twice.png"));
    int arrived = 0;
    // Both calls are made before any events are handled, so the second cannot find the first one's
    // result. Each must still get its own completion, although both write to the same file name.
    for (int i = 0; i < 2; ++i)
        manager()->imageForURL(url, 56, false, this, [&](const QImage& image) {
            EXPECT_EQ(image.size(), QSize(56, 56));
            ++arrived;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived == 2; }, 10000));
    EXPECT_EQ(ImageFromFile(fileFor(url, 56, false)).size(), QSize(56, 56));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 1) << "one file, no temporary left";

    // Nothing to be had: the completion is never called.
    server.setResponse(QStringLiteral("/image"), Server::Response::withStatus(404));
    int calls = 0;
    manager()->imageForURL(server.url(QStringLiteral("/nothing.png")), 56, false, this,
                           [&](const QImage&) { ++calls; });
    // There is no completion to wait for in this case, so the idle queue marks the end, and the
    // events handled after it would bring out a call that should not happen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}
