#include "ArrayController.h"
#include "BRArtworkSource.h"
#include "BRFeedEpisodesViewController.h"
#include "BRMainWindow.h"
#include "BRQuickLookPanel.h"
#include "BRSubscriptionFilteringArrayController.h"
#include "BRWindowController.h"
#include "CDMedium.h"
#include "EpisodeStoreFixture.h"
#include "MainWindowSettings.h"
#include "PlaybackManager.h"
#include "UIManager.h"
#include "UserDefaults.h"
#include "Wait.h"
#include "WindowTestPlayback.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTest>

namespace {

// Answers every media file with one picture from the start on.
class OnePictureMetadata : public PlaybackMetadataSource {
public:
    QString picture;
    void load(const Url&, std::function<void(std::optional<PlaybackMetadata>)> completion) override {
        PlaybackMetadata found;
        found.artworks = {{0, Url::fromLocalFile(picture)}};
        completion(found);
    }
};

// Pictures arrive when the test hands them out; nothing is cached before.
class FakeArtwork : public BRArtworkSource {
public:
    QString folder;
    QHash<QString, std::function<void(const QImage&)>> requests;
    QImage localImageForImageURL(const Url&, int, bool) override { return {}; }
    // Pictures held in memory only (their file could not be written, or was deleted): answered
    // at once, as the cache answers from memory, without a file.
    bool answersFromMemory = false;
    int unscaledRequests = 0;
    void addImageRequest(const Url& url, int size, bool, const void*,
                         std::function<void(const QImage&)> done) override {
        if (size != 0) // the preview's unscaled pictures (rows and panes ask for their sizes)
            return;
        ++unscaledRequests;
        if (answersFromMemory) {
            QImage image(40, 40, QImage::Format_RGB32);
            image.fill(Qt::green);
            QMetaObject::invokeMethod(
                qApp, [done = std::move(done), image] { done(image); }, Qt::QueuedConnection);
            return;
        }
        requests.insert(url.string(), std::move(done));
    }
    void cancelImageCacheOperationsWithSender(const void*) override {}
    void clearCachedImagesOfFeed(CDFeed*) override {}
    QString fileToCachedImageForImageURL(const Url& url, int, bool) override {
        return folder + QLatin1Char('/') + QString(url.string()).replace(QLatin1Char('/'), QLatin1Char('_'));
    }
    // Stores the picture where the cache would and reports it.
    void deliver(const QString& url) {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(fileToCachedImageForImageURL(Url(url), 0, false), "PNG");
        if (auto done = requests.take(url))
            done(image);
    }
};

class WindowPreviewTest : public EpisodeStoreTest {
protected:
    void SetUp() override {
        EpisodeStoreTest::SetUp();
        metadata->picture = home->path() + QStringLiteral("/artwork.png");
        QImage picture(30, 20, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(metadata->picture, "PNG"));
        artwork.folder = home->path();
        player = std::make_unique<WindowTestPlayback>(metadata);
        ui = std::make_unique<UIManager>(QStringLiteral(":/PredefinedViewFilters.plist"),
                                         home->path() + QStringLiteral("/c.plist"));
        a = addFeed(QStringLiteral("A"));
        a->setImageURL(Url(QStringLiteral("http://127.0.0.1/a.jpg")));
        b = addFeed(QStringLiteral("B"));
        a1 = addEpisode(a, QStringLiteral("a1"), 3);
        a2 = addEpisode(a, QStringLiteral("a2"), 2);
        a2->setImageURL(Url(QStringLiteral("http://127.0.0.1/a2.jpg")));
        auto* medium = context()->insert<CDMedium>(QStringLiteral("Medium"));
        medium->setFileURL(Url(QStringLiteral("http://127.0.0.1/a1.mp3")));
        medium->setEpisode(a1);
        saveStore();
        UserDefaults::standardUserDefaults().setBool(MainWindowSettings::kSubscriptionsSelectedKey, true);
        BRWindowPorts withArtwork = ports();
        withArtwork.artwork = &artwork;
        window = std::make_unique<BRWindowController>(withArtwork);
        window->setPlayerEngine(player->engine, player->session);
        window->filterSets()->setUIManager(ui.get());
        window->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    }
    void TearDown() override {
        if (BRQuickLookPanel::sharedPreviewPanelExists())
            delete BRQuickLookPanel::sharedPreviewPanel();
        window.reset();
        player.reset();
        EpisodeStoreTest::TearDown();
    }
    ArrayController* feeds() { return window->sourcesViewController()->feedArrayController(); }
    ArrayController* episodes() { return window->episodesViewController()->episodesArrayController(); }
    QString shownTitle() { return BRQuickLookPanel::sharedPreviewPanel()->titleLabel()->text(); }
    bool showsPicture() { return !BRQuickLookPanel::sharedPreviewPanel()->imageLabel()->pixmap().isNull(); }

    std::shared_ptr<OnePictureMetadata> metadata = std::make_shared<OnePictureMetadata>();
    FakeArtwork artwork;
    std::unique_ptr<WindowTestPlayback> player;
    std::unique_ptr<UIManager> ui;
    std::unique_ptr<BRWindowController> window;
    CDFeed* a = nullptr;
    CDFeed* b = nullptr;
    CDEpisode* a1 = nullptr;
    CDEpisode* a2 = nullptr;
};

} // namespace

TEST_F(WindowPreviewTest, ThePanelFollowsTheSelectionAndThePlayingArtwork) {
    BRQuickLookPanel* panel = BRQuickLookPanel::sharedPreviewPanel();
    panel->show();
    EXPECT_EQ(window->preview()->previewPanel(), panel);
    EXPECT_EQ(panel->dataSource(), window->preview());

    // Two feeds selected, no episode: one item per feed, fetched unscaled and shown on arrival.
    feeds()->setSelectedObjects({a, b});
    episodes()->setSelectedObjects({});
    EXPECT_EQ(window->preview()->numberOfPreviewItems(panel), 2);
    EXPECT_EQ(shownTitle(), QStringLiteral("A"));
    EXPECT_FALSE(showsPicture());
    artwork.deliver(QStringLiteral("http://127.0.0.1/a.jpg"));
    EXPECT_TRUE(showsPicture());

    // An episode selected: its own picture; the panel reloads with the selection.
    feeds()->setSelectedObjects({a});
    episodes()->setSelectedObjects({a2});
    EXPECT_EQ(window->preview()->numberOfPreviewItems(panel), 1);
    EXPECT_EQ(shownTitle(), QStringLiteral("a2"));
    EXPECT_TRUE(artwork.requests.contains(QStringLiteral("http://127.0.0.1/a2.jpg")));
    // A picture for an item no longer shown does not replace what is shown.
    episodes()->setSelectedObjects({a1});
    EXPECT_EQ(shownTitle(), QStringLiteral("a1"));
    EXPECT_TRUE(showsPicture()); // the feed's picture, cached by now

    // The playing episode's artwork while it or nothing is selected; another episode's own.
    player->session->playEpisode(a1, true, 0);
    player->backend->becomeReady(1000, true);
    ASSERT_TRUE(waitUntil([&] { return player->engine->currentArtwork() == 0; }));
    EXPECT_EQ(window->preview()->numberOfPreviewItems(panel), 1);
    EXPECT_EQ(panel->currentPreviewItem()->previewItemURL(), QUrl::fromLocalFile(metadata->picture));
    episodes()->setSelectedObjects({});
    EXPECT_EQ(panel->currentPreviewItem()->previewItemURL(), QUrl::fromLocalFile(metadata->picture));
    episodes()->setSelectedObjects({a2});
    EXPECT_EQ(shownTitle(), QStringLiteral("a2"));

    // Closed, the panel is given back.
    panel->hide();
    EXPECT_EQ(window->preview()->previewPanel(), nullptr);
    EXPECT_EQ(panel->dataSource(), nullptr);
}

TEST_F(WindowPreviewTest, APictureWithoutACacheFileIsAskedForOnce) {
    BRQuickLookPanel* panel = BRQuickLookPanel::sharedPreviewPanel();
    panel->show();
    artwork.answersFromMemory = true;
    // The file could not be written: the picture comes, the panel has nothing more to show.
    feeds()->setSelectedObjects({a});
    episodes()->setSelectedObjects({});
    EXPECT_EQ(shownTitle(), QStringLiteral("A"));
    const int asked = artwork.unscaledRequests;
    runPendingEvents();
    EXPECT_EQ(artwork.unscaledRequests, asked);
    EXPECT_FALSE(showsPicture());

    // The file was written, then deleted while the picture stays in memory.
    artwork.answersFromMemory = false;
    panel->setCurrentPreviewItemIndex(0);
    artwork.deliver(QStringLiteral("http://127.0.0.1/a.jpg"));
    EXPECT_TRUE(showsPicture());
    ASSERT_TRUE(QFile::remove(
        artwork.fileToCachedImageForImageURL(Url(QStringLiteral("http://127.0.0.1/a.jpg")), 0, false)));
    artwork.answersFromMemory = true;
    panel->setCurrentPreviewItemIndex(0);
    const int askedAgain = artwork.unscaledRequests;
    runPendingEvents();
    EXPECT_EQ(artwork.unscaledRequests, askedAgain);
    EXPECT_FALSE(showsPicture());
}
