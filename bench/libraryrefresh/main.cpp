// The 100,000-episode library (500 feeds, bench/support) refreshed through the real managers: the
// store, the subscription manager and the download manager, against a loopback server that lists
// each feed's 20 newest episodes with about 2 KB of escaped HTML notes each. Three forced
// refreshes: every listed episode's notes rewritten (a library built elsewhere), one new episode
// in each feed (automatically downloaded, as the default settings have it), every feed answering
// 304. Then ten searches through the toolbar's filter. Prints the main thread's longest stall in
// each refresh (goal < 50 ms) and the resident memory after the start, the refreshes and the
// searches (goal < 200 MB).
// Usage: bench_libraryrefresh [--keep] | bench_libraryrefresh --phase measure <home>
#include "BRApplication.h"
#include "BRFilterBar.h"
#include "BRManagedObjectContext.h"
#include "BRStandardEpisodeServices.h"
#include "BRSubscriptionFilteringArrayController.h"
#include "BenchLibrary.h"
#include "CDFeed.h"
#include "CacheManager.h"
#include "CacheManagerStoreDownloads.h"
#include "CacheManagerSubscriptionDownloads.h"
#include "DatabaseManager.h"
#include "FakePowerAssertions.h"
#include "ForcedRefresh.h"
#include "LoopbackHttpServer.h"
#include "MemoryPolicy.h"
#include "NotificationCenter.h"
#include "StallWatch.h"
#include "StoreSettings.h"
#include "SubscriptionList.h"
#include "SubscriptionManager.h"
#include "UserDefaults.h"
#include "UserNotificationCenter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>

namespace {

using Response = LoopbackHttpServer::Response;

constexpr int kListedEpisodes = 20;

int build() {
    BenchLibraryShape shape;
    shape.rareGuests = true;
    return buildBenchLibrary(shape);
}

// New episodes are counted, not shown.
class SilentNotifications : public UserNotificationCenter {
public:
    void deliverNotification(const QString&, const QString&, const QString&) override {}
};

// Feed n as the server lists it: its newest stored episodes as the library has them (the same
// guids and dates), and from generation 2 on one episode more.
QByteArray feedDocument(LoopbackHttpServer& server, int feed, int generation,
                        const QByteArray& escapedNotes) {
    const QByteArray f = QByteArray::number(feed);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC);
    const int newest = 199 + (generation > 1 ? 1 : 0);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                     "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel><title>Podcast " +
                     f + "</title><link>http://127.0.0.1:9/show/" + f + "</link>\n";
    for (int e = newest; e > newest - kListedEpisodes; --e) {
        const QByteArray id = f + "-" + QByteArray::number(e);
        xml += "<item><title>Episode " + QByteArray::number(e) + " of podcast " + f + "</title><guid>guid-" +
               id + "</guid><pubDate>" +
               start.addSecs(qint64(e) * 86400 + feed).toString(Qt::RFC2822Date).toUtf8() +
               "</pubDate><itunes:duration>30:00</itunes:duration><description>" + escapedNotes +
               "</description><enclosure url=\"" +
               server.urlString(QStringLiteral("/media/%1.mp3").arg(QString::fromLatin1(id))).toUtf8() +
               "\" length=\"1000\" type=\"audio/mpeg\"/></item>\n";
    }
    return xml + "</channel></rss>";
}

// A forced refresh of every feed; milliseconds until its end, and the longest stall meanwhile.
double refresh(SubscriptionManager* subscriptions, double* stall) {
    StallWatch watch;
    const double ms = benchForcedRefresh(subscriptions);
    *stall = watch.longestMs();
    return ms;
}

// Types the query into the filter bar and waits until the list shows its answer.
void search(BRFilterBar& bar, BRSubscriptionFilteringArrayController& feeds, const QString& query) {
    bar.setSearchQuery(query);
    while (feeds.isSearching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int measure() {
    // As the shipped defaults have it: new audio episodes are downloaded.
    UserDefaults::standardUserDefaults().setBool(StoreSettings::kAutoCacheNewAudioEpisodes, true);
    BRApplication::sharedApplication()->setNetworkAccessTechnology(BRApplication::NetworkReachable);

    LoopbackHttpServer server;
    std::atomic<int> generation = 1;
    QByteArray escaped = benchShowNotes(0).toUtf8();
    escaped.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
    server.setFallbackHandler([&](const LoopbackHttpServer::Request& request) {
        if (request.path.startsWith("/media/"))
            return Response::generated(1000, "audio/mpeg");
        if (!request.path.startsWith("/feed/"))
            return Response::withStatus(404);
        const int feed = request.path.mid(6).toInt();
        const int now = generation.load();
        const QByteArray etag =
            "\"g" + QByteArray::number(std::min(now, 2)) + "-" + QByteArray::number(feed) + "\"";
        if (request.header("If-None-Match") == etag)
            return Response::withStatus(304);
        Response response = Response::ok(feedDocument(server, feed, now, escaped), "application/rss+xml");
        response.addHeader("ETag", etag);
        return response;
    });

    // The start: the store, the download manager and the subscription manager, the subscriptions
    // listed; the feeds then point at the loopback server.
    QElapsedTimer startTimer;
    startTimer.start();
    DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
    BRManagedObjectContext* context = store->objectContext();
    if (!context)
        return 1;
    CacheManager::setPowerAssertions(std::make_shared<FakePowerAssertions>());
    SubscriptionManager* subscriptions = SubscriptionManager::sharedSubscriptionManager();
    subscriptions->setUserNotifications(std::make_shared<SilentNotifications>());
    store->setSubscriptions(SubscriptionManager::storeSubscriptions());
    store->setDownloads(std::make_shared<CacheManagerStoreDownloads>());
    subscriptions->setDownloads(std::make_shared<CacheManagerSubscriptionDownloads>());
    CacheManager::sharedCacheManager();
    subscriptions->checkTimer()->stop();
    BRFilterBar bar;
    BRFilterBar::setMainFilterBar(&bar);
    BRStandardEpisodeServices episodes;
    BRSubscriptionFilteringArrayController feeds(&episodes);
    listSubscribedFeeds(feeds, context);
    for (CDFeed* feed : store->visibleFeeds()) {
        const int n = feed->title().mid(8).toInt(); // "Podcast <n>"
        feed->setSourceURL(server.url(QStringLiteral("/feed/%1").arg(n)));
    }
    store->save();
    const double startMs = benchMilliseconds(startTimer);
    benchLine(QStringLiteral("start: %1 subscriptions listed in %2 ms; resident memory %3 MB")
                  .arg(feeds.arrangedObjects().size())
                  .arg(startMs, 0, 'f', 0)
                  .arg(benchResidentMegabytes(), 0, 'f', 0));

    const struct Run {
        const char* what;
        int generation;
    } runs[] = {
        {"every listed episode's notes rewritten", 1},
        {"one new episode in each feed, downloaded", 2},
        {"every feed answering 304", 3},
    };
    for (const Run& run : runs) {
        generation = run.generation;
        server.clearRequests();
        double stall = 0;
        const double ms = refresh(subscriptions, &stall);
        qsizetype fetched = 0;
        qsizetype downloads = 0;
        for (const LoopbackHttpServer::Request& request : server.requests())
            (request.path.startsWith("/media/") ? downloads : fetched) += 1;
        benchLine(
            QStringLiteral("forced refresh of %1 feeds (%2): %3 ms, %4 new episodes, %5 downloads so far; "
                           "longest main-thread stall %6 ms (goal < 50 ms)")
                .arg(fetched)
                .arg(QLatin1String(run.what))
                .arg(ms, 0, 'f', 0)
                .arg(subscriptions->numOfNewEpisodesAfterRefresh())
                .arg(downloads)
                .arg(stall, 0, 'f', 0));
    }
    benchLine(QStringLiteral("resident memory after the refreshes: %1 MB")
                  .arg(benchResidentMegabytes(), 0, 'f', 0));

    {
        StallWatch watch;
        for (int i = 0; i < 10; ++i)
            search(bar, feeds, QStringLiteral("episode %1").arg(i * 7));
        search(bar, feeds, QString());
        benchLine(
            QStringLiteral("ten searches: longest main-thread stall %1 ms; resident memory after them: %2 MB "
                           "(goal < 200 MB)")
                .arg(watch.longestMs(), 0, 'f', 0)
                .arg(benchResidentMegabytes(), 0, 'f', 0));
    }
    BRFilterBar::setMainFilterBar(nullptr);
    SubscriptionManager::resetSharedSubscriptionManagerForTesting();
    CacheManager::resetSharedCacheManagerForTesting();
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    applyMemoryPolicy(); // as the application does
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brimlet"));
    return runBenchPhases(build, measure);
}
