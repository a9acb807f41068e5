// Forced refreshes of 200 subscriptions against a loopback server in this process: first every
// feed answers 304 (goal: the whole run under 2 s), then every feed has changed with 100 new
// episodes (goal: under 5 s); then an OPML import of 500 feeds. Prints one line per figure.
#include "BRApplication.h"
#include "BRFeed.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "LoopbackHttpServer.h"
#include "NotificationCenter.h"
#include "SubscriptionManager.h"
#include "TempHome.h"
#include "UserDefaults.h"
#include "UserNotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

int kFeeds = 200;
int kEpisodes = 100;
int kImportFeeds = 500;

using Response = LoopbackHttpServer::Response;

void line(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

void pointHomeAt(const QString& home) {
    TempHome::pointEnvironmentAt(home);
    UserDefaults::standardUserDefaults().reopen();
}

// New episodes are counted, not shown.
class SilentNotifications : public UserNotificationCenter {
public:
    void deliverNotification(const QString&, const QString&, const QString&) override {}
};

QByteArray feedDocument(int feed, int generation, int episodes) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>Feed " +
                     QByteArray::number(feed) + "</title><link>http://127.0.0.1:9/site</link>";
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-generation * 200);
    for (int i = 0; i < episodes; ++i) {
        const QByteArray id = QByteArray::number(generation) + "-" + QByteArray::number(i);
        xml += "<item><title>Episode " + id + "</title><guid>" + id + "</guid><pubDate>" +
               base.addSecs(qint64(i) * -3600).toString(Qt::RFC2822Date).toUtf8() +
               "</pubDate><description>Notes of episode " + id +
               "</description><enclosure url=\"http://127.0.0.1:9/media/" + QByteArray::number(feed) + "/" +
               id + ".mp3\" length=\"1000\" type=\"audio/mpeg\"/></item>";
    }
    return xml + "</channel></rss>";
}

// Runs a forced refresh of every feed and waits for its end; milliseconds.
double timedRefresh(SubscriptionManager* manager) {
    bool finished = false;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer,
                                                    SubscriptionManager::DidFinishRefreshingFeedsNotification,
                                                    [&](const Notification&) { finished = true; });
    QElapsedTimer timer;
    timer.start();
    manager->refreshAllFeedsForce(true);
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    pointHomeAt(home.path());
    QCoreApplication app(argc, argv);
    // bench_refresh [FEEDS [EPISODES [IMPORTED]]] for smaller runs.
    if (argc > 1)
        kFeeds = std::atoi(argv[1]);
    if (argc > 2)
        kEpisodes = std::atoi(argv[2]);
    if (argc > 3)
        kImportFeeds = std::atoi(argv[3]);
    UserNotificationCenter::setDefaultUserNotificationCenter(std::make_shared<SilentNotifications>());

    LoopbackHttpServer server;
    QMutex mutex;
    QHash<QByteArray, QByteArray> bodies; // path -> body
    QHash<QByteArray, QByteArray> etags;  // path -> entity tag
    server.setFallbackHandler([&](const LoopbackHttpServer::Request& request) {
        QMutexLocker lock(&mutex);
        const QByteArray etag = etags.value(request.path);
        if (!bodies.contains(request.path))
            return Response::withStatus(404);
        if (!etag.isEmpty() && request.header("If-None-Match") == etag)
            return Response::withStatus(304);
        Response response = Response::ok(bodies.value(request.path), "application/rss+xml");
        if (!etag.isEmpty())
            response.addHeader("ETag", etag);
        return response;
    });

    DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
    SubscriptionManager* manager = SubscriptionManager::sharedSubscriptionManager();

    // 200 stored subscriptions of 100 episodes each, their entity tags known to the server.
    QElapsedTimer setup;
    setup.start();
    {
        DatabaseManager::InterruptSavingScope oneSave(store);
        for (int f = 0; f < kFeeds; ++f) {
            const QByteArray path = "/feed/" + QByteArray::number(f);
            const QByteArray body = feedDocument(f, 1, kEpisodes);
            {
                QMutexLocker lock(&mutex);
                bodies.insert(path, body);
                etags.insert(path, "\"g1-" + QByteArray::number(f) + "\"");
            }
            BRFeedPtr parsed = BRFeed::feed();
            parsed->setTitle(QStringLiteral("Feed %1").arg(f));
            parsed->setSourceURL(server.url(QString::fromLatin1(path)));
            CDFeed* feed = store->subscribeFeed(parsed, DatabaseManager::KeepEpisodeStateOption |
                                                            DatabaseManager::KeepFeedPlaceOption);
            feed->setRank(f);
        }
    }
    store->save();
    // A first refresh stores every feed's episodes, entity tag and content hash.
    const double first = timedRefresh(manager);
    line(QStringLiteral("setup: %1 feeds, first refresh of %2 episodes in %3 ms")
             .arg(kFeeds)
             .arg(kFeeds * kEpisodes)
             .arg(first, 0, 'f', 0));

    server.clearRequests();
    const double unchanged = timedRefresh(manager);
    line(QStringLiteral("forced refresh, %1 feeds all answering 304: %2 ms (goal < 2000 ms; %3 requests)")
             .arg(kFeeds)
             .arg(unchanged, 0, 'f', 0)
             .arg(server.requests().size()));

    {
        QMutexLocker lock(&mutex);
        for (int f = 0; f < kFeeds; ++f) {
            const QByteArray path = "/feed/" + QByteArray::number(f);
            bodies.insert(path, feedDocument(f, 2, kEpisodes));
            etags.insert(path, "\"g2-" + QByteArray::number(f) + "\"");
        }
    }
    const double changed = timedRefresh(manager);
    line(QStringLiteral(
             "forced refresh, %1 feeds all changed (%2 new episodes each): %3 ms (goal < 5000 ms; %4 added)")
             .arg(kFeeds)
             .arg(kEpisodes)
             .arg(changed, 0, 'f', 0)
             .arg(manager->numOfNewEpisodesAfterRefresh()));

    // An OPML import of 500 new feeds of 10 episodes each.
    QByteArray opml = "<?xml version=\"1.0\"?><opml version=\"1.0\"><head/><body>";
    {
        QMutexLocker lock(&mutex);
        for (int i = 0; i < kImportFeeds; ++i) {
            const QByteArray path = "/import/" + QByteArray::number(i);
            bodies.insert(path, feedDocument(1000 + i, 1, 10));
            opml += "<outline text=\"Import " + QByteArray::number(i) + "\" type=\"rss\" xmlUrl=\"" +
                    server.urlString(QString::fromLatin1(path)).toUtf8() + "\"/>";
        }
    }
    opml += "</body></opml>";
    bool imported = false;
    QElapsedTimer importTimer;
    importTimer.start();
    manager->importOPMLData(opml, [&] { imported = true; });
    while (!imported)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    line(QStringLiteral("OPML import of %1 feeds: %2 ms (%3 subscriptions now)")
             .arg(kImportFeeds)
             .arg(double(importTimer.nsecsElapsed()) / 1e6, 0, 'f', 0)
             .arg(store->feeds().size()));

    SubscriptionManager::resetSharedSubscriptionManagerForTesting();
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    return 0;
}
