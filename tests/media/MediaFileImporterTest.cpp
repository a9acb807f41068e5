/*
 * Runs the media file importer end to end: a test writes a tagged audio file into a temporary
 * folder, lets the importer read its tags, and checks which episode, flags, error and files
 * result. Feeds are either put into the store beforehand or served by a loopback HTTP server, so
 * known and unknown podcasts are both covered. The store, the cache and the subscriptions are
 * shared singletons that the importer works on too. The fixture resets them after a test, and
 * restart() does so in mid-test to imitate a new launch, after which stored objects have to be
 * fetched anew.
 */
#include "BRActivityManager.h"
#include "BRManagedObjectContext.h"
#include "BRMediaFileImporter.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CacheManager.h"
#include "CacheManagerStoreDownloads.h"
#include "DatabaseManager.h"
#include "LoopbackHttpServer.h"
#include "MetadataFixtures.h"
#include "PropertyList.h"
#include "StandardFolders.h"
#include "SubscriptionManager.h"
#include "TempHome.h"

#include "Wait.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// An empty guid gives a well-formed channel without any item, which is how the tests serve a
// podcast that does not list the episode being imported.
QByteArray rss(const QString& guid) {
    QByteArray item;
    if (!guid.isEmpty())
        item = "<item><title>Listed episode</title><guid>" + guid.toUtf8() +
               "</guid><pubDate>Tue, 05 Mar 2024 10:00:00 GMT</pubDate>"
               "<enclosure url=\"https://example.org/e.mp3\" length=\"1000\" type=\"audio/mpeg\"/></item>";
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loopback Podcast</title>" + item +
           "</channel></rss>";
}

// What the importer's callback delivered. answers counts the calls so that a second answer shows
// up, while answered is what run() waits for. A failure can come with a null error, so success and
// error have to be read separately.
struct Outcome {
    bool answered = false;
    int answers = 0;
    bool success = false;
    CDEpisode* episode = nullptr;
    Error error;
};

// home is declared first, so it is built before the other members and destroyed after them. SetUp
// asks for the shared database only once home exists, and TearDown drops the singletons while it
// still does.
class MediaFileImporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = DatabaseManager::sharedDatabaseManager()->objectContext();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its folder.
        ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    }
    void TearDown() override {
        // The same order as in restart(): the store goes last, after the two managers that work on
        // its feeds and episodes.
        SubscriptionManager::resetSharedSubscriptionManagerForTesting();
        CacheManager::resetSharedCacheManagerForTesting();
        DatabaseManager::resetSharedDatabaseManagerForTesting();
    }
    Url writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        // The QFile is closed and flushed when it goes out of scope at the return, so the importer
        // finds the complete content.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return Url::fromLocalFile(path);
    }
    // The pointer is good only until the database manager is reset. Changes a test makes
    // afterwards, such as setParked(), come after this save() and need another one to reach the
    // store.
    CDFeed* storedFeed(const Url& url) {
        auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
        feed->setSourceURL(url);
        feed->setTitle(QStringLiteral("Stored"));
        feed->setSubscribed(true); // the store looks subscriptions up by their address
        DatabaseManager::sharedDatabaseManager()->save();
        return feed;
    }
    // consumed starts as true and the title is one that neither rss() nor the tags use, so a test
    // can tell what an import changed from what it left alone. The guid also names the medium: g0
    // gives g0.mp3.
    CDEpisode* storedEpisode(CDFeed* feed, const QString& guid) {
        auto* episode = context->insert<CDEpisode>(QStringLiteral("Episode"));
        episode->setGuid(guid);
        episode->setTitle(QStringLiteral("Stored episode"));
        episode->setConsumed(true);
        episode->setDuration(5);
        auto* medium = context->insert<CDMedium>(QStringLiteral("Medium"));
        medium->setFileURL(Url(QStringLiteral("https://example.org/%1.mp3").arg(guid)));
        medium->setMimeType(QStringLiteral("audio/mpeg"));
        episode->addMedium(medium);
        feed->addEpisode(episode);
        DatabaseManager::sharedDatabaseManager()->save();
        return episode;
    }
    // Turns the importer's callback into a return value. The callback writes into a local by
    // reference, so the function has to wait for the answer before it returns, and the local
    // importer pointer lives through that wait. An unsupported extension gives no importer; that
    // is recorded as a test failure and an empty Outcome comes back.
    Outcome run(const Url& file) {
        Outcome outcome;
        std::shared_ptr<BRMediaFileImporter> importer = MediaFileImporterForURL(file);
        EXPECT_NE(importer, nullptr);
        if (!importer)
            return outcome;
        importer->startImporting([&outcome](bool success, CDEpisode* episode, const Error& error) {
            ++outcome.answers;
            outcome.answered = true;
            outcome.success = success;
            outcome.episode = episode;
            outcome.error = error;
        });
        EXPECT_TRUE(waitUntil([&] { return outcome.answered; }));
        // By the time the answer is seen, the import must have left nothing on the shared activity
        // list, whether it failed or succeeded.
        EXPECT_TRUE(BRActivityManager::sharedManager()->activities().isEmpty());
        return outcome;
    }

    TempHome home;
    // QTemporaryDir replaces the X's with a unique suffix and removes the directory when the
    // fixture is destroyed. folder is initialised from its path, so files has to be declared
    // before it.
    QTemporaryDir files{QDir::temp().filePath(QStringLiteral("brimlet-import-XXXXXX"))};
    QDir folder{files.path()};
    LoopbackHttpServer server;
    // Not owned here. restart() discards the manager that handed it out, so a test that restarts
    // has to fetch it again before calling storedFeed() or storedEpisode().
    BRManagedObjectContext* context = nullptr;
};

} // namespace

TEST(MediaFileExtensions, SupportedInAnyLetterCase) {
    EXPECT_EQ(SupportedMediaFileExtensions(), (QStringList{"mp3", "m4a", "mp4"}));
    for (const char* yes : {"mp3", "MP3", "m4A", "Mp4"})
        EXPECT_TRUE(IsSupportedMediaFileExtension(QString::fromLatin1(yes))) << yes;
    // "mp33" and the empty string rule out matching by prefix or containment: apart from letter
    // case, the whole extension has to be equal.
    for (const char* no : {"aac", "wav", "", "mp33", "m4b"})
        EXPECT_FALSE(IsSupportedMediaFileExtension(QString::fromLatin1(no))) << no;
    // The factory judges by the extension: the test creates neither file, yet A.M4A gets an
    // importer while a.wav gets a null pointer.
    EXPECT_EQ(MediaFileImporterForURL(Url::fromLocalFile(QStringLiteral("/tmp/a.wav"))), nullptr);
    EXPECT_NE(MediaFileImporterForURL(Url::fromLocalFile(QStringLiteral("/tmp/A.M4A"))), nullptr);
}

TEST_F(MediaFileImporterTest, AFileWithoutFeedURLFailsAndIsLogged) {
    // An empty string as the second argument of mp3() leaves the tags without a feed address, and
    // as the third, further down, without a guid. The feed address is the first thing the importer
    // insists on, so the second file has to supply one to reach the guid error.
    const Outcome outcome = run(writeFile(QStringLiteral("nofeed.mp3"), mp3({}, QString())));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.error.domain(), QStringLiteral("BrimletErrorDomain"));
    EXPECT_EQ(outcome.error.localizedDescription(), QStringLiteral("feedURL missing"));
    QFile log(StandardFolders::logsFolder() + QStringLiteral("/MediaFileImporter.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    // The entry has to include a printout of the asset that was read, not just the bare message.
    EXPECT_TRUE(lines.contains("feed URL missing: <BRMetadataAsset")) << lines.constData();
    EXPECT_FALSE(lines.contains("Media File Importer initialized"));

    const Outcome noGuid = run(writeFile(QStringLiteral("noguid.mp3"),
                                         mp3({}, QStringLiteral("https://example.org/f.xml"), QString())));
    EXPECT_EQ(noGuid.error.localizedDescription(), QStringLiteral("episodeGuid missing"));
}

TEST_F(MediaFileImporterTest, AStoredEpisodeGetsTheFileAndBecomesUnplayedAndStarred) {
    CDFeed* feed = storedFeed(Url(QStringLiteral("https://example.org/feed.xml")));
    // Set before storedEpisode(), whose save() therefore stores the parked flag as well.
    feed->setParked(true);
    CDEpisode* episode = storedEpisode(feed, QStringLiteral("episode-1"));
    const Outcome outcome =
        run(writeFile(QStringLiteral("Episode.MP3"), mp3({}, QStringLiteral("https://example.org/feed.xml"),
                                                         QStringLiteral("episode-1"), 200)));
    ASSERT_TRUE(outcome.success) << outcome.error.toString().toStdString();
    EXPECT_EQ(outcome.episode, episode);
    EXPECT_EQ(outcome.answers, 1);
    EXPECT_FALSE(episode->consumed());
    EXPECT_TRUE(episode->starred());
    // For an episode already in the store the tags serve to identify it; its stored title is not
    // replaced by the one in the tags.
    EXPECT_EQ(episode->title(), QStringLiteral("Stored episode"));
    EXPECT_EQ(episode->duration(), 5); // 200 frames are 5.2 s: cut toward zero
    EXPECT_TRUE(feed->subscribed());
    EXPECT_FALSE(feed->parked());
    // The path is derived from the stored episode, so this holds only if the import placed the
    // file in the cache under that episode, not if it merely left it where the test wrote it.
    EXPECT_TRUE(
        QFile::exists(CacheManager::sharedCacheManager()->URLForCachedEpisode(episode).toLocalFile()));
}

TEST_F(MediaFileImporterTest, AGuidOfAnotherStoredFeedEndsWithoutEpisodeOrError) {
    storedFeed(Url(QStringLiteral("https://example.org/feed.xml")));
    storedEpisode(storedFeed(Url(QStringLiteral("https://example.org/other.xml"))),
                  QStringLiteral("episode-1"));
    // The fixture's default tags have to name the first feed and "episode-1", a guid that is held
    // by an episode of the second feed. The answer is then neither a success nor an error, so a
    // caller cannot take a null error to mean that something was imported.
    const Outcome outcome = run(writeFile(QStringLiteral("e.mp3"), mp3({})));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.episode, nullptr);
    EXPECT_TRUE(outcome.error.isNull());
}

// Neither podcast is in the store, so the import has to fetch the feed and subscribe first. The
// first document lists the guid, so the episode and its title come from the feed. The second lists
// nothing, so the episode is built from the tags.
TEST_F(MediaFileImporterTest, AnUnknownPodcastIsSubscribedAndItsEpisodeFoundOrMade) {
    server.setResponse(
        QStringLiteral("/listed.xml"),
        LoopbackHttpServer::Response::ok(rss(QStringLiteral("episode-1")), "application/rss+xml"));
    server.setResponse(QStringLiteral("/unlisted.xml"),
                       LoopbackHttpServer::Response::ok(rss(QString()), "application/rss+xml"));
    const Url listed = server.url(QStringLiteral("/listed.xml"));
    const Outcome found =
        run(writeFile(QStringLiteral("a.mp3"), mp3({}, listed.string(), QStringLiteral("episode-1"))));
    // ASSERT rather than EXPECT, because the next lines dereference the episode, which may be null
    // after a failed import.
    ASSERT_TRUE(found.success) << found.error.toString().toStdString();
    EXPECT_EQ(found.episode->title(), QStringLiteral("Listed episode"));
    EXPECT_TRUE(found.episode->starred());
    CDFeed* subscribed = DatabaseManager::sharedDatabaseManager()->feedWithSourceURL(listed);
    ASSERT_NE(subscribed, nullptr);
    EXPECT_TRUE(subscribed->subscribed());

    const Url unlisted = server.url(QStringLiteral("/unlisted.xml"));
    // The content is the same mp3 fixture under an m4a name, and its tags still have to be read.
    const Outcome made =
        run(writeFile(QStringLiteral("b.m4a"), mp3({}, unlisted.string(), QStringLiteral("tag-guid"))));
    ASSERT_TRUE(made.success) << made.error.toString().toStdString();
    EXPECT_EQ(made.episode->title(), QStringLiteral("Episode One"));
    EXPECT_EQ(made.episode->guid(), QStringLiteral("tag-guid"));
    EXPECT_EQ(made.episode->author(), QStringLiteral("The Author"));
    // rss() uses the same moment for its item, but this feed was served without one, so the value
    // can only come from the tags.
    EXPECT_EQ(made.episode->pubDate(), QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(made.episode->feed(), DatabaseManager::sharedDatabaseManager()->feedWithSourceURL(unlisted));
}

TEST_F(MediaFileImporterTest, AFeedThatCannotBeFetchedIsReported) {
    server.setResponse(QStringLiteral("/gone.xml"), LoopbackHttpServer::Response::withStatus(404));
    // The tags are complete here and only the fetch fails, so the 404 has to surface as the
    // importer's own description and not as one of the errors for missing tags.
    const Outcome outcome =
        run(writeFile(QStringLiteral("c.mp4"), mp3({}, server.url(QStringLiteral("/gone.xml")).string())));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.error.localizedDescription(), QStringLiteral("podcast can not be found"));
}

TEST_F(MediaFileImporterTest, ThreeFilesAnswerThreeTimesEachOnce) {
    CDFeed* feed = storedFeed(Url(QStringLiteral("https://example.org/feed.xml")));
    // Sized up front, because each callback writes to its own index in the list, which it captures
    // by reference.
    QList<Outcome> outcomes(3);
    QList<std::shared_ptr<BRMediaFileImporter>> importers;
    for (int i = 0; i < 3; ++i) {
        storedEpisode(feed, QStringLiteral("g%1").arg(i));
        importers.append(MediaFileImporterForURL(writeFile(
            QStringLiteral("f%1.mp3").arg(i),
            mp3({}, QStringLiteral("https://example.org/feed.xml"), QStringLiteral("g%1").arg(i)))));
    }
    // Started only once all three importers exist, so that the imports into the same feed can
    // overlap instead of each finishing before the next begins.
    for (int i = 0; i < 3; ++i)
        importers[i]->startImporting([&outcomes, i](bool success, CDEpisode*, const Error&) {
            ++outcomes[i].answers;
            outcomes[i].success = success;
        });
    importers.clear(); // the importers keep themselves alive until they answer
    ASSERT_TRUE(waitUntil([&] { return outcomes[0].answers && outcomes[1].answers && outcomes[2].answers; }));
    // The wait ends as soon as each file has one answer. Handling the events still queued gives a
    // surplus second answer the chance to be counted.
    runPendingEvents();
    for (const Outcome& o : outcomes) {
        EXPECT_EQ(o.answers, 1);
        EXPECT_TRUE(o.success);
    }
}

// What quitting and starting again do to the downloads: the folder is tidied, the bookkeeping
// written, and the next launch reads the folder and the store afresh.
namespace {
// The bookkeeping is written after the tidy-up so that it describes the files that are left, and
// both need the old cache manager, so they precede the resets. Feeds, episodes, contexts and
// managers obtained earlier must not be used afterwards; only plain values such as paths and guids
// carry over.
void restart() {
    CacheManager::sharedCacheManager()->tidyUp();
    CacheManager::sharedCacheManager()->writeBookkeeping();
    SubscriptionManager::resetSharedSubscriptionManagerForTesting();
    CacheManager::resetSharedCacheManagerForTesting();
    DatabaseManager::resetSharedDatabaseManagerForTesting();
}

// Reads the index from disk and not through the cache manager, so it shows what was really
// written. An entry without a localFile value appears as an empty string instead of being skipped.
QStringList indexedFiles(const QString& episodesFolder) {
    QStringList names;
    for (const QVariant& entry :
         PropertyList::readFile(QDir(episodesFolder).filePath(QStringLiteral("FileIndex.plist"))).toList())
        names << entry.toMap().value(QStringLiteral("localFile")).toString();
    return names;
}
} // namespace

// An imported file is a download like any other: indexed, kept when the program quits, and found
// again by the next launch; the episode made from the tags is found by the feed's next reading.
TEST_F(MediaFileImporterTest, AnImportedFileIsADownloadThatSurvivesARestart) {
    server.setResponse(
        QStringLiteral("/listed.xml"),
        LoopbackHttpServer::Response::ok(rss(QStringLiteral("listed")), "application/rss+xml"));
    server.setResponse(QStringLiteral("/unlisted.xml"),
                       LoopbackHttpServer::Response::ok(rss(QString()), "application/rss+xml"));
    // The two ways an import finds its episode: the first guid is listed by its feed, the second
    // is not, so that episode exists only because of the file's tags.
    struct Case {
        const char* feed;
        const char* guid;
    } cases[] = {{"/listed.xml", "listed"}, {"/unlisted.xml", "made-from-tags"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feed);
        const QByteArray bytes =
            mp3({}, server.urlString(QString::fromLatin1(c.feed)), QString::fromLatin1(c.guid));
        const Url source = writeFile(QStringLiteral("%1.mp3").arg(QString::fromLatin1(c.guid)), bytes);
        const Outcome outcome = run(source);
        ASSERT_TRUE(outcome.success) << outcome.error.toString().toStdString();
        // Taken as a string now, since outcome.episode belongs to the store that restart()
        // discards.
        const QString copy =
            CacheManager::sharedCacheManager()->URLForCachedEpisode(outcome.episode).toLocalFile();
        // Hides the fixture's member of the same name: here it is the folder holding the cached
        // copy, while writeFile() goes on using the temporary one.
        const QString folder = QFileInfo(copy).absolutePath();

        restart();
        // The pointer from SetUp went with the old database manager; the helpers need the new one.
        context = DatabaseManager::sharedDatabaseManager()->objectContext();
        CDEpisode* episode =
            DatabaseManager::sharedDatabaseManager()->episodeWithGuid(QString::fromLatin1(c.guid));
        ASSERT_NE(episode, nullptr);
        EXPECT_TRUE(CacheManager::sharedCacheManager()->episodeIsCached(episode));
        // An unchanged path means that the new launch leads back to the existing copy instead of
        // assigning another name.
        EXPECT_EQ(CacheManager::sharedCacheManager()->URLForCachedEpisode(episode).toLocalFile(), copy);
        QFile kept(copy);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes);
        EXPECT_TRUE(indexedFiles(folder).contains(QFileInfo(copy).fileName()));
        // A second quit keeps it too.
        restart();
        // This quit starts from state loaded from disk, not from what the import left in memory,
        // so an index that was written but read back wrongly would show here.
        EXPECT_TRUE(QFile::exists(copy));
        context = DatabaseManager::sharedDatabaseManager()->objectContext();
    }
}

// The episode's own download handed back (opened from the episodes folder) stays where it is.
TEST_F(MediaFileImporterTest, ImportingAnEpisodesOwnDownloadKeepsTheFile) {
    CDFeed* feed = storedFeed(Url(QStringLiteral("https://example.org/feed.xml")));
    CDEpisode* episode = storedEpisode(feed, QStringLiteral("episode-1"));
    // The cache can name the path before a file exists there. The folder may be absent too, hence
    // the mkpath.
    const QString download = CacheManager::sharedCacheManager()->URLForCachedEpisode(episode).toLocalFile();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(download).absolutePath()));
    const QByteArray bytes = mp3({});
    {
        // The inner scope closes the file, so all bytes are on disk before the import reads it.
        QFile file(download);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Source and destination are the same path, so clearing the destination before copying would
    // destroy the only copy.
    const Outcome outcome = run(Url::fromLocalFile(download));
    ASSERT_TRUE(outcome.success) << outcome.error.toString().toStdString();
    EXPECT_EQ(outcome.episode, episode);
    QFile kept(download);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes);
    EXPECT_TRUE(CacheManager::sharedCacheManager()->episodeIsCached(episode));
    EXPECT_TRUE(episode->starred());
}

// An import that fails changes nothing: the podcast its tags name is not subscribed to, a stored
// one stays as it was, and the error says what the tags lack.
TEST_F(MediaFileImporterTest, AFailedImportChangesNothingAndSaysWhatIsMissing) {
    server.setResponse(QStringLiteral("/unlisted.xml"),
                       LoopbackHttpServer::Response::ok(rss(QString()), "application/rss+xml"));
    server.setResponse(QStringLiteral("/parked.xml"),
                       LoopbackHttpServer::Response::ok(rss(QString()), "application/rss+xml"));
    // Tags that name the podcast and the episode, but neither a title nor a date.
    const auto untitled = [](const QString& feedURL) {
        // The frame value is a zero byte, the address and a closing zero byte. The first is built
        // with QByteArray(1, '\0') because a "\0" literal would count as an empty C string and add
        // nothing.
        return tag(frame("WFED", QByteArray(1, '\0') + feedURL.toLatin1() + '\0') +
                   frame("TGID", latin1Text(QStringLiteral("untitled-guid")))) +
               mpegFrames(40);
    };

    const Url unknown = server.url(QStringLiteral("/unlisted.xml"));
    const Outcome fetched = run(writeFile(QStringLiteral("u1.mp3"), untitled(unknown.string())));
    EXPECT_FALSE(fetched.success);
    EXPECT_EQ(fetched.error.localizedDescription(), QStringLiteral("not enough metadata to import the file"));
    EXPECT_TRUE(fetched.error.recoverySuggestion().contains(QStringLiteral("a title")));
    EXPECT_TRUE(fetched.error.recoverySuggestion().contains(QStringLiteral("a publication date")));
    // The tags do hold a guid, so the suggestion must list only what is really absent.
    EXPECT_FALSE(fetched.error.recoverySuggestion().contains(QStringLiteral("guid")));
    // The feed had to be fetched to look for the guid, yet nothing of it may stay in the store.
    EXPECT_TRUE(context->fetch<CDFeed>(FetchRequest(QStringLiteral("Feed"))).isEmpty());

    CDFeed* parked = storedFeed(server.url(QStringLiteral("/parked.xml")));
    parked->setParked(true);
    // storedFeed() saved before the parked flag was set, so the flag needs a save of its own.
    DatabaseManager::sharedDatabaseManager()->save();
    // Now the podcast is already stored. A successful import would unpark it, so the flag staying
    // set shows that the change is held back until the import is certain to succeed.
    const Outcome reloaded =
        run(writeFile(QStringLiteral("u2.mp3"), untitled(server.urlString(QStringLiteral("/parked.xml")))));
    EXPECT_FALSE(reloaded.success);
    EXPECT_EQ(reloaded.error.localizedDescription(),
              QStringLiteral("not enough metadata to import the file"));
    EXPECT_TRUE(parked->parked());
    EXPECT_TRUE(parked->episodes().isEmpty());

    const Outcome noFeed = run(writeFile(QStringLiteral("u3.mp3"), mp3({}, QString())));
    EXPECT_TRUE(noFeed.error.recoverySuggestion().contains(QStringLiteral("feed address")));
}

// Episodes made from imported files are the user's: neither the importer's own reload of their
// feed nor a forced reload drops them, and a restart keeps them with their stars and files. An
// episode the server dropped goes, and takes its download with it even when starred.
TEST_F(MediaFileImporterTest, ImportedEpisodesOutliveForcedReloadsAndNothingIsOrphaned) {
    // The store removes downloads through the download manager, as the program wires it.
    DatabaseManager::sharedDatabaseManager()->setDownloads(std::make_shared<CacheManagerStoreDownloads>());
    server.setResponse(
        QStringLiteral("/podcast.xml"),
        LoopbackHttpServer::Response::ok(rss(QStringLiteral("listed")), "application/rss+xml"));
    const QString feedURL = server.urlString(QStringLiteral("/podcast.xml"));
    QHash<QString, QString> copies; // guid → its copy in the episodes folder
    // The order counts: the first import subscribes to the podcast and finds its episode in the
    // feed. The other two meet a feed that is already stored and does not list their guids, so
    // their episodes are made from the tags.
    for (const QString& name :
         {QStringLiteral("listed.mp3"), QStringLiteral("first.mp3"), QStringLiteral("second.m4a")}) {
        // The base name doubles as the guid: second.m4a carries the guid "second".
        const QString guid = QFileInfo(name).completeBaseName();
        const Outcome outcome = run(writeFile(name, mp3({}, feedURL, guid)));
        ASSERT_TRUE(outcome.success) << qPrintable(name) << outcome.error.toString().toStdString();
        // Paths are kept instead of episodes, because the reload deletes one episode and the
        // restart invalidates the others.
        copies.insert(guid,
                      CacheManager::sharedCacheManager()->URLForCachedEpisode(outcome.episode).toLocalFile());
    }
    const QString episodesFolder = QFileInfo(copies.value(QStringLiteral("first"))).absolutePath();

    // The server drops its own episode; the Reload command merges by force.
    server.setResponse(QStringLiteral("/podcast.xml"),
                       LoopbackHttpServer::Response::ok(rss(QString()), "application/rss+xml"));
    CDFeed* feed = DatabaseManager::sharedDatabaseManager()->feedWithSourceURL(Url(feedURL));
    ASSERT_NE(feed, nullptr);
    // Only a successful reload sets this, so a failed one lets the wait run out and fails the
    // assertion.
    bool reloaded = false;
    SubscriptionManager::sharedSubscriptionManager()->reloadContentOfFeed(
        feed, false, [&](bool success, const QList<CDEpisode*>&, const Error&) { reloaded = success; });
    ASSERT_TRUE(waitUntil([&] { return reloaded; }));
    // The dropped episode's copy goes with it, not only at the next tidy-up.
    EXPECT_FALSE(QFile::exists(copies.value(QStringLiteral("listed"))));
    restart();

    DatabaseManager* db = DatabaseManager::sharedDatabaseManager();
    EXPECT_EQ(db->episodeWithGuid(QStringLiteral("listed")), nullptr);
    for (const QString& guid : {QStringLiteral("first"), QStringLiteral("second")}) {
        SCOPED_TRACE(qPrintable(guid));
        CDEpisode* episode = db->episodeWithGuid(guid);
        ASSERT_NE(episode, nullptr);
        EXPECT_TRUE(episode->starred());
        EXPECT_TRUE(CacheManager::sharedCacheManager()->episodeIsCached(episode));
        EXPECT_EQ(CacheManager::sharedCacheManager()->URLForCachedEpisode(episode).toLocalFile(),
                  copies.value(guid));
    }
    // Only the kept episodes' copies are left, each named by the index; none went to the Trash.
    QStringList left = QDir(episodesFolder).entryList(QDir::Files);
    left.removeAll(QStringLiteral("FileIndex.plist"));
    QStringList kept{QFileInfo(copies.value(QStringLiteral("first"))).fileName(),
                     QFileInfo(copies.value(QStringLiteral("second"))).fileName()};
    // The folder listing, the list built by hand and the index may each have their own order, so
    // they are sorted first. Comparing whole lists catches a leftover file as well as a missing
    // one.
    left.sort();
    kept.sort();
    EXPECT_EQ(left, kept);
    QStringList indexed = indexedFiles(episodesFolder);
    indexed.sort();
    EXPECT_EQ(indexed, kept);
    // The user's trash as the freedesktop layout places it. A kept copy must not have passed
    // through it on the way.
    const QDir trash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     QStringLiteral("/Trash/files"));
    for (const QString& name : kept)
        EXPECT_FALSE(trash.exists(name)) << qPrintable(name);
}
