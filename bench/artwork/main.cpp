// The artwork cache with a library of 500 feeds: every feed's picture is fetched once from a
// loopback image server at 56 and at 320 points (which fills the disk cache), then memory is
// emptied and the rows are "scrolled": the first 50 rows' pictures at 56 points from disk, then all
// 500, then all 500 at 320 points, as the subscription rows and the player ask for them. Prints
// the times and the growth of resident memory over the scroll.
#include "ImageCacheManager.h"
#include "LoopbackHttpServer.h"
#include "OperationQueue.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QUrlQuery>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kFeeds = 500;

double residentMB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// A JPEG of a picture at the pixel size, with some detail so it is not trivially small.
QByteArray jpegOfSize(int side, int seed) {
    QImage image(side, side, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor::fromHsv(seed * 37 % 360, 160, 200));
    for (int i = 0; i < 12; ++i)
        painter.fillRect(QRect((i * 13 + seed) % side, (i * 29) % side, side / 5, side / 7),
                         QColor::fromHsv((seed + i * 50) % 360, 200, 120));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpg").write(image);
    return bytes;
}

Url artworkURL(const LoopbackHttpServer& server, int feed) {
    return server.url(QStringLiteral("/artwork/%1.png").arg(feed));
}

// Milliseconds to fetch every feed's picture at the size through the cache's queue; -1 on failure.
double fetchAll(ImageCacheManager* cache, const LoopbackHttpServer& server, int size) {
    int arrived = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kFeeds; ++i)
        cache->imageForURL(artworkURL(server, i), size, false, cache, [&](const QImage&) { ++arrived; });
    while (arrived < kFeeds && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return arrived == kFeeds ? timer.nsecsElapsed() / 1e6 : -1;
}

// Milliseconds to take rows [from, to) from the local cache; counts the pictures found.
double scroll(ImageCacheManager* cache, const LoopbackHttpServer& server, int from, int to, int size,
              int* found) {
    QElapsedTimer timer;
    timer.start();
    for (int i = from; i < to; ++i)
        if (!cache->localImageForImageURL(artworkURL(server, i), size, false).isNull())
            ++*found;
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TempHome home;
    const QString folder = home.filePath(QStringLiteral("Images"));
    QDir().mkpath(folder);
    ImageCacheManager::setImageCacheFolder(folder);

    // The image server answers each size with its own JPEG, as the real one scales.
    QHash<int, QByteArray> answers;
    for (int side : {56, 320})
        answers.insert(side, jpegOfSize(side, side));
    LoopbackHttpServer server;
    server.setFallbackHandler([answers](const LoopbackHttpServer::Request& request) {
        const QUrlQuery query(QUrl(QString::fromLatin1(request.target)).query());
        const int side = query.queryItemValue(QStringLiteral("size")).toInt();
        if (request.path == "/image" && answers.contains(side))
            return LoopbackHttpServer::Response::ok(answers.value(side), "image/jpeg");
        return LoopbackHttpServer::Response::withStatus(404);
    });
    UserDefaults::standardUserDefaults().setString(ImageCacheManager::kImageServerURLKey,
                                                   server.urlString("/"));

    ImageCacheManager* cache = ImageCacheManager::sharedImageCacheManager();
    const double fetch56 = fetchAll(cache, server, 56);
    const double fetch320 = fetchAll(cache, server, 320);
    cache->operationQueue()->waitUntilAllOperationsAreFinished();
    if (fetch56 < 0 || fetch320 < 0) {
        std::fprintf(stderr, "fetching from the loopback image server failed\n");
        return 1;
    }

    cache->removeAllMemoryCacheEntries();
    malloc_trim(0);
    const double before = residentMB();
    int found = 0;
    const double first50 = scroll(cache, server, 0, 50, 56, &found);
    const double rest = scroll(cache, server, 50, kFeeds, 56, &found);
    const double rssAfter56 = residentMB();
    const double all320 = scroll(cache, server, 0, kFeeds, 320, &found);
    // Scrolling back up: the small pictures again, from memory where the cache kept them.
    const double again56 = scroll(cache, server, 0, kFeeds, 56, &found);
    const double after = residentMB();

    std::printf("feeds=%d\n", kFeeds);
    std::printf("fetch_500_at_56_from_loopback_server_ms=%.1f\n", fetch56);
    std::printf("fetch_500_at_320_from_loopback_server_ms=%.1f\n", fetch320);
    std::printf("first_50_rows_at_56_from_disk_ms=%.2f (goal < 100)\n", first50);
    std::printf("all_500_rows_at_56_from_disk_ms=%.2f\n", first50 + rest);
    std::printf("all_500_at_320_from_disk_ms=%.2f\n", all320);
    std::printf("all_500_at_56_again_ms=%.2f\n", again56);
    std::printf("pictures_found=%d of %d\n", found, 3 * kFeeds);
    std::printf("memory_cache_mb=%.1f (limit %.0f)\n", cache->memoryCacheCost() / 1048576.0,
                cache->memoryCacheLimit() / 1048576.0);
    std::printf("rss_growth_after_500_at_56_mb=%.1f\n", rssAfter56 - before);
    std::printf("rss_growth_after_500_at_56_and_320_mb=%.1f (goal < 50)\n", after - before);
    return 0;
}
