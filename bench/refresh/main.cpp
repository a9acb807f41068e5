// Forced refreshes of 200 subscriptions against a loopback server in this process: first every
// feed answers 304 (goal: the whole run under 2 s), then every feed has changed with 100 new
// episodes (goal: under 5 s); then an OPML import of 500 small feeds. Then, in a fresh process,
// feeds shaped like real ones (120 episodes of about 3.4 KB each, escaped HTML show notes):
// an OPML import of 300 of them, their forced refresh all answering 304 and all changed, with
// the resident memory and the longest main-thread stall, and the changed refresh against its
// floor (one curl fetch of the same bodies and a bare expat pass over them). Prints one line per
// figure.
#include "BRApplication.h"
#include "BRFeed.h"
#include "BenchLibrary.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "ForcedRefresh.h"
#include "LoopbackHttpServer.h"
#include "NotificationCenter.h"
#include "StallWatch.h"
#include "StoreFeeds.h"
#include "StoreLists.h"
#include "SubscriptionManager.h"
#include "TempHome.h"
#include "UserDefaults.h"
#include "UserNotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <expat.h>

namespace {

// Not constants, because main() overwrites them from its arguments. The real-shaped run takes its
// sizes as parameters instead and uses none of the three.
int kFeeds = 200;
int kEpisodes = 100;
int kImportFeeds = 500;

using Response = LoopbackHttpServer::Response;

// Flushed at once: a piped stdout is buffered, and the child process started at the end of main()
// writes to the same output, so unflushed lines could come out after the child's.
void line(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// The environment changes first, so that the settings are reopened with the new home already in
// place. main() calls this before anything touches the shared managers.
void pointHomeAt(const QString& home) {
    TempHome::pointEnvironmentAt(home);
    UserDefaults::standardUserDefaults().reopen();
}

// New episodes are counted, not shown.
class SilentNotifications : public UserNotificationCenter {
public:
    void deliverNotification(const QString&, const QString&, const QString&) override {}
};

// The guid is made of generation and index, such as "2-7", so generation 2 shares no guid with
// generation 1 and all its episodes count as new. The feed's number isn't in it: guids repeat from
// feed to feed and are unique only within one.
QByteArray feedDocument(int feed, int generation, int episodes) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>Feed " +
                     QByteArray::number(feed) + "</title><link>http://127.0.0.1:9/site</link>";
    // Generation 1 starts 200 days back and generation 2 400 days back. A hundred episodes an hour
    // apart span about four days, so the two don't overlap in time. The clock is read on each
    // call, so two calls can give different bytes; callers keep the body they serve.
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

// A feed as podcasts publish them: many namespaces, about 2 KB of escaped HTML in the summary
// and the description together, the same notes again as CDATA content, an enclosure and an
// image each (about 3.4 KB an episode, as in a real 306-feed subscription list).
// Generation 2 lists one more episode than generation 1.
int kNotesBytes = 750;

// The dates count from a fixed day and the ids from the episode's number, so the same arguments
// give the same bytes. With 120 episodes, generation 1 of feed 5 lists 5-120 down to 5-1 and
// generation 2 puts 5-121 on top; the other items stay byte for byte the same.
QByteArray realisticFeedDocument(int feed, int generation, int episodes) {
    const QByteArray f = QByteArray::number(feed);
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
        "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
        "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
        "xmlns:atom=\"http://www.w3.org/2005/Atom\" "
        "xmlns:googleplay=\"http://www.google.com/schemas/play-podcasts/1.0\" "
        "xmlns:podcast=\"https://podcastindex.org/namespace/1.0\" "
        "xmlns:media=\"http://search.yahoo.com/mrss/\">\n"
        "<channel><title>Real Show " +
        f + "</title><link>http://127.0.0.1:9/show/" + f +
        "</link>"
        "<atom:link href=\"http://127.0.0.1:9/feed/" +
        f +
        "\" rel=\"self\" type=\"application/rss+xml\"/>"
        "<language>en-us</language><itunes:author>Host " +
        f +
        "</itunes:author>"
        "<itunes:image href=\"http://127.0.0.1:9/art/" +
        f +
        ".jpg\"/>"
        "<itunes:category text=\"Technology\"><itunes:category text=\"Tech News\"/></itunes:category>"
        "<description>A show shaped like the real ones.</description>\n";
    QByteArray notes;
    // Whole paragraphs are added until the size is reached, so the notes run a little over: with
    // 750 it takes seven paragraphs, 817 bytes. The current size goes into each link, which keeps
    // the paragraphs from being identical. A size of zero or less leaves the notes empty.
    while (notes.size() < kNotesBytes)
        notes += "<p>We talk about <a href=\"https://example.com/" + QByteArray::number(notes.size()) +
                 "\">links</a>, <b>news</b> &amp; <i>more</i> things from the week.</p>";
    QByteArray escaped = notes;
    // The ampersand has to go first; replaced later, it would turn the "&lt;" just made into
    // "&amp;lt;". The "&amp;" already in the notes rightly becomes "&amp;amp;", since one XML
    // decoding must give the HTML back. The CDATA copy below takes the unescaped notes because
    // nothing is decoded there.
    escaped.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
    const QDateTime base = QDateTime(QDate(2026, 1, 1), QTime(6, 0), Qt::UTC);
    const int count = episodes + (generation > 1 ? 1 : 0);
    for (int i = 0; i < count; ++i) {
        const int number = count - i; // newest first
        const QByteArray id = f + "-" + QByteArray::number(number);
        // The last digit of the number fills the minutes, so the duration stays well formed:
        // episode 121 lasts 1:01:12.
        xml += "<item><title>Episode " + QByteArray::number(number) + " of show " + f +
               "</title>"
               "<guid isPermaLink=\"false\">urn:show:" +
               id +
               "</guid>"
               "<link>http://127.0.0.1:9/show/" +
               f + "/" + QByteArray::number(number) +
               "</link>"
               "<pubDate>" +
               base.addDays(number).toString(Qt::RFC2822Date).toUtf8() +
               "</pubDate>"
               "<itunes:duration>1:0" +
               QByteArray::number(number % 10) +
               ":12</itunes:duration>"
               "<itunes:explicit>false</itunes:explicit><itunes:episodeType>full</itunes:episodeType>"
               "<itunes:image href=\"http://127.0.0.1:9/art/" +
               id +
               ".jpg\"/>"
               "<itunes:summary>" +
               escaped +
               "</itunes:summary>"
               "<description>" +
               escaped +
               "</description>"
               "<content:encoded><![CDATA[" +
               notes +
               "]]></content:encoded>"
               "<enclosure url=\"http://127.0.0.1:9/media/" +
               id +
               ".mp3\" length=\"48000000\" type=\"audio/mpeg\"/>"
               "</item>\n";
    }
    return xml + "</channel></rss>";
}

// Feeds shaped like real ones: the OPML import, then forced refreshes all answering 304 and all
// changed (one new episode each).
int realisticRun(int feeds, int episodes) {
    LoopbackHttpServer server;
    // Guards both tables: the server's handler reads them while this thread replaces the bodies
    // between refreshes.
    QMutex mutex;
    QHash<QByteArray, QByteArray> bodies;
    QHash<QByteArray, QByteArray> etags;
    server.setFallbackHandler([&](const LoopbackHttpServer::Request& request) {
        QMutexLocker lock(&mutex);
        if (!bodies.contains(request.path))
            return Response::withStatus(404);
        // Each path gets its tag together with its body, so a known path has a tag to compare and
        // to send. main()'s handler also has to serve paths without one.
        const QByteArray etag = etags.value(request.path);
        if (request.header("If-None-Match") == etag)
            return Response::withStatus(304);
        Response response = Response::ok(bodies.value(request.path), "application/rss+xml");
        response.addHeader("ETag", etag);
        return response;
    });
    DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
    SubscriptionManager* manager = SubscriptionManager::sharedSubscriptionManager();
    manager->setUserNotifications(std::make_shared<SilentNotifications>());
    QByteArray opml = "<?xml version=\"1.0\"?><opml version=\"1.0\"><head/><body>";
    qint64 bytes = 0;
    for (int i = 0; i < feeds; ++i) {
        const QByteArray path = "/real/" + QByteArray::number(i);
        const QByteArray body = realisticFeedDocument(i, 1, episodes);
        bytes += body.size();
        // Filled without the lock, as no address has been handed out yet; the first requests come
        // with the import below.
        bodies.insert(path, body);
        // The tag names the generation and the feed. It has to change whenever the body does, or
        // the server would answer 304 for changed content.
        etags.insert(path, "\"r1-" + QByteArray::number(i) + "\"");
        opml += "<outline text=\"Real " + QByteArray::number(i) + "\" type=\"rss\" xmlUrl=\"" +
                server.urlString(QString::fromLatin1(path)).toUtf8() + "\"/>";
    }
    opml += "</body></opml>";
    const double before = benchResidentMegabytes();
    bool imported = false;
    double importMs = 0, importStall = 0;
    {
        StallWatch watch;
        QElapsedTimer timer;
        timer.start();
        // The callback sets a local by reference, so this function must not leave before it has
        // run. WaitForMoreEvents sleeps between events instead of spinning, and the event loop
        // keeps running, which the stall watch needs to tell a stall from waiting.
        manager->importOPMLData(opml, [&](int) { imported = true; });
        while (!imported)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        importMs = double(timer.nsecsElapsed()) / 1e6;
        importStall = watch.longestMsUntilNow();
    }
    // Counted from the store after the import rather than worked out from the arguments, so
    // episodes that didn't arrive show up as a lower figure.
    qint64 stored = 0;
    for (CDFeed* feed : store->listStore()->feeds())
        stored += feed->episodesCount();
    line(QStringLiteral(
             "OPML import of %1 real-shaped feeds (%2 MB, %3 episodes stored): %4 ms (goal < 5000 ms); "
             "longest main-thread stall %5 ms")
             .arg(feeds)
             .arg(double(bytes) / 1e6, 0, 'f', 1)
             .arg(stored)
             .arg(importMs, 0, 'f', 0)
             .arg(importStall, 0, 'f', 0));
    line(QStringLiteral(
             "resident memory after the import: %1 MB (goal < 250 MB; %2 MB before, the served feeds "
             "held in this process)")
             .arg(benchResidentMegabytes(), 0, 'f', 0)
             .arg(before, 0, 'f', 0));

    double ms = 0, stall = 0;
    {
        // A watch of its own for each run, so that a stall in an earlier step can't show up here.
        // Bodies and tags are as they were at the import, so a request that brings back its "r1"
        // tag gets 304.
        StallWatch watch;
        ms = benchForcedRefresh(manager);
        stall = watch.longestMs();
    }
    line(QStringLiteral(
             "forced refresh, %1 real-shaped feeds all answering 304: %2 ms (goal < 300 ms); longest "
             "main-thread stall %3 ms")
             .arg(feeds)
             .arg(ms, 0, 'f', 0)
             .arg(stall, 0, 'f', 0));
    {
        // Body and tag change under one lock, so no reply can pair a new body with the old tag.
        // The documents are built here, ahead of the timed refresh, and insert() replaces the
        // entry of the same path.
        QMutexLocker lock(&mutex);
        for (int i = 0; i < feeds; ++i) {
            const QByteArray path = "/real/" + QByteArray::number(i);
            bodies.insert(path, realisticFeedDocument(i, 2, episodes));
            etags.insert(path, "\"r2-" + QByteArray::number(i) + "\"");
        }
    }
    {
        StallWatch watch;
        ms = benchForcedRefresh(manager);
        stall = watch.longestMs();
    }
    line(QStringLiteral(
             "forced refresh, %1 real-shaped feeds all changed (one new episode each): %2 ms (goal < 1200 "
             "ms; %3 added); longest main-thread stall %4 ms (goal < 50 ms)")
             .arg(feeds)
             .arg(ms, 0, 'f', 0)
             .arg(manager->numOfNewEpisodesAfterRefresh())
             .arg(stall, 0, 'f', 0));
    line(QStringLiteral("resident memory after the refreshes: %1 MB")
             .arg(benchResidentMegabytes(), 0, 'f', 0));
    // Kept for the comparison with the floor at the end.
    const double changedMs = ms;
    // The subscription manager goes before the store, and both go before the floor is timed.
    // `store` and `manager` must not be used after this.
    SubscriptionManager::resetSharedSubscriptionManagerForTesting();
    DatabaseManager::resetSharedDatabaseManagerForTesting();

    // The floor of the changed refresh: the same bodies fetched by one curl (one connection, as
    // the refresh keeps its connections), then a bare expat pass over them.
    QStringList arguments = {QStringLiteral("-s"), QStringLiteral("--fail")};
    QStringList paths;
    for (int i = 0; i < feeds; ++i) {
        // curl pairs each -o with one URL, so it has to be repeated for each feed; a body without
        // one would go to stdout, among the figures.
        arguments << server.urlString(QStringLiteral("/real/%1").arg(i)) << QStringLiteral("-o")
                  << QStringLiteral("/dev/null");
        paths << QStringLiteral("/real/%1").arg(i);
    }
    QElapsedTimer timer;
    timer.start();
    // Blocks this thread without running its event loop, so the server has to answer from another
    // thread. The time includes starting the curl process.
    const int curled = QProcess::execute(QStringLiteral("curl"), arguments);
    const double curlMs = double(timer.nsecsElapsed()) / 1e6;
    // Taken out under the lock and parsed after it is released. The copies share their data with
    // the table, so this costs little, and it stays outside the expat time.
    QList<QByteArray> served;
    {
        QMutexLocker lock(&mutex);
        for (const QString& path : paths)
            served << bodies.value(path.toUtf8());
    }
    timer.restart();
    for (const QByteArray& body : std::as_const(served)) {
        // A parser handles one document, so each body gets a new one, and creating and freeing it
        // belongs to the floor. The final 1 marks the body as complete.
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_Parse(parser, body.constData(), int(body.size()), 1);
        XML_ParserFree(parser);
    }
    const double expatMs = double(timer.nsecsElapsed()) / 1e6;
    // Without curl there is no floor to divide by. The figures already printed still stand, so
    // this returns 0, and the parent process, which checks the exit code, doesn't take it for a
    // failed run.
    if (curled != 0) {
        line(QStringLiteral("floor: curl could not fetch the bodies (exit code %1)").arg(curled));
        return 0;
    }
    // The ratio sets the changed refresh against fetching plus parsing: 300 ms of curl and 150 ms
    // of expat make 450 ms, and a refresh of 900 ms is then 2.00x.
    line(QStringLiteral(
             "floor of the changed refresh: one curl for the %1 bodies %2 ms + a bare expat pass %3 ms "
             "= %4 ms; the refresh took %5x the floor (goal < 2x)")
             .arg(feeds)
             .arg(curlMs, 0, 'f', 0)
             .arg(expatMs, 0, 'f', 0)
             .arg(curlMs + expatMs, 0, 'f', 0)
             .arg(changedMs / (curlMs + expatMs), 0, 'f', 2));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Declared first so that it is destroyed last: the directory is removed only after the
    // application object and the server are gone.
    QTemporaryDir home;
    pointHomeAt(home.path());
    QCoreApplication app(argc, argv);
    // bench_refresh --real [FEEDS [EPISODES [NOTES_BYTES]]]: only the real-shaped feeds, in this process.
    if (argc > 1 && QByteArray(argv[1]) == "--real") {
        // The notes size is the fourth argument and is set before the documents are built. "--real
        // 50 20 300" means 50 feeds of 20 episodes with at least 300 bytes of notes; left out,
        // they are 300, 120 and 750.
        if (argc > 4)
            kNotesBytes = std::atoi(argv[4]);
        return realisticRun(argc > 2 ? std::atoi(argv[2]) : 300, argc > 3 ? std::atoi(argv[3]) : 120);
    }
    // bench_refresh [FEEDS [EPISODES [IMPORTED]]] for smaller runs.
    if (argc > 1)
        kFeeds = std::atoi(argv[1]);
    if (argc > 2)
        kEpisodes = std::atoi(argv[2]);
    if (argc > 3)
        kImportFeeds = std::atoi(argv[3]);

    LoopbackHttpServer server;
    QMutex mutex;
    QHash<QByteArray, QByteArray> bodies; // path -> body
    QHash<QByteArray, QByteArray> etags;  // path -> entity tag
    // Serves the stored subscriptions, which have tags, and the feeds of the OPML import, which
    // have none. The lock is held for the whole reply, so replies are made one at a time.
    server.setFallbackHandler([&](const LoopbackHttpServer::Request& request) {
        QMutexLocker lock(&mutex);
        const QByteArray etag = etags.value(request.path);
        if (!bodies.contains(request.path))
            return Response::withStatus(404);
        // The emptiness test matters for the import feeds: their empty tag could equal a header
        // that wasn't sent, and a first fetch would then get 304 and no body.
        if (!etag.isEmpty() && request.header("If-None-Match") == etag)
            return Response::withStatus(304);
        Response response = Response::ok(bodies.value(request.path), "application/rss+xml");
        if (!etag.isEmpty())
            response.addHeader("ETag", etag);
        return response;
    });

    DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
    SubscriptionManager* manager = SubscriptionManager::sharedSubscriptionManager();
    manager->setUserNotifications(std::make_shared<SilentNotifications>());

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
            // Holds only a title and an address. The episodes come with the first refresh, which
            // reads them from the body stored above.
            BRFeedPtr parsed = BRFeed::feed();
            parsed->setTitle(QStringLiteral("Feed %1").arg(f));
            parsed->setSourceURL(server.url(QString::fromLatin1(path)));
            CDFeed* feed = store->feedStore()->subscribeFeed(parsed, StoreFeeds::KeepEpisodeStateOption |
                                                                         StoreFeeds::KeepFeedPlaceOption);
            feed->setRank(f);
        }
    }
    store->save();
    // A first refresh stores every feed's episodes, entity tag and content hash.
    const double first = benchForcedRefresh(manager);
    // The episode figure is the product of the arguments, 200 * 100 = 20000 by default, not a
    // count read from the store.
    line(QStringLiteral("setup: %1 feeds, first refresh of %2 episodes in %3 ms")
             .arg(kFeeds)
             .arg(kFeeds * kEpisodes)
             .arg(first, 0, 'f', 0));

    // Drops the requests of the first refresh, so that the number printed below belongs to this
    // one alone.
    server.clearRequests();
    const double unchanged = benchForcedRefresh(manager);
    line(QStringLiteral("forced refresh, %1 feeds all answering 304: %2 ms (goal < 2000 ms; %3 requests)")
             .arg(kFeeds)
             .arg(unchanged, 0, 'f', 0)
             .arg(server.requests().size()));

    {
        // With new guids throughout, each feed brings kEpisodes new ones: by default 20000 are
        // expected in the "added" figure, which the manager counts itself.
        QMutexLocker lock(&mutex);
        for (int f = 0; f < kFeeds; ++f) {
            const QByteArray path = "/feed/" + QByteArray::number(f);
            bodies.insert(path, feedDocument(f, 2, kEpisodes));
            etags.insert(path, "\"g2-" + QByteArray::number(f) + "\"");
        }
    }
    const double changed = benchForcedRefresh(manager);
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
            // Numbers from 1000 up keep the titles and enclosure addresses apart from those of the
            // stored feeds, as long as there are no more than 1000 of these. No tag is stored, so
            // these feeds are served in full each time.
            bodies.insert(path, feedDocument(1000 + i, 1, 10));
            opml += "<outline text=\"Import " + QByteArray::number(i) + "\" type=\"rss\" xmlUrl=\"" +
                    server.urlString(QString::fromLatin1(path)).toUtf8() + "\"/>";
        }
    }
    opml += "</body></opml>";
    bool imported = false;
    QElapsedTimer importTimer;
    importTimer.start();
    manager->importOPMLData(opml, [&](int) { imported = true; });
    // Runs the event loop until the callback above has set the flag. If that happened during the
    // call itself, the loop is skipped.
    while (!imported)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    line(QStringLiteral("OPML import of %1 feeds: %2 ms (%3 subscriptions now)")
             .arg(kImportFeeds)
             .arg(double(importTimer.nsecsElapsed()) / 1e6, 0, 'f', 0)
             .arg(store->listStore()->feeds().size()));

    // Closes this process's managers before the child starts, in the same order as in the
    // real-shaped run. The child makes its own temporary home, so it begins with an empty library.
    SubscriptionManager::resetSharedSubscriptionManagerForTesting();
    DatabaseManager::resetSharedDatabaseManagerForTesting();

    // The real-shaped feeds in a process and a home of their own.
    QProcess child;
    // The child writes straight to this process's output, so its lines appear as they are
    // measured.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Only --real is passed on: sizes given to this process don't reach the child, which runs with
    // its defaults of 300 feeds and 120 episodes.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--real")});
    // -1 waits without a time limit. A child that never started, crashed or returned nonzero makes
    // this run fail too; the exit status is tested before the exit code because the code means
    // something only after a normal exit.
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return 1;
    return 0;
}
