#include "BRActivityManager.h"
#include "BRManagedObjectContext.h"
#include "BRMediaFileImporter.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CacheManager.h"
#include "DatabaseManager.h"
#include "LoopbackHttpServer.h"
#include "MetadataFixtures.h"
#include "StandardFolders.h"
#include "SubscriptionManager.h"
#include "TempHome.h"

#include "Wait.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

QByteArray rss(const QString& guid) {
    QByteArray item;
    if (!guid.isEmpty())
        item = "<item><title>Listed episode</title><guid>" + guid.toUtf8() +
               "</guid><pubDate>Tue, 05 Mar 2024 10:00:00 GMT</pubDate>"
               "<enclosure url=\"https://example.org/e.mp3\" length=\"1000\" type=\"audio/mpeg\"/></item>";
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loopback Podcast</title>" + item +
           "</channel></rss>";
}

struct Outcome {
    bool answered = false;
    int answers = 0;
    bool success = false;
    CDEpisode* episode = nullptr;
    Error error;
};

class MediaFileImporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = DatabaseManager::sharedDatabaseManager()->objectContext();
        ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    }
    void TearDown() override {
        SubscriptionManager::resetSharedSubscriptionManagerForTesting();
        CacheManager::resetSharedCacheManagerForTesting();
        DatabaseManager::resetSharedDatabaseManagerForTesting();
    }
    Url writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return Url::fromLocalFile(path);
    }
    CDFeed* storedFeed(const Url& url) {
        auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
        feed->setSourceURL(url);
        feed->setTitle(QStringLiteral("Stored"));
        feed->setSubscribed(true); // the store looks subscriptions up by their address
        DatabaseManager::sharedDatabaseManager()->save();
        return feed;
    }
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
        EXPECT_TRUE(BRActivityManager::sharedManager()->activities().isEmpty());
        return outcome;
    }

    TempHome home;
    QDir folder{
        QDir::temp().filePath(QStringLiteral("brimlet-import-%1").arg(QCoreApplication::applicationPid()))};
    LoopbackHttpServer server;
    BRManagedObjectContext* context = nullptr;
};

} // namespace

TEST(MediaFileExtensions, SupportedInAnyLetterCase) {
    EXPECT_EQ(SupportedMediaFileExtensions(), (QStringList{"mp3", "m4a", "mp4"}));
    for (const char* yes : {"mp3", "MP3", "m4A", "Mp4"})
        EXPECT_TRUE(IsSupportedMediaFileExtension(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"aac", "wav", "", "mp33", "m4b"})
        EXPECT_FALSE(IsSupportedMediaFileExtension(QString::fromLatin1(no))) << no;
    EXPECT_EQ(MediaFileImporterForURL(Url::fromLocalFile(QStringLiteral("/tmp/a.wav"))), nullptr);
    EXPECT_NE(MediaFileImporterForURL(Url::fromLocalFile(QStringLiteral("/tmp/A.M4A"))), nullptr);
}

TEST_F(MediaFileImporterTest, AFileWithoutFeedURLFailsAndIsLogged) {
    const Outcome outcome = run(writeFile(QStringLiteral("nofeed.mp3"), mp3({}, QString())));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.error.domain(), QStringLiteral("BrimletErrorDomain"));
    EXPECT_EQ(outcome.error.localizedDescription(), QStringLiteral("feedURL missing"));
    QFile log(StandardFolders::logsFolder() + QStringLiteral("/MediaFileImporter.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    EXPECT_TRUE(lines.contains("feed URL missing: <BRMetadataAsset")) << lines.constData();
    EXPECT_FALSE(lines.contains("Media File Importer initialized"));

    const Outcome noGuid = run(writeFile(QStringLiteral("noguid.mp3"),
                                         mp3({}, QStringLiteral("https://example.org/f.xml"), QString())));
    EXPECT_EQ(noGuid.error.localizedDescription(), QStringLiteral("episodeGuid missing"));
}

TEST_F(MediaFileImporterTest, AStoredEpisodeGetsTheFileAndBecomesUnplayedAndStarred) {
    CDFeed* feed = storedFeed(Url(QStringLiteral("https://example.org/feed.xml")));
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
    EXPECT_EQ(episode->title(), QStringLiteral("Stored episode"));
    EXPECT_EQ(episode->duration(), 5); // 200 frames are 5.2 s: cut toward zero
    EXPECT_TRUE(feed->subscribed());
    EXPECT_FALSE(feed->parked());
    EXPECT_TRUE(
        QFile::exists(CacheManager::sharedCacheManager()->URLForCachedEpisode(episode).toLocalFile()));
}

TEST_F(MediaFileImporterTest, AGuidOfAnotherStoredFeedEndsWithoutEpisodeOrError) {
    storedFeed(Url(QStringLiteral("https://example.org/feed.xml")));
    storedEpisode(storedFeed(Url(QStringLiteral("https://example.org/other.xml"))),
                  QStringLiteral("episode-1"));
    const Outcome outcome = run(writeFile(QStringLiteral("e.mp3"), mp3({})));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.episode, nullptr);
    EXPECT_TRUE(outcome.error.isNull());
}

TEST_F(MediaFileImporterTest, AnUnknownPodcastIsSubscribedAndItsEpisodeFoundOrMade) {
    server.setResponse(
        QStringLiteral("/listed.xml"),
        LoopbackHttpServer::Response::ok(rss(QStringLiteral("episode-1")), "application/rss+xml"));
    server.setResponse(QStringLiteral("/unlisted.xml"),
                       LoopbackHttpServer::Response::ok(rss(QString()), "application/rss+xml"));
    const Url listed = server.url(QStringLiteral("/listed.xml"));
    const Outcome found =
        run(writeFile(QStringLiteral("a.mp3"), mp3({}, listed.string(), QStringLiteral("episode-1"))));
    ASSERT_TRUE(found.success) << found.error.toString().toStdString();
    EXPECT_EQ(found.episode->title(), QStringLiteral("Listed episode"));
    EXPECT_TRUE(found.episode->starred());
    CDFeed* subscribed = DatabaseManager::sharedDatabaseManager()->feedWithSourceURL(listed);
    ASSERT_NE(subscribed, nullptr);
    EXPECT_TRUE(subscribed->subscribed());

    const Url unlisted = server.url(QStringLiteral("/unlisted.xml"));
    const Outcome made =
        run(writeFile(QStringLiteral("b.m4a"), mp3({}, unlisted.string(), QStringLiteral("tag-guid"))));
    ASSERT_TRUE(made.success) << made.error.toString().toStdString();
    EXPECT_EQ(made.episode->title(), QStringLiteral("Episode One"));
    EXPECT_EQ(made.episode->guid(), QStringLiteral("tag-guid"));
    EXPECT_EQ(made.episode->author(), QStringLiteral("The Author"));
    EXPECT_EQ(made.episode->pubDate(), QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(made.episode->feed(), DatabaseManager::sharedDatabaseManager()->feedWithSourceURL(unlisted));
}

TEST_F(MediaFileImporterTest, AFeedThatCannotBeFetchedIsReported) {
    server.setResponse(QStringLiteral("/gone.xml"), LoopbackHttpServer::Response::withStatus(404));
    const Outcome outcome =
        run(writeFile(QStringLiteral("c.mp4"), mp3({}, server.url(QStringLiteral("/gone.xml")).string())));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.error.localizedDescription(), QStringLiteral("podcast can not be found"));
}

TEST_F(MediaFileImporterTest, ThreeFilesAnswerThreeTimesEachOnce) {
    CDFeed* feed = storedFeed(Url(QStringLiteral("https://example.org/feed.xml")));
    QList<Outcome> outcomes(3);
    QList<std::shared_ptr<BRMediaFileImporter>> importers;
    for (int i = 0; i < 3; ++i) {
        storedEpisode(feed, QStringLiteral("g%1").arg(i));
        importers.append(MediaFileImporterForURL(writeFile(
            QStringLiteral("f%1.mp3").arg(i),
            mp3({}, QStringLiteral("https://example.org/feed.xml"), QStringLiteral("g%1").arg(i)))));
    }
    for (int i = 0; i < 3; ++i)
        importers[i]->startImporting([&outcomes, i](bool success, CDEpisode*, const Error&) {
            ++outcomes[i].answers;
            outcomes[i].success = success;
        });
    importers.clear(); // the importers keep themselves alive until they answer
    ASSERT_TRUE(waitUntil([&] { return outcomes[0].answers && outcomes[1].answers && outcomes[2].answers; }));
    runPendingEvents();
    for (const Outcome& o : outcomes) {
        EXPECT_EQ(o.answers, 1);
        EXPECT_TRUE(o.success);
    }
}
