// File > Import Media Files as the main window answers it: what is revealed once every chosen file
// has answered, and the alert when the only file fails.
#include "../media/MetadataFixtures.h"
#include "SubscriptionFixture.h"

#include "AlertPresenter.h"
#include "BRActivityManager.h"
#include "BRMediaFileImport.h"
#include "BRWindowController.h"
#include "CacheManager.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>

using Response = LoopbackHttpServer::Response;

namespace {

class RecordingAlerts : public AlertPresenter {
public:
    void present(const Alert& alert, QWidget*, Completion completion) override {
        shown << alert;
        if (completion)
            completion(0);
    }
    QList<Alert> shown;
};

class MediaFileImportWindowTest : public SubscriptionTest {
protected:
    void SetUp() override {
        SubscriptionTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(home->filePath(QStringLiteral("media"))));
        controller = std::make_unique<BRWindowController>();
        controller->window();
    }
    void TearDown() override {
        gate.release(100); // a request still held lets the server go
        ASSERT_TRUE(waitUntil([] { return BRActivityManager::sharedManager()->activities().isEmpty(); }));
        BRMediaFileImport::setFileChooser(nullptr);
        controller.reset();
        CacheManager::resetSharedCacheManagerForTesting();
        SubscriptionTest::TearDown();
    }
    Url writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = home->filePath(QStringLiteral("media/") + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return Url::fromLocalFile(path);
    }
    void choose(const QList<Url>& files) {
        BRMediaFileImport::setFileChooser([files](QWidget*) { return files; });
    }

    RecordingAlerts alerts;
    QSemaphore gate;
    std::unique_ptr<BRWindowController> controller;
};

} // namespace

// Three files whose last to answer fails: no episode is revealed, only the subscriptions list,
// although the two before it were imported; when the last to answer succeeds, its episode is.
TEST_F(MediaFileImportWindowTest, TheLastFileToAnswerDecidesWhatIsRevealed) {
    const QDateTime day(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
    const Url feedURL = server.url(QStringLiteral("/feed.xml"));
    CDFeed* feed = subscribe(feedURL, {{"1", day}, {"2", day}});
    // The third file's podcast answers, with a 404, only once the test lets it.
    server.setHandler(QStringLiteral("/gated.xml"), [this](const LoopbackHttpServer::Request&) {
        gate.acquire();
        return Response::withStatus(404);
    });
    const QList<Url> files{
        writeFile(QStringLiteral("one.mp3"), fixtures::mp3({}, feedURL.string(), QStringLiteral("1"))),
        writeFile(QStringLiteral("two.mp3"), fixtures::mp3({}, feedURL.string(), QStringLiteral("2"))),
        writeFile(QStringLiteral("gated.mp3"),
                  fixtures::mp3({}, server.urlString(QStringLiteral("/gated.xml")), QStringLiteral("3")))};
    int answers = 0;
    CDEpisode* revealed = feed->episodes().value(0);
    int failures = -1;
    BRMediaFileImport::importFiles(
        files,
        [&](CDEpisode* episode, int failed, const Error&) {
            ++answers;
            revealed = episode;
            failures = failed;
        },
        alerts);
    ASSERT_TRUE(waitUntil([] { return BRActivityManager::sharedManager()->activities().size() == 1; }));
    EXPECT_TRUE(episode(feed, QStringLiteral("1"))->starred());
    EXPECT_TRUE(episode(feed, QStringLiteral("2"))->starred());
    EXPECT_EQ(answers, 0);
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return answers == 1; }));
    EXPECT_EQ(revealed, nullptr);
    EXPECT_EQ(failures, 1);

    // Through the menu command: the window shows its subscriptions, and no alert comes for one
    // failure among several files.
    controller->setShowsSubscriptions(false);
    choose(files);
    BRMediaFileImport::importMediaFiles(controller.get(), alerts);
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return controller->showsSubscriptions(); }));
    ASSERT_TRUE(waitUntil([] { return BRActivityManager::sharedManager()->activities().isEmpty(); }));
    EXPECT_TRUE(alerts.shown.isEmpty());

    choose(
        {writeFile(QStringLiteral("again.mp3"), fixtures::mp3({}, feedURL.string(), QStringLiteral("2")))});
    BRMediaFileImport::importMediaFiles(controller.get(), alerts);
    ASSERT_TRUE(waitUntil([&] {
        return controller->selection()->selectedEpisodes() ==
               QList<CDEpisode*>{episode(feed, QStringLiteral("2"))};
    }));
}

// A single file that cannot be imported: the alert says what its tags lack.
TEST_F(MediaFileImportWindowTest, TheAlertOfASingleFileNamesWhatIsMissing) {
    choose({writeFile(QStringLiteral("untagged.mp3"), fixtures::mp3({}, QString()))});
    BRMediaFileImport::importMediaFiles(controller.get(), alerts);
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown.isEmpty(); }));
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.value(0).messageText, QStringLiteral("Media file can not be imported."));
    EXPECT_TRUE(alerts.shown.value(0).informativeText.contains(QStringLiteral("feed address")))
        << alerts.shown.value(0).informativeText.toStdString();
}
