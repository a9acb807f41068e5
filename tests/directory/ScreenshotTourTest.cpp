/*
 * Walks through the directory sheet from source to source and saves a picture of the screen at
 * each stop. A loopback server answers the directory, category, search and feed requests, so the
 * pictures show known content. The answers must be in place before the sheet begins, because it
 * starts loading then. The steps build on each other: the genres page opened last in the loop is
 * the one used to open a category, and the information page opened last is the one subscribed
 * from. The closing checks confirm that the feed really was stored.
 */
#include "DirectoryFixture.h"

#include "BRDirectoryEnterURLViewController.h"
#include "BRDirectoryGenresViewController.h"
#include "BRDirectoryInfoViewController.h"
#include "BRDirectoryItemsModel.h"
#include "BRDirectoryListViewController.h"
#include "BRDirectorySearchViewController.h"

#include <QDir>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>

// A tour of the sheet for looking at it under a real X server: run with
//   BRIMLET_SHOTS=<folder> QT_QPA_PLATFORM=xcb DISPLAY=:N test_directory --gtest_also_run_disabled_tests
//     --gtest_filter='*ScreenshotTour*'
// It saves a picture of the screen at every step into the folder.
TEST_F(DirectoryTest, DISABLED_ScreenshotTour) {
    // The folder comes from the environment, and without it the tour stops before anything is
    // opened. The DISABLED prefix keeps the test out of ordinary runs.
    const QString folder = qEnvironmentVariable("BRIMLET_SHOTS");
    ASSERT_FALSE(folder.isEmpty());
    QDir().mkpath(folder);
    const auto shot = [&](const QString& name) {
        // qWait keeps the event loop running while it waits, so pages can finish painting. A plain
        // sleep would block the drawing too.
        QTest::qWait(600); // the pages draw before each screenshot
        // Window 0 stands for the whole screen, so whatever else is visible there ends up in the
        // picture as well.
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + name +
                                                             QStringLiteral(".png"));
    };
    // A feed with the facts the information page lists.
    server.setResponse(
        QStringLiteral("/feed.xml"),
        LoopbackHttpServer::Response::ok(
            feedtest::rss(QStringLiteral("Loopback Weekly"),
                          {{"1", QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC)},
                           {"2", QDateTime(QDate(2024, 3, 6), QTime(12, 0), Qt::UTC)}},
                          QStringLiteral("<description>News from 127.0.0.1, every week.</description>"
                                         "<language>de-AT</language><copyright>The Loopers</copyright>")),
            "application/rss+xml"));
    // The directory entries, the search result and the address page all use this one address, so
    // each route ends at the same feed.
    const QString feedURL = server.urlString(QStringLiteral("/feed.xml"));
    // The three entries differ in shape on purpose: one has a subtitle and a direct url, one has a
    // summary and a list of feeds with a video flag, and one comes from the fixture's helper.
    server.setResponse(
        QStringLiteral("/api/v1/podcasts/popular/audio"),
        LoopbackHttpServer::Response::ok(
            QJsonDocument(
                QJsonObject{
                    {"podcasts", QJsonArray{QJsonObject{{"title", "Loopback Weekly"},
                                                        {"subtitle", "News from 127.0.0.1"},
                                                        {"url", feedURL}},
                                            QJsonObject{{"title", "The Video Hour"},
                                                        {"summary", "Moving pictures"},
                                                        {"feeds", QJsonArray{QJsonObject{{"url", feedURL},
                                                                                         {"video", true}}}}},
                                            podcast(QStringLiteral("Third Show"), feedURL)}}})
                .toJson(),
            "application/json"));
    servePodcasts(QStringLiteral("/api/v1/podcasts/popular/video"), 30, QStringLiteral("Video Podcast"));
    servePodcasts(QStringLiteral("/api/v1/podcasts/enhanced"), 30, QStringLiteral("Enhanced Podcast"));
    // The 12 in this path is the id given to Comedy in the categories answer below, so choosing
    // that genre leads to this list.
    servePodcasts(QStringLiteral("/api/v1/categories/12/podcasts"), 30, QStringLiteral("Comedy Podcast"));
    server.setResponse(
        QStringLiteral("/api/v1/categories"),
        LoopbackHttpServer::Response::ok(
            R"({"categories":[{"id":12,"title":"Comedy"},{"id":13,"title":"News"},{"id":14,"title":"Technology"}]})",
            "application/json"));
    // The result points straight at the feed, so no store page has to be read on the way to its
    // information page.
    server.setResponse(
        QStringLiteral("/search"),
        LoopbackHttpServer::Response::ok(
            QStringLiteral(
                R"({"results":[{"trackName":"Loopback Weekly","artistName":"The Loopers","trackViewUrl":"%1"}]})")
                .arg(feedURL)
                .toUtf8(),
            "application/json"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Brimlet"));
    window.resize(1000, 700);
    window.show();
    auto* sheet = new BRDirectorySheetController(&window);
    sheet->beginSheetForWindow(&window, [](int) {});
    // Waits until the top page is of the given class, or derived from it, and its slide has ended.
    // Checking the class alone would let a picture be taken with two pages half in view.
    const auto waitTop = [&](const QMetaObject& type) {
        return waitUntil(
            [&] {
                auto* top = sheet->selectedNavController()->topViewController();
                return top && top->metaObject()->inherits(&type) &&
                       !sheet->selectedNavController()->isAnimating();
            },
            30000);
    };
    for (const char* source : {"audio", "video", "enhanced", "genres"}) {
        sheet->selectSource(QLatin1String(source));
        (void)waitUntil([&] { return !sheet->isLoading(); });
        shot(QStringLiteral("source-%1").arg(QLatin1String(source)));
    }
    // The loop above ended with the genres source, so the selected page is the genres page.
    // Another order of sources would make this cast give null.
    auto* genres = qobject_cast<BRDirectoryGenresViewController*>(sheet->selectedPage());
    // Row 0 is Comedy, and selecting it is what opens the list, just as a click would.
    genres->tableView()->selectionModel()->select(genres->tableView()->model()->index(0, 0),
                                                  QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(waitTop(BRDirectoryListViewController::staticMetaObject));
    shot(QStringLiteral("genre-comedy"));

    sheet->selectSource(QStringLiteral("search"));
    auto* search = qobject_cast<BRDirectorySearchViewController*>(sheet->selectedPage());
    search->searchField()->setText(QStringLiteral("loopback"));
    search->search();
    // One row means the answer has arrived, and the row must exist before it can be selected
    // below.
    ASSERT_TRUE(waitUntil([&] { return search->itemsModel()->rowCount() == 1; }));
    shot(QStringLiteral("source-search"));
    search->tableView()->selectionModel()->select(search->tableView()->model()->index(0, 0),
                                                  QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(waitTop(BRDirectoryInfoViewController::staticMetaObject));
    shot(QStringLiteral("search-information-page"));

    sheet->selectSource(QStringLiteral("feedurl"));
    auto* address = qobject_cast<BRDirectoryEnterURLViewController*>(sheet->selectedPage());
    address->searchField()->setText(feedURL);
    address->search();
    ASSERT_TRUE(waitUntil([&] { return address->itemsModel()->rowCount() == 1; }));
    shot(QStringLiteral("source-feedurl"));
    address->tableView()->selectionModel()->select(address->tableView()->model()->index(0, 0),
                                                   QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(waitTop(BRDirectoryInfoViewController::staticMetaObject));
    shot(QStringLiteral("feedurl-information-page"));
    // Subscribes from the information page on top. The feed is looked up straight afterwards
    // without a wait, so it has to be stored with both episodes by the time this call returns.
    sheet->subscribe();
    CDFeed* stored = manager()->feedWithSourceURL(Url(feedURL));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(guids(stored), (QStringList{"1", "2"}));
}
