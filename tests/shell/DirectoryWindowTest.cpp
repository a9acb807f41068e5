/*
 * Runs the whole application against a loopback server and drives the directory sheet and file
 * imports as a user or another process would. Feeds reach it as a URL passed over D-Bus, as an
 * address typed into the sheet, or as tags inside an opened media file, and the tests follow them
 * to the page, the store or the subscriptions list. Much of this finishes on the event loop, so
 * the tests wait for a condition before they touch what depends on it. The fixture launches the
 * application on top of the base fixture's state and takes it down before that state goes.
 */
#include "../media/MetadataFixtures.h"
#include "SubscriptionFixture.h"

#include "AlertPresenter.h"

#include "BRActivityManager.h"
#include "BRAppDelegate.h"
#include "BRApplicationCommands.h"
#include "BRCrashGuard.h"
#include "BRDirectoryEnterURLViewController.h"
#include "BRDirectoryInfoViewController.h"
#include "BRDirectoryItemsModel.h"
#include "BRDirectorySheetController.h"
#include "BRMainWindow.h"
#include "BRSingleInstance.h"
#include "BRSubscriptionsViewController.h"
#include "BRUpdateChecker.h"
#include "BRWindowController.h"
#include "CDEpisode.h"
#include "CacheManager.h"
#include "CommandRouter.h"
#include "DirectorySettings.h"
#include "OperationQueue.h"
#include "RecordingShellServices.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUuid>

using namespace feedtest;
using Response = LoopbackHttpServer::Response;

namespace {

// Looks through all actions below the menu bar, submenus included, and compares the command that
// the router has tied to each, so the lookup does not depend on visible titles. Gives the first
// match, or null if no action carries the command.
QAction* menuItem(QMenuBar* bar, const QString& action) {
    for (QAction* item : bar->findChildren<QAction*>())
        if (CommandRouter::actionOf(item) == action)
            return item;
    return nullptr;
}

// Keeps the alert and returns at once, so no dialog holds up the test. The completion is dropped,
// so code waiting for an answer to the alert is not called back.
struct RecordingAlerts : AlertPresenter {
    QList<Alert> alerts;
    void present(const Alert& alert, QWidget*, Completion) override { alerts << alert; }
};

// The application as it starts, on the test's store, with the directory's servers on loopback.
class DirectoryWindowTest : public SubscriptionTest {
protected:
    void SetUp() override {
        // The base fixture comes first because the application is launched on the state it
        // prepares; TearDown goes the other way round.
        SubscriptionTest::SetUp();
        auto& defaults = UserDefaults::standardUserDefaults();
        // Set before launch() so that starting up does not begin an update check.
        defaults.setBool(QStringLiteral("EnableAutomaticUpdateChecks"), false);
        services.gettingStarted = false;
        // These parts depend on the desktop session the test happens to run in, so they are left
        // out.
        options.trayIcon = options.networkMonitor = options.interfaceHandlers = false;
        BRShellPorts ports;
        // Only the address is handed over; the recorder is a member of the fixture and TearDown
        // ends the application before it goes.
        ports.alerts = &alerts;
        application = std::make_unique<BRAppDelegate>(services, crashGuard, updateChecker, options, ports);
        application->launch();
        // The window controller appears some time after launch() returns. If it never does, the
        // assertion ends SetUp and the test body is not run, so the tests can use
        // windowController() without checking it.
        ASSERT_TRUE(waitUntil([&] { return application->windowController() != nullptr; }));
        // After the registered defaults: every directory server is the loopback server.
        for (const QString& key :
             {DirectorySettings::kDirectoryAPIBaseURLKey, DirectorySettings::kSecondaryAPIBaseURLKey})
            defaults.setString(key, server.urlString(QString()));
        defaults.setString(DirectorySettings::kStoreSearchURLKey,
                           server.urlString(QStringLiteral("/search")));
        defaults.setString(DirectorySettings::kStoreWebHostKey, QStringLiteral("localhost"));
        // With no remembered source the sheet opens on its default one, which a test below expects
        // to be "audio".
        defaults.removeObject(DirectorySettings::kSelectedSourceKey);
    }
    void TearDown() override {
        // The application goes first, then its queued operations are pumped until none is left.
        // Ending the base fixture earlier would let a late request or callback run after the store
        // and server it uses are gone.
        application.reset();
        // The commands' requests run on the main thread's loop: pump it while they end.
        EXPECT_TRUE(
            waitUntil([] { return BRApplication::sharedApplication()->mainQueue()->operationCount() == 0; }));
        // Delivers what the finished operations have posted while the base fixture's state still
        // exists.
        runPendingEvents();
        SubscriptionTest::TearDown();
    }

    // Searches the window's children on every call and gives null when there is no sheet. Callers
    // ask again instead of keeping the pointer across a close, because the sheet is deleted after
    // it ends.
    BRDirectorySheetController* sheet() const {
        return application->windowController()->window()->findChild<BRDirectorySheetController*>();
    }

    // The application is declared last and so destroyed first, ahead of the services, guard,
    // checker and alerts it was given.
    RecordingShellServices services;
    BRCrashGuard crashGuard;
    BRUpdateChecker updateChecker;
    BRAppDelegate::Options options;
    RecordingAlerts alerts;
    std::unique_ptr<BRAppDelegate> application;
};

} // namespace

TEST_F(DirectoryWindowTest, AFeedUrlHandedToTheRunningInstanceOpensTheDirectoryOnThatFeed) {
    // The handover between instances goes over the session bus, so without one there is nothing to
    // test.
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    server.setResponse(QStringLiteral("/feed.xml"),
                       Response::ok(rss(QStringLiteral("Outside Show"),
                                        {{"1", QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC)}}),
                                    "application/rss+xml"));
    // The running instance under a name of this test's own; a second launch hands it the URL.
    const QString name = QStringLiteral("org.brimlet.Test%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    BRSingleInstance running(name);
    // A first claim with no URLs takes the name and returns true, which makes this the running
    // instance.
    ASSERT_TRUE(running.claim({}));
    QObject::connect(&running, &BRSingleInstance::openRequested, application.get(), &BRAppDelegate::openURLs);
    // The address is handed over with the feed scheme, and the page is later expected to show it
    // with http again.
    const QString feedURL = server.urlString(QStringLiteral("/feed.xml"))
                                .replace(QStringLiteral("http://"), QStringLiteral("feed://"));
    // D-Bus names belong to a connection, not a process. A second connection of its own lets this
    // one process act as two; over the shared connection the name would count as already held by
    // the caller.
    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second-launch"));
    {
        BRSingleInstance second(name, other);
        // False means that the name is taken and this launch should end. The block destroys the
        // second instance before its connection is closed below.
        EXPECT_FALSE(second.claim(BRSingleInstance::urisFromArguments({feedURL})));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("second-launch"));

    // The URL arrives as a D-Bus message, so the sheet can only appear once the event loop has
    // run.
    ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->isVisible(); }));
    EXPECT_EQ(sheet()->selectedSourceIdentifier(), QStringLiteral("feedurl"));
    auto* page = qobject_cast<BRDirectoryEnterURLViewController*>(sheet()->selectedPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->searchField()->text(), server.urlString(QStringLiteral("/feed.xml")));
    ASSERT_TRUE(waitUntil([&] { return page->itemsModel()->rowCount() == 1; }));
    // The page loaded the feed without Return being pressed, and did so exactly once.
    EXPECT_EQ(server.requests(QStringLiteral("/feed.xml")).size(), 1);

    // Another URL while the sheet is up is dropped.
    application->openURLs({QStringLiteral("pcast://127.0.0.1:1/other.xml")});
    EXPECT_EQ(application->windowController()->window()->findChildren<BRDirectorySheetController*>().size(),
              1);
    // The first address is still in the field, so the later URL neither replaced it nor opened a
    // sheet of its own.
    EXPECT_EQ(page->searchField()->text(), server.urlString(QStringLiteral("/feed.xml")));
}

TEST_F(DirectoryWindowTest, AddSubscriptionOpensTheDirectorySheet) {
    BRMainWindow* window = application->windowController()->window();
    QAction* add = menuItem(window->menuBar(), QStringLiteral("showDirectory:"));
    ASSERT_NE(add, nullptr);
    // Validation comes before the trigger because a disabled QAction ignores trigger().
    EXPECT_TRUE(application->commandRouter()->validate(add));
    EXPECT_TRUE(add->isEnabled());
    add->trigger();
    ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->isVisible(); }));
    EXPECT_TRUE(application->commands()->isDirectorySheetUp());
    EXPECT_EQ(sheet()->selectedSourceIdentifier(), QStringLiteral("audio"));
    // A second command while it is up opens no second sheet.
    add->trigger();
    EXPECT_EQ(window->findChildren<BRDirectorySheetController*>().size(), 1);
    // The click is handled before mouseClick returns, so the checks after it need no wait.
    QTest::mouseClick(sheet()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(application->commands()->isDirectorySheetUp());
    EXPECT_FALSE(sheet()->isVisible());
    // The sheet is released once its end has been handled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deletion was only posted when the sheet ended. The explicit pass over DeferredDelete events
    // carries it out; before that, sheet() could still find the hidden widget.
    EXPECT_EQ(sheet(), nullptr);

    // Escape ends it as Cancel does, so the command opens it again.
    ASSERT_TRUE(application->commandRouter()->validate(add));
    add->trigger();
    ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->isVisible(); }));
    QTest::keyClick(sheet(), Qt::Key_Escape);
    // The same flag that Cancel cleared must be cleared here, since it tells the commands whether
    // a sheet is up.
    EXPECT_FALSE(application->commands()->isDirectorySheetUp());
}

TEST_F(DirectoryWindowTest, AUserSubscribesToAFeedByTypingItsAddress) {
    server.setResponse(QStringLiteral("/feed.xml"),
                       Response::ok(rss(QStringLiteral("Typed Show"),
                                        {{"1", QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC)},
                                         {"2", QDateTime(QDate(2024, 3, 6), QTime(12, 0), Qt::UTC)}}),
                                    "application/rss+xml"));
    BRSubscriptionsViewController* pane = application->windowController()->sourcesViewController();
    auto* plus = pane->view()->findChild<QToolButton*>(QStringLiteral("addButton"));
    ASSERT_NE(plus, nullptr);
    EXPECT_TRUE(plus->isEnabled());
    QTest::mouseClick(plus, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->isVisible(); }));
    // Kept for the whole dialogue, which is fine while the sheet is open; it is not used again
    // after the click on Subscribe.
    BRDirectorySheetController* directory = sheet();

    // The address source, the address typed and Return pressed.
    QListWidget* sources = directory->sourceList();
    // The row is fixed, so the identifier is checked next: if the sources are reordered the test
    // stops there instead of clicking another one.
    QListWidgetItem* urlSource = sources->item(5);
    ASSERT_EQ(urlSource->data(Qt::UserRole).toString(), QStringLiteral("feedurl"));
    // Item views take mouse events on their viewport, and visualItemRect() is given in its
    // coordinates.
    QTest::mouseClick(sources->viewport(), Qt::LeftButton, {}, sources->visualItemRect(urlSource).center());
    auto* page = qobject_cast<BRDirectoryEnterURLViewController*>(directory->selectedPage());
    ASSERT_NE(page, nullptr);
    page->searchField()->setFocus();
    QTest::keyClicks(page->searchField(), server.urlString(QStringLiteral("/feed.xml")));
    QTest::keyClick(page->searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->itemsModel()->rowCount() == 1; }));

    // The row opens the information page; Subscribe subscribes and closes the sheet.
    QListView* results = page->tableView();
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {},
                      results->visualRect(page->itemsModel()->index(0)).center());
    ASSERT_TRUE(waitUntil(
        [&] {
            // Two conditions have to hold: the cast gives null while the results are still on top,
            // and the information page may be on top while it is still sliding in. Clicking before
            // the animation ends could miss the button.
            return qobject_cast<BRDirectoryInfoViewController*>(
                       directory->selectedNavController()->topViewController()) &&
                   !directory->selectedNavController()->isAnimating();
        },
        30000));
    ASSERT_TRUE(directory->subscribeButton()->isEnabled());
    QTest::mouseClick(directory->subscribeButton(), Qt::LeftButton);
    EXPECT_FALSE(application->commands()->isDirectorySheetUp());

    // The subscription is looked up in the store by its address, independently of the sheet that
    // made it.
    CDFeed* feed = manager()->feedWithSourceURL(server.url(QStringLiteral("/feed.xml")));
    ASSERT_NE(feed, nullptr);
    EXPECT_TRUE(feed->subscribed());
    EXPECT_EQ(feed->title(), QStringLiteral("Typed Show"));
    EXPECT_EQ(guids(feed), (QStringList{"1", "2"}));
    // The list in the window may catch up with the store later, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return pane->feeds().contains(feed); }));
}

TEST_F(DirectoryWindowTest, MediaFilesOpenedFromOutsideAreImportedAndALoneFileThatFindsNoPodcastAlerts) {
    server.setResponse(QStringLiteral("/feed.xml"),
                       Response::ok(rss(QStringLiteral("Tagged Show"),
                                        {{"1", QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC)}}),
                                    "application/rss+xml"));
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const QDir folder(
        QDir::temp().filePath(QStringLiteral("brimlet-opened-%1").arg(QCoreApplication::applicationPid())));
    folder.mkpath(QStringLiteral("."));
    // Writes a file and gives back its file URL as text. The QFile closes when the lambda returns,
    // so the bytes are on disk before the application opens them. EXPECT is used because ASSERT
    // cannot return from a function that has a result.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName()).toString();
    };

    // The file's tags name a podcast and episode: the podcast is subscribed, the file becomes
    // the episode's download and the episode is shown.
    application->openURLs(
        {write(QStringLiteral("Tagged.MP3"),
               fixtures::mp3({}, server.urlString(QStringLiteral("/feed.xml")), QStringLiteral("1")))});
    CDFeed* feed = nullptr;
    // The feed is looked up afresh on each try, and the order of the conditions matters: first()
    // is only reached with a feed that has episodes. Subscribing, loading and storing the file all
    // end at different times.
    ASSERT_TRUE(waitUntil([&] {
        feed = manager()->feedWithSourceURL(server.url(QStringLiteral("/feed.xml")));
        return feed && !feed->episodes().isEmpty() &&
               CacheManager::sharedCacheManager()->episodeIsCached(feed->episodes().first());
    }));
    EXPECT_TRUE(feed->subscribed());
    EXPECT_TRUE(alerts.alerts.isEmpty());

    // A file without those tags: one alert, and the subscriptions list. Among others it fails quietly.
    application->windowController()->setShowsSubscriptions(false);
    // The subscriptions were hidden just before, so finding them shown afterwards proves that the
    // failed import brought them back.
    application->openURLs({write(QStringLiteral("untagged.mp3"), fixtures::mp3({}, QString(), QString()))});
    ASSERT_TRUE(waitUntil([&] { return !alerts.alerts.isEmpty(); }));
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("Media file can not be imported."));
    // The general text, then what this file's tags lack.
    EXPECT_TRUE(alerts.alerts.first().informativeText.startsWith(
        QStringLiteral("The file is missing metadata information that is needed to find the "
                       "corresponding podcast.\n\n")));
    EXPECT_TRUE(alerts.alerts.first().informativeText.contains(QStringLiteral("feed address")));
    EXPECT_TRUE(application->windowController()->showsSubscriptions());
    // Neither file has the tags, but two are opened together, so the alert count has to stay at
    // the 1 from before.
    application->openURLs({write(QStringLiteral("a.mp3"), fixtures::mp3({}, QString(), QString())),
                           write(QStringLiteral("b.m4a"), fixtures::mp3({}, QString(), QString()))});
    runPendingEvents();
    // Unchanged alerts prove something only once the imports are over. Pending events run first,
    // since an activity list that is empty because nothing has begun would end this wait at once.
    EXPECT_TRUE(waitUntil([] { return BRActivityManager::sharedManager()->activities().isEmpty(); }));
    EXPECT_EQ(alerts.alerts.size(), 1);
    QDir(folder).removeRecursively();
}
