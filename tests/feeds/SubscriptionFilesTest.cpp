/*
 * Drives OPML import and export, the on-disk records that let a broken-off import resume, and the
 * export and import of bookmarks, all against a loopback HTTP server. Most tests give the server a
 * handler, pass OPML bytes to the importer and run the event loop until a completion or the
 * store's feed list shows the outcome. Tests of a restart drop the shared subscription manager and
 * take it again; the new one finds the records left in their folder and finishes the work without
 * being asked. The save counter belongs to the fixture, so a test sets it to zero just before the
 * import it measures.
 */
#include "AtomicFile.h"
#include "CDBookmark.h"
#include "FullDisk.h"
#include "OPMLParser.h"
#include "OperationQueue.h"
#include "Podmarks.h"
#include "SubscriptionFixture.h"
#include "SubscriptionImport.h"

#include "StoreLists.h"
#include <QDir>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace feedtest;
using Response = LoopbackHttpServer::Response;

namespace {

// A fixed publication time; episodes that need another one are counted back from it.
const QDateTime kDay(QDate(2024, 3, 10), QTime(12, 0));

// Adds a blocking import to the fixture, for tests that only need the state once all is quiet.
class FilesTest : public SubscriptionTest {
protected:
    // Returns how often the completion ran, not how many feeds came in: 1 is the right answer, 0
    // means the wait ran out, 2 that an import reported twice. The number of feeds left out goes
    // to notAdded.
    int import(const QByteArray& data) {
        // The level before the import is the goal of the second wait, so activity that was already
        // counted does not keep the helper waiting.
        const int activityBefore = BRApplication::sharedApplication()->networkActivityCount();
        int completions = 0;
        // Runs inside the importer's own call, so this is the place to see that the importer
        // already counts as idle when it reports.
        subscriptions->importOPMLData(data, [&](int feedsNotAdded) {
            ++completions;
            notAdded = feedsNotAdded;
            EXPECT_FALSE(subscriptions->importer()->isImporting());
        });
        EXPECT_TRUE(waitUntil([&] { return completions > 0; }));
        // The fetches' network activity ends after the completion.
        EXPECT_TRUE(waitUntil(
            [&] { return BRApplication::sharedApplication()->networkActivityCount() == activityBefore; }));
        runPendingEvents(); // a second completion would be queued by now
        return completions;
    }
    // Minus one until a completion has run, which keeps "no report yet" apart from "every feed was
    // added" (0). A later import overwrites it.
    int notAdded = -1;
};

// Export and import must agree on how a feed is named. The title and the address both hold
// characters that XML escapes, so a slip in either direction would make a known feed look new and
// cause a request.
TEST_F(FilesTest, ImportingTheFileJustExportedFetchesNothing) {
    CDFeed* first = subscribe(server.url("/a?x=1&y=2"), {{"1", kDay}}, QStringLiteral("Tom & \"Jerry\""));
    // Only the first feed gets a site link, so the export has one outline with the link and one
    // without.
    first->setLinkURL(Url(QStringLiteral("http://127.0.0.1:9/site")));
    subscribe(server.url("/b"), {{"1", kDay}}, QStringLiteral("Plain"));
    const QByteArray exported = subscriptions->opmlData();
    EXPECT_TRUE(exported.contains("text=\"Tom &amp; &quot;Jerry&quot;\" type=\"rss\""));
    // The tag closes right after the feed address: a feed without a site link gets no htmlUrl
    // attribute at all, not an empty one.
    EXPECT_TRUE(exported.contains("xmlUrl=\"" + server.urlString("/b").toUtf8() + "\" />"));
    EXPECT_TRUE(exported.contains("htmlUrl=\"http://127.0.0.1:9/site\" />"));

    EXPECT_EQ(import(exported), 1);
    // Both addresses are subscribed already. For the first this rests on "x=1&y=2" being the same
    // text again after it was written with an escaped ampersand.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(manager()->listStore()->feeds().size(), 2);
    EXPECT_EQ(BRApplication::sharedApplication()->networkActivityCount(), 0);
    // Refreshing is not left suspended.
    server.setFallbackHandler([](const LoopbackHttpServer::Request&) { return Response::withStatus(304); });
    refreshAndWait();
    // One request for each feed. Status 304 is answer enough, as only the asking is tested.
    EXPECT_EQ(server.requests().size(), 2);
}

// Six outlines carry an address in some form, and each takes its own way through the import: two
// become feeds, three are reported as not added, and one is passed over.
TEST_F(FilesTest, ImportSubscribesNestedOutlinesAndSkipsWrongCaseAndBadURLs) {
    server.setFallbackHandler([](const LoopbackHttpServer::Request& request) {
        if (request.path == "/gone")
            return Response::withStatus(404);
        // Answered with status 200 and well-formed XML, so this feed gets past the download and is
        // turned down only when the document is parsed.
        if (request.path == "/rdf")
            return Response::ok("<?xml version=\"1.0\"?><rdf:RDF "
                                "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                                "xmlns=\"http://purl.org/rss/1.0/\"><channel><title>Old</title>"
                                "</channel></rdf:RDF>",
                                "application/rdf+xml");
        return Response::ok(rss(QString::fromLatin1(request.path), {{"1", kDay}}), "application/rss+xml");
    });
    // The category has no address of its own and only wraps two feeds, so the import has to look
    // inside it. The "Case" outline spells the attribute xmlURL; XML names are case-sensitive, so
    // it counts as an outline without an address.
    const QByteArray data = "<?xml version=\"1.0\"?><opml version=\"1.1\"><body>"
                            "<outline text=\"Category\">"
                            "<outline text=\"One\" xmlUrl=\"" +
                            server.urlString("/one").toUtf8() +
                            "\"/>"
                            "<outline text=\"Two\" xmlUrl=\"" +
                            server.urlString("/two").toUtf8() +
                            "\"/></outline>"
                            "<outline text=\"Case\" xmlURL=\"" +
                            server.urlString("/case").toUtf8() +
                            "\"/>"
                            "<outline text=\"Bad\" xmlUrl=\"::not a url\"/>"
                            "<outline text=\"Gone\" xmlUrl=\"" +
                            server.urlString("/gone").toUtf8() +
                            "\"/>"
                            "<outline text=\"RSS 1.0\" xmlUrl=\"" +
                            server.urlString("/rdf").toUtf8() +
                            "\"/>"
                            "</body></opml>";
    saves = 0;
    EXPECT_EQ(import(data), 1);
    QStringList paths;
    for (const auto& request : server.requests())
        paths << QString::fromLatin1(request.path);
    // Feeds are fetched side by side, so the order in which requests arrive is not fixed. "/case"
    // is missing from the sorted list because it was never asked for, and it is not among the
    // three failures either.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"/gone", "/one", "/rdf", "/two"}));
    EXPECT_EQ(manager()->listStore()->feeds().size(), 2);
    // The bad address, the missing feed and the document that is no feed were not added.
    EXPECT_EQ(notAdded, 3);
    EXPECT_TRUE(manager()->feedWithSourceURL(server.url("/one")));
    EXPECT_EQ(BRApplication::sharedApplication()->networkActivityCount(), 0);
    EXPECT_EQ(saves, 1); // saving waits for the end of the import
}

// The imported feeds are listed in the file's order, whichever server answers first.
TEST_F(FilesTest, ImportListsTheFeedsInTheFilesOrder) {
    server.setFallbackHandler([](const LoopbackHttpServer::Request& request) {
        // The path doubles as the feed's title, so the titles read back from the store show the
        // order of subscribing.
        Response response =
            Response::ok(rss(QString::fromLatin1(request.path), {{"1", kDay}}), "application/rss+xml");
        if (request.path == "/first")
            response.bytesPerSecond = 2000; // answers last
        return response;
    });
    QByteArray data = "<?xml version=\"1.0\"?><opml version=\"1.1\"><body>";
    for (const char* path : {"/first", "/second", "/third", "/fourth"})
        data +=
            "<outline text=\"x\" xmlUrl=\"" + server.urlString(QString::fromLatin1(path)).toUtf8() + "\"/>";
    data += "</body></opml>";
    // By the time this returns the three quick feeds have long been parsed; they can only end up
    // behind "/first" if the importer held them back for it.
    EXPECT_EQ(import(data), 1);
    QStringList titles;
    for (CDFeed* feed : manager()->listStore()->feeds())
        titles << feed->title();
    EXPECT_EQ(titles, (QStringList{"/first", "/second", "/third", "/fourth"}));
}

// While the first feed keeps the import waiting, only a few feeds after it are fetched: parsed
// feeds do not pile up waiting for their turn.
TEST_F(FilesTest, AnImportFetchesOnlyAFewFeedsAheadOfTheFirstOneNotSubscribed) {
    server.setFallbackHandler([](const LoopbackHttpServer::Request& request) {
        Response response =
            Response::ok(rss(QString::fromLatin1(request.path), {{"1", kDay}}), "application/rss+xml");
        // A third of the body each second: 600 bytes would go out at 200 a second. For a body
        // under three bytes the division gives 0, so the rate is kept at 1 or more.
        if (request.path == "/f0")
            response.bytesPerSecond = std::max<qint64>(1, response.body.size() / 3); // about 3 s
        return response;
    });
    QByteArray data = "<opml version=\"1.0\"><body>";
    QStringList paths;
    for (int i = 0; i < 10; ++i) {
        paths << QStringLiteral("/f%1").arg(i);
        data += "<outline xmlUrl=\"" + server.urlString(paths.last()).toUtf8() + "\"/>";
    }
    data += "</body></opml>";
    int completions = 0;
    subscriptions->importOPMLData(data, [&](int) { ++completions; });
    // Four requests are "/f0" and the three after it. One operation left in the parser queue means
    // those three are through and only "/f0" is still loading, so this is the moment when a fifth
    // fetch would start if nothing held it back.
    ASSERT_TRUE(waitUntil([&] {
        return server.requests().size() == 4 && subscriptions->parserQueue()->operationCount() == 1;
    }));
    runPendingEvents();
    // Looked at again after the pending events have run, since a request that was only queued
    // would not have shown in the wait above.
    EXPECT_EQ(server.requests().size(), 4);
    // Three feeds are parsed by now, yet none is subscribed, as the first of the file is still to
    // come.
    EXPECT_TRUE(manager()->listStore()->feeds().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(server.requests().size(), 10);
    QStringList titles;
    for (CDFeed* feed : manager()->listStore()->feeds())
        titles << feed->title();
    // "/f0" to "/f9" in the file's order, so the limit on fetching ahead neither drops a feed nor
    // moves one.
    EXPECT_EQ(titles, paths);
}

// An import cut short (the program killed while feeds still load) is remembered on disk: the next
// start finishes it, each feed of the file subscribed once, and then forgets it.
TEST_F(FilesTest, AnImportCutShortIsFinishedAfterARestart) {
    // The handler stays on the fixture's server after this body has returned, so it holds its own
    // share of the flag. It is atomic because the handler may run on another thread than the test.
    auto stalling = std::make_shared<std::atomic<bool>>(true);
    server.setFallbackHandler([stalling](const LoopbackHttpServer::Request& request) {
        // The test for stalling paths below compares text, which works while the numbers have one
        // digit: "/f7" sorts after "/f3", but "/f10" would sort before it and be answered.
        Response response =
            Response::ok(rss(QString::fromLatin1(request.path), {{"1", kDay}}), "application/rss+xml");
        // From the fourth feed on, no answer comes before the kill.
        if (*stalling && request.path >= "/f3")
            response.interruption = LoopbackHttpServer::Interruption::StallBeforeAnswer;
        return response;
    });
    QByteArray data = "<opml version=\"1.0\"><body>";
    QStringList paths;
    for (int i = 0; i < 8; ++i) {
        paths << QStringLiteral("/f%1").arg(i);
        data += "<outline xmlUrl=\"" + server.urlString(paths.last()).toUtf8() + "\"/>";
    }
    data += "</body></opml>";
    int completions = 0;
    subscriptions->importOPMLData(data, [&](int) { ++completions; });
    // This fixes the point of the kill: "/f0" to "/f2" are subscribed and "/f3" has been asked
    // for, so the import is stuck halfway and cannot end by itself.
    ASSERT_TRUE(waitUntil([&] {
        return manager()->listStore()->feeds().size() == 3 &&
               !server.requests(QStringLiteral("/f3")).isEmpty();
    })) << manager()->listStore()->feeds().size()
        << " feeds, " << server.requests().size() << " requests";
    const QDir records(SubscriptionImport::pendingImportsFolder());
    // The record may reach the disk later than the import starts. A kill before that would leave
    // nothing to resume from.
    ASSERT_TRUE(waitUntil([&] { return !records.entryList(QDir::Files).isEmpty(); }));

    // The kill: the import never ends. What lasts is the store and the files beside it.
    SubscriptionManager::resetSharedSubscriptionManagerForTesting();
    // The old manager is dropped before the relaunch, and the new one is taken only after the
    // stall is lifted, so the resumed import meets a server that answers.
    relaunch();
    // The killed run's network activity would have gone with its process.
    BRApplication::sharedApplication()->releaseNetworkActivity();
    *stalling = false;
    subscriptions = SubscriptionManager::sharedSubscriptionManager();
    // The first three feeds are in the store from before the kill, so the resumed import has to
    // add just the other five to reach eight.
    ASSERT_TRUE(waitUntil([&] { return manager()->listStore()->feeds().size() == paths.size(); }, 20000))
        << manager()->listStore()->feeds().size() << " feeds";
    QStringList titles;
    for (CDFeed* feed : manager()->listStore()->feeds())
        titles << feed->title();
    // Sorted, as only the set of feeds matters here. The paths were built in rising order, so
    // equality also shows that no feed came in twice.
    titles.sort();
    EXPECT_EQ(titles, paths);
    // The record goes after the feeds appear, so its removal is waited for and not checked at
    // once.
    EXPECT_TRUE(waitUntil([&] { return records.entryList(QDir::Files).isEmpty(); }));
    // The completion belonged to the killed run; the resumed import has no caller to report to and
    // must not call it.
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(subscriptions->importer()->isImporting());
    EXPECT_TRUE(waitUntil([] { return BRApplication::sharedApplication()->networkActivityCount() == 0; }));
}

namespace {
// Makes a flat document with one outline for each path, in the order given. Addresses go in
// unescaped, so a path must not hold an ampersand or a quote.
QByteArray opmlWith(const LoopbackHttpServer& server, const QStringList& paths) {
    QByteArray data = "<opml version=\"1.0\"><body>";
    for (const QString& path : paths)
        data += "<outline xmlUrl=\"" + server.urlString(path).toUtf8() + "\"/>";
    return data + "</body></opml>";
}
} // namespace

// Two imports at once: the one that ends first is not saved while the other still holds saving
// back, so its record stays. After a kill both are finished on the next start; a quit saves the
// feeds the user sees subscribed at once.
TEST_F(FilesTest, TwoImportsAtOnceLoseNothingToAKillOrAQuit) {
    const QDir records(SubscriptionImport::pendingImportsFolder());
    // Both rounds use the same store. The prefix from the round keeps the addresses apart, as the
    // second round would otherwise import feeds that the first one has already subscribed.
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "kill");
        const QString round = quit ? QStringLiteral("/quit") : QStringLiteral("/kill");
        // Only the first of the two stalls; it is enough to keep the whole slow import from
        // ending.
        const QStringList slow{round + QStringLiteral("-slow0"), round + QStringLiteral("-slow1")};
        const QStringList small{round + QStringLiteral("-small0"), round + QStringLiteral("-small1")};
        auto stalling = std::make_shared<std::atomic<bool>>(true);
        server.setFallbackHandler([stalling](const LoopbackHttpServer::Request& request) {
            Response response =
                Response::ok(rss(QString::fromLatin1(request.path), {{"1", kDay}}), "application/rss+xml");
            // One feed holds the slow import up; the parser queue's other thread serves the rest.
            if (*stalling && request.path.endsWith("-slow0"))
                response.interruption = LoopbackHttpServer::Interruption::StallBeforeAnswer;
            return response;
        });
        int slowEnded = 0, smallEnded = 0;
        subscriptions->importOPMLData(opmlWith(server, slow), [&](int) { ++slowEnded; });
        // The slow import has to be stuck in its first request before the small one starts, so
        // that it is still holding saving back when the small one ends.
        ASSERT_TRUE(waitUntil([&] { return !server.requests(slow.first()).isEmpty(); }));
        subscriptions->importOPMLData(opmlWith(server, small), [&](int) { ++smallEnded; });
        ASSERT_TRUE(waitUntil([&] { return smallEnded == 1; }));
        EXPECT_TRUE(waitUntil([&] { return manager()->feedWithSourceURL(server.url(small.last())); }));
        // Records are written apart from the import's own progress. Waiting them out makes the
        // count below final: two files, one of them for the import that has already ended.
        subscriptions->importer()->waitForImportRecords();
        EXPECT_EQ(records.entryList(QDir::Files).size(), 2);

        if (quit)
            manager()->saveBeforeQuit(); // what the shell does as the program ends
        SubscriptionManager::resetSharedSubscriptionManagerForTesting();
        relaunch();
        BRApplication::sharedApplication()->releaseNetworkActivity(); // the slow import's
        Error error;
        QStringList saved;
        // Fetched from the relaunched store, before any manager resumes an import, so the list
        // holds just what had reached the disk.
        for (CDFeed* feed : context()->fetch<CDFeed>(FetchRequest(QStringLiteral("Feed")), &error))
            saved << feed->sourceURL().absoluteString();
        // After the kill neither small feed may be there, which shows that its record was still
        // needed; after the quit both must be.
        for (const QString& path : small)
            EXPECT_EQ(saved.contains(server.urlString(path)), quit) << qPrintable(path);

        *stalling = false;
        subscriptions = SubscriptionManager::sharedSubscriptionManager();
        // Each address is looked up by itself, because a count would mislead: the store holds four
        // feeds after the first round and eight after the second.
        ASSERT_TRUE(waitUntil([&] {
            for (const QString& path : slow + small)
                if (!manager()->feedWithSourceURL(server.url(path)))
                    return false;
            return true;
        }));
        EXPECT_TRUE(waitUntil([&] { return records.entryList(QDir::Files).isEmpty(); }));
        EXPECT_EQ(slowEnded, 0);
        EXPECT_TRUE(
            waitUntil([] { return BRApplication::sharedApplication()->networkActivityCount() == 0; }));
    }
}

// An import whose record cannot be written (a full disk) is reported as any file Brimlet could
// not write.
TEST_F(FilesTest, AnImportRecordThatCannotBeWrittenIsReported) {
    // Set up before the import starts, so a failure reported right at its beginning is caught too.
    QSignalSpy failures(AtomicFile::monitor(), &AtomicFile::writeFailed);
    int ended = 0;
    {
        // The disk is full for the length of this block only, so later writes of the fixture
        // succeed again.
        FullDisk disk;
        // Nothing answers there: the import ends without a subscription to save.
        subscriptions->importOPMLData(
            "<opml><body><outline xmlUrl=\"http://127.0.0.1:9/feed\"/></body></opml>", [&](int) { ++ended; });
        ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
        // Must stay inside the block: the write has to be tried while the disk is full, or it
        // could succeed after the block has ended.
        subscriptions->importer()->waitForImportRecords();
    }
    // Just one failure, as nothing else had to be written. The assertion also guards the calls to
    // first() below, which need a list that is not empty.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().at(0).toString().startsWith(SubscriptionImport::pendingImportsFolder()))
        << qPrintable(failures.first().at(0).toString());
    // The system's text for EFBIG: the write is refused for the size of the file, not with "No
    // space left on device".
    EXPECT_EQ(failures.first().at(1).toString(), QStringLiteral("File too large"));
}

// Only regular files of a record's size are read as import records: never a link (to a device
// that never ends), a pipe, a folder or a file too large to be one. They are left alone; the records
// beside them are finished as ever.
TEST_F(FilesTest, OnlyRegularFilesOfARecordsSizeAreReadAsImportRecords) {
    server.setFallbackHandler([](const LoopbackHttpServer::Request& request) {
        return Response::ok(rss(QString::fromLatin1(request.path), {{"1", kDay}}), "application/rss+xml");
    });
    subscriptions->importer()->waitForImportRecords(); // the start's look at the empty folder
    const QDir records(SubscriptionImport::pendingImportsFolder());
    // Makes the folder itself, as opening a QFile for writing does not create missing folders.
    ASSERT_TRUE(records.mkpath(QStringLiteral(".")));
    QFile record(records.filePath(QStringLiteral("a.json")));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    // A record is a JSON array of feed addresses, here with one entry.
    record.write("[\"" + server.urlString(QStringLiteral("/kept")).toUtf8() + "\"]");
    record.close();
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), records.filePath(QStringLiteral("b.json"))));
    // A plain open of a pipe for reading waits for a writer, and none ever comes here, so code
    // that opened this one would hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(records.filePath(QStringLiteral("c.json"))).constData(), 0600), 0);
    ASSERT_TRUE(records.mkpath(QStringLiteral("d.json")));
    QFile large(records.filePath(QStringLiteral("e.json")));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    ASSERT_TRUE(large.resize(qint64(64) * 1024 * 1024)); // sparse: no room taken
    large.close();

    // Dropping the manager and taking it again brings about another look at the folder, now with
    // the five entries in it.
    SubscriptionManager::resetSharedSubscriptionManagerForTesting();
    subscriptions = SubscriptionManager::sharedSubscriptionManager();
    ASSERT_TRUE(waitUntil([&] { return manager()->feedWithSourceURL(server.url(QStringLiteral("/kept"))); }));
    EXPECT_TRUE(waitUntil([&] { return !record.exists(); }));
    // QDir::System is needed for the pipe and the link to a device, which Qt does not list as
    // ordinary files. The entries come sorted by name, so the lists can be compared directly.
    EXPECT_EQ(records.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{"b.json", "c.json", "d.json", "e.json"}));
    EXPECT_EQ(QFileInfo(large.fileName()).size(), qint64(64) * 1024 * 1024);
}

// The three feeds make 4,200 objects together, enough for the import to save on the way and not
// just at its end.
TEST_F(FilesTest, ALargeImportIsWrittenInBoundedBatchesAndLosesNothing) {
    // Three feeds of 700 episodes (1,400 objects with their enclosures) each.
    server.setFallbackHandler([](const LoopbackHttpServer::Request& request) {
        // The guid joins path and number, "/a0" to "/a699", so none repeats within a feed or
        // between feeds. Each episode is an hour older than the one before.
        QList<Item> items;
        for (int i = 0; i < 700; ++i)
            items.append(
                {QString::fromLatin1(request.path) + QString::number(i), kDay.addSecs(-qint64(i) * 3600)});
        return Response::ok(rss(QString::fromLatin1(request.path), items), "application/rss+xml");
    });
    QByteArray data = "<opml version=\"1.0\"><body>";
    for (const char* path : {"/a", "/b", "/c"})
        data += "<outline xmlUrl=\"" + server.urlString(QString::fromLatin1(path)).toUtf8() + "\"/>";
    data += "</body></opml>";
    saves = 0;
    EXPECT_EQ(import(data), 1);
    EXPECT_GE(saves, 2); // at least one batch before the save at the end
    // Three feeds may cost three saves at most, the last one included, so batches must not shrink
    // to a save every few episodes.
    EXPECT_LE(saves, 3);
    // The last batch must be written as well before the completion reports the end.
    EXPECT_FALSE(context()->hasChanges());
    ASSERT_EQ(manager()->listStore()->feeds().size(), 3);
    // A batch may end in the middle of the work; the full count shows that no episode is lost or
    // doubled there.
    for (CDFeed* feed : manager()->listStore()->feeds())
        EXPECT_EQ(feed->episodesCount(), 700);
}

// A caller waits for its completion whatever the document holds, so a document without feeds, no
// data at all and XML that breaks off must each still report, and do so once.
TEST_F(FilesTest, DocumentsWithoutOutlinesCompleteOnce) {
    EXPECT_EQ(import("<opml version=\"1.0\"><head/><body></body></opml>"), 1);
    EXPECT_EQ(import(QByteArray()), 1);
    EXPECT_EQ(import("<opml><body><outline xmlUrl=\"" + server.urlString("/f").toUtf8() + "\"/><broken"), 1);
    EXPECT_EQ(server.requests().size(), 1); // the outline before the error is imported
}

TEST_F(FilesTest, PodmarksRoundTripThroughTheStore) {
    // Stores a mark the way the program has it: inserted into the context and then handed to the
    // list store. The short name serves as both hash and guid, which makes the expected values
    // below easy to follow.
    auto addBookmark = [this](const QString& hash, const QString& title, double position) {
        auto* bookmark = context()->insert<CDBookmark>(QStringLiteral("Bookmark"));
        bookmark->setEpisodeHash(hash);
        bookmark->setTitle(title);
        bookmark->setPosition(position);
        bookmark->setFeedTitle(QStringLiteral("Show"));
        bookmark->setFeedURL(Url(QStringLiteral("http://127.0.0.1:9/feed")));
        bookmark->setImageURL(Url(QStringLiteral("http://127.0.0.1:9/art.png?a=1&b=2")));
        bookmark->setEpisodeTitle(QStringLiteral("Episode ") + hash);
        bookmark->setEpisodeGuid(hash);
        manager()->listStore()->addBookmark(bookmark);
    };
    // The identity that import gives an episode, made from the feed address and the guid. The
    // marks are stored under the bare name "one", so finding this value later shows that the hash
    // was worked out anew.
    const QString hashOne = BREpisode::objectHashFor(Url(QStringLiteral("http://127.0.0.1:9/feed")), "one");
    addBookmark(QStringLiteral("one"), QStringLiteral("Start"), 10);
    // 3725.9 seconds are 1 hour, 2 minutes and 5.9 seconds. The file holds whole seconds and the
    // fraction is cut off, so this reads 01:02:05 and comes back as 3725; rounding would give
    // 01:02:06.
    addBookmark(QStringLiteral("one"), QStringLiteral("Middle"), 3725.9);
    addBookmark(QStringLiteral("two"), QStringLiteral("Other"), 5);
    // The bookmarks list follows the context's changes.
    ASSERT_TRUE(waitUntil([&] { return manager()->listStore()->bookmarks().size() == 3; }))
        << manager()->listStore()->bookmarks().size();

    const QByteArray restricted = XPFFDataForEpisodeHashes(QSet<QString>{QStringLiteral("one")});
    // Marks of the same episode share one element: "one" has two marks under a single episode, and
    // "two" is left out by the restriction.
    EXPECT_EQ(restricted.count("<episode "), 1);
    EXPECT_EQ(restricted.count("<mark "), 2);
    EXPECT_TRUE(restricted.contains("time=\"01:02:05\""));
    EXPECT_TRUE(restricted.contains("image=\"http://127.0.0.1:9/art.png?a=1&amp;b=2\""));

    bool done = false;
    QList<CDBookmark*> imported;
    EXPECT_TRUE(ImportXPFFData(XPFFData(), [&](const QList<CDBookmark*>& bookmarks, const Error& error) {
        EXPECT_TRUE(error.isNull());
        imported = bookmarks;
        done = true;
    }));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(imported.size(), 3);
    for (CDBookmark* bookmark : imported) {
        // Only this mark is looked at closely, as it is the one whose position loses a fraction on
        // the way.
        if (bookmark->title() == QLatin1String("Middle")) {
            EXPECT_EQ(bookmark->position(), 3725);
            EXPECT_EQ(bookmark->episodeHash(), hashOne);
            EXPECT_EQ(bookmark->imageURL().string(), QStringLiteral("http://127.0.0.1:9/art.png?a=1&b=2"));
        }
    }
    // Without a completion there is nobody to take the result, so the call answers false.
    EXPECT_FALSE(ImportXPFFData(XPFFData(), nullptr));

    // A file that breaks off: the completion gets the mark read before the break, which is kept,
    // and the error.
    const qsizetype before = context()->fetch<CDBookmark>(FetchRequest(QStringLiteral("Bookmark"))).size();
    // The flag is still set from the import above; left so, the next wait would end before the new
    // result is in.
    done = false;
    Error failure;
    ImportXPFFData(
        "<podmarks version=\"1.0\"><episode guid=\"g\"><source url=\"http://x/\"/><mark time=\"1\"/><mark <",
        [&](const QList<CDBookmark*>& bookmarks, const Error& error) {
            EXPECT_EQ(bookmarks.size(), 1);
            failure = error;
            done = true;
        });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(failure.isNull());
    // Exactly one more than before: the complete mark at one second is stored, and the one cut off
    // inside its tag leaves nothing behind.
    EXPECT_EQ(context()->fetch<CDBookmark>(FetchRequest(QStringLiteral("Bookmark"))).size(), before + 1);
}

} // namespace
