#include "BRAppDelegate.h"
#include "BRApplication.h"
#include "BRApplicationCommands.h"
#include "BRCrashGuard.h"
#include "BRDefaultShellServices.h"
#include "BRExternalItemRouter.h"
#include "BRMainWindow.h"
#include "BRManagedObjectContext.h"
#include "BRPlayerWindowController.h"
#include "BRPlayerWindowViews.h"
#include "BRUpdateChecker.h"
#include "BRWindowController.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CacheManager.h"
#include "CloudAccountService.h"
#include "DatabaseManager.h"
#include "FakeMediaBackend.h"
#include "FakePowerAssertions.h"
#include "FakeSleepMonitor.h"
#include "FullDisk.h"
#include "PlaybackStartup.h"
#include "PlaybackTestPorts.h"
#include "RecordingShellServices.h"
#include "ServicesLogging.h"
#include "SubscriptionManager.h"
#include "TempHome.h"
#include "Wait.h"

#include "StandardFolders.h"
#include "StorePlaybackLibrary.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
// One launch of the application over the temporary home's settings.
struct Launch {
    explicit Launch(BRShellPorts ports = {})
        : delegate(services, crashGuard, updateChecker, options(), ports) {}

    RecordingShellServices services;
    BRCrashGuard crashGuard;
    BRUpdateChecker updateChecker;
    BRAppDelegate delegate;

    static BRAppDelegate::Options options() {
        BRAppDelegate::Options o;
        o.networkMonitor = false;
        o.trayIcon = false;
        o.interfaceHandlers = false;
        return o;
    }
};

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        BRApplication::resetSharedApplicationForTesting();
        auto& defaults = UserDefaults::standardUserDefaults();
        // No background check may leave the machine in a test.
        defaults.setBool(QStringLiteral("EnableAutomaticUpdateChecks"), false);
    }
    TempHome home;
};
} // namespace

TEST_F(Startup, ManagersComeUpInOrderAndTheWindowWaitsForTheCrashGuard) {
    Launch launch;
    launch.delegate.launch();
    EXPECT_EQ(launch.services.calls,
              (QStringList{QStringLiteral("createAudioSession"), QStringLiteral("createDatabaseManager"),
                           QStringLiteral("createSharingManager"), QStringLiteral("createUIManager"),
                           QStringLiteral("registerValueTransformers")}));
    EXPECT_TRUE(launch.crashGuard.isStarted());
    // The crash guard calls back one turn later; then the main window exists and is shown.
    EXPECT_EQ(launch.delegate.windowController(), nullptr);
    QTRY_VERIFY(launch.delegate.windowController() != nullptr);
    EXPECT_TRUE(launch.delegate.windowController()->window()->isVisible());
    // Not full screen: the first-run window is asked for.
    EXPECT_TRUE(launch.services.calls.contains(QStringLiteral("showGettingStarted")));
}

namespace {
// A cloud account whose token did not outlive the last run.
class AccountWithoutItsToken : public CloudAccountService {
public:
    bool isSyncingEnabled() const override { return true; }
    QString emailAddress() const override { return QStringLiteral("listener@example.org"); }
    bool needsPassword() const override { return true; }
    bool canSignIn() const override { return true; }
    bool canCreateAccount() const override { return true; }
    QUrl resetPasswordURL() const override { return {}; }
    void beginSignInSheet(QWidget* on, std::function<void()> didSignIn) override {
        window = on;
        signIn = std::move(didSignIn);
    }
    void beginCreateAccountSheet(QWidget*, const QUrl&, std::function<void()>) override {}
    void signOut() override {}
    void syncAll() override { ++syncs; }
    void observeChanges(QObject*, std::function<void()>) override {}

    QWidget* window = nullptr;
    std::function<void()> signIn;
    int syncs = 0;
};
} // namespace

// Without a secret service the last run's token is gone: the launch asks for the password on the
// main window instead of leaving syncing off without a word, and syncs once signed in.
TEST_F(Startup, AnAccountThatLostItsTokenIsAskedForThePasswordOnceTheWindowIsThere) {
    AccountWithoutItsToken cloud;
    BRShellPorts ports;
    ports.cloud = &cloud;
    Launch launch(ports);
    launch.services.gettingStarted = false;
    launch.delegate.launch();
    EXPECT_EQ(cloud.window, nullptr);
    QTRY_VERIFY(launch.delegate.windowController() != nullptr);
    EXPECT_EQ(cloud.window, launch.delegate.windowController()->window());
    ASSERT_TRUE(cloud.signIn);
    cloud.signIn();
    EXPECT_EQ(cloud.syncs, 1);
}

TEST_F(Startup, AllFeedsAreRefreshedByForceTwoSecondsAfterLaunching) {
    Launch launch;
    launch.services.gettingStarted = false;
    launch.services.clock.restart();
    launch.delegate.launch();
    QTRY_VERIFY_WITH_TIMEOUT(launch.services.calls.contains(QStringLiteral("refreshAllFeeds(force)")), 6000);
    // Timers may fire a little early by Qt's coarse timing (5%), never much earlier.
    EXPECT_GE(launch.services.refreshAfterMs, 1900);
    EXPECT_EQ(launch.services.calls.count(QStringLiteral("refreshAllFeeds(force)")), 1);
}

TEST_F(Startup, FirstLaunchKeysAreWrittenOnceAndDefaultsAreRegistered) {
    auto& defaults = UserDefaults::standardUserDefaults();
    ASSERT_FALSE(defaults.hasUserValue(QStringLiteral("FirstLaunchDate")));
    BRAppDelegate::initializeDefaults();
    const QDateTime first = defaults.dateForKey(QStringLiteral("FirstLaunchDate"));
    const double refresh = defaults.doubleForKey(QStringLiteral("LastRefreshSubscriptionDate"));
    ASSERT_TRUE(first.isValid());
    EXPECT_NEAR(refresh, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0, 60.0);
    EXPECT_TRUE(QFile::exists(defaults.filePath()));
    // The registered defaults answer without being the user's own values.
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("UISoundEnabled")));
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("UISoundEnabled")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("PlayerSkipForwardPeriod")), 30);

    // The second launch reads the settings anew and changes neither key.
    defaults.reopen();
    // The clock moves on, so that writing either key again would show.
    ASSERT_TRUE(
        waitUntil([&] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 > refresh + 0.01; }));
    BRAppDelegate::initializeDefaults();
    EXPECT_EQ(defaults.dateForKey(QStringLiteral("FirstLaunchDate")), first);
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("LastRefreshSubscriptionDate")), refresh);
}

// Saves that fail on a full disk are many (every change of a setting, every finished download):
// the user is told once, with the folder and the reason.
TEST_F(Startup, SavesThatFailAreToldOnceWithTheFolderAndTheReason) {
    Launch launch;
    QStringList alerts;
    BRApplication::sharedApplication()->setBackgroundErrorPresenter(
        [&](const QString& title, const QString& message) { alerts << title << message; });
    auto& defaults = UserDefaults::standardUserDefaults();
    {
        FullDisk disk;
        for (int i = 0; i < 3; ++i) {
            defaults.setInteger(QStringLiteral("AutoRefresh"), i);
            EXPECT_FALSE(defaults.synchronize());
        }
    }
    QCoreApplication::processEvents(); // the three failures were posted to the main thread
    BRApplication::sharedApplication()->setBackgroundErrorPresenter({});
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts.at(0), QStringLiteral("Brimlet cannot save its files"));
    EXPECT_TRUE(alerts.at(1).contains(QStringLiteral("\u201c%1\u201d").arg(StandardFolders::configFolder())))
        << qPrintable(alerts.at(1));
    EXPECT_TRUE(alerts.at(1).contains(QStringLiteral("File too large"))) << qPrintable(alerts.at(1));
}

TEST_F(Startup, ShowingTheWindowFollowsTheStoredModes) {
    struct Case {
        const char* name;
        bool fullScreen;
        bool playerVisible;
        bool hasEpisode;
        bool expectPlayer;
        bool expectGettingStarted;
    } cases[] = {
        {"full screen skips the first-run window", true, false, false, false, false},
        {"player visible without an episode opens nothing", false, true, false, false, true},
        {"player visible with an episode reopens it", false, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setBool(QStringLiteral("WindowInFullScreenMode"), c.fullScreen);
        defaults.setBool(QStringLiteral("DirectoryPlayerVisible"), c.playerVisible);
        Launch launch;
        launch.services.hasEpisode = c.hasEpisode;
        QStringList handled;
        launch.delegate.setExternalURLHandler([&](const QString& uri) {
            handled << uri;
            EXPECT_FALSE(launch.delegate.windowController()->window()->isFullScreen());
        });
        launch.delegate.launch({QStringLiteral("pcast://example.com/feed.xml")});
        EXPECT_TRUE(handled.isEmpty()); // kept until the window exists
        QTRY_VERIFY(launch.delegate.windowController() != nullptr);
        EXPECT_EQ(handled, QStringList{QStringLiteral("pcast://example.com/feed.xml")});
        EXPECT_EQ(launch.services.calls.contains(QStringLiteral("showPlayer")), c.expectPlayer);
        EXPECT_EQ(launch.services.calls.contains(QStringLiteral("showGettingStarted")),
                  c.expectGettingStarted);
        if (c.fullScreen)
            QTRY_VERIFY(launch.delegate.windowController()->window()->isFullScreen());
        defaults.removeObject(QStringLiteral("WindowInFullScreenMode"));
        defaults.removeObject(QStringLiteral("DirectoryPlayerVisible"));
    }
}

TEST_F(Startup, AFeedUrlGivenAtLaunchOpensTheDirectoryOnceTheWindowIsThereAndFilesAreRouted) {
    Launch launch;
    // Port 1 of the loopback address refuses: the address page's fetch ends at once.
    launch.delegate.launch({QStringLiteral("feed://127.0.0.1:1/rss")});
    EXPECT_EQ(launch.delegate.externalItemRouter()->urlToBeHandled(),
              QStringLiteral("feed://127.0.0.1:1/rss"));
    QTRY_VERIFY(launch.delegate.windowController() != nullptr);
    EXPECT_TRUE(launch.delegate.externalItemRouter()->urlToBeHandled().isEmpty());
    EXPECT_TRUE(launch.delegate.commands()->isDirectorySheetUp());
    launch.delegate.openURLs({QStringLiteral("file:///tmp/notes.txt")});
    EXPECT_TRUE(launch.delegate.pendingURLs().isEmpty());
}

TEST_F(Startup, ActivationRegistersForPushUntilItSucceedsAndSyncsAfterCapabilities) {
    struct Case {
        const char* name;
        bool pushSucceeds;
        int pushError;
        bool syncing;
        bool capabilities;
        int registrations; // after two activations
        QStringList syncCalls;
    } cases[] = {
        {"success is not repeated", true, 0, false, true, 1, {}},
        {"error 1 is not retried", false, 1, false, true, 1, {}},
        {"other errors are retried", false, 3, false, true, 2, {}},
        {"syncing reloads capabilities, then syncs and downloads",
         true,
         0,
         true,
         true,
         1,
         {QStringLiteral("updateAccountCapabilities"), QStringLiteral("syncAll"),
          QStringLiteral("autoDownloadAllFeedsAsynchronously")}},
        {"a failed reload does nothing more",
         true,
         0,
         true,
         false,
         1,
         {QStringLiteral("updateAccountCapabilities")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch;
        launch.services.pushSucceeds = c.pushSucceeds;
        launch.services.pushErrorCode = c.pushError;
        launch.services.syncing = c.syncing;
        launch.services.capabilitiesSucceed = c.capabilities;
        launch.delegate.applicationDidBecomeActive();
        launch.delegate.applicationDidBecomeActive();
        EXPECT_EQ(launch.services.calls.count(QStringLiteral("registerForRemoteNotifications")),
                  c.registrations);
        QStringList syncCalls;
        for (const QString& call : launch.services.calls)
            if (call != QStringLiteral("registerForRemoteNotifications"))
                syncCalls << call;
        QStringList expected;
        if (!c.syncCalls.isEmpty())
            expected = c.syncCalls + c.syncCalls; // once per activation
        EXPECT_EQ(syncCalls, expected);
    }
}

TEST_F(Startup, TerminationRunsItsStepsInOrderAndLeavesNoCrashMarker) {
    Launch launch;
    launch.delegate.launch();
    QTRY_VERIFY(launch.delegate.windowController() != nullptr);
    ASSERT_TRUE(QFile::exists(launch.crashGuard.markerPath()));
    launch.services.calls.clear();
    QFile::remove(UserDefaults::standardUserDefaults().filePath());
    launch.delegate.applicationWillTerminate();
    launch.delegate.applicationWillTerminate(); // once only
    EXPECT_EQ(launch.services.calls,
              (QStringList{QStringLiteral("saveStoreWithoutSync"), QStringLiteral("tidyUpCaches")}));
    EXPECT_TRUE(QFile::exists(UserDefaults::standardUserDefaults().filePath())); // flushed
    EXPECT_FALSE(QFile::exists(launch.crashGuard.markerPath()));
}

TEST_F(Startup, LogFilesAreKeptAfterACrashAndDeletedAfterANormalEnd) {
    const QString log = StandardFolders::logsFolder() + QStringLiteral("/Application.Log");
    auto run = [&](bool endNormally, const QString& line) {
        BRApplication::resetSharedApplicationForTesting();
        BRCrashGuard guard;
        guard.start();
        BRApplication::sharedApplication()->initializeLoggers(guard.previousRunCrashed());
        qCWarning(lcApplication).noquote() << line;
        if (endNormally)
            guard.markCleanExit();
        return guard.previousRunCrashed();
    };
    auto contents = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    EXPECT_FALSE(run(false, QStringLiteral("first run"))); // ends in a crash
    EXPECT_TRUE(run(true, QStringLiteral("second run")));
    EXPECT_TRUE(contents().contains(QStringLiteral("first run")));
    EXPECT_TRUE(contents().contains(QStringLiteral("second run")));
    EXPECT_FALSE(run(true, QStringLiteral("third run")));
    EXPECT_FALSE(contents().contains(QStringLiteral("second run")));
    EXPECT_TRUE(contents().contains(QStringLiteral("third run")));
    BRApplication::resetSharedApplicationForTesting();
}

namespace {
QStringList* capturedLines = nullptr;

// Runs the event loop until the condition holds (answers 7) or the program quits (answers 0, as
// the application's quit does); a last timer ends a loop that neither ends (8).
int runUntil(const std::function<bool()>& condition) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (condition())
            QCoreApplication::exit(7);
    });
    poll.start(10);
    QTimer safetyNet;
    safetyNet.setSingleShot(true);
    QObject::connect(&safetyNet, &QTimer::timeout, [] { QCoreApplication::exit(8); });
    safetyNet.start(10000);
    return QApplication::exec();
}
} // namespace

// With the main window put away for the mini player and no tray icon, the mini player's popover
// and the mini player itself closing (as it does when playback ends) leave the program running,
// and the main window comes back; the user closing the main window still ends the program.
TEST_F(Startup, ClosingTheMiniPlayerWhileTheMainWindowIsAwayNeverEndsTheProgram) {
    Launch launch;
    launch.delegate.launch();
    QTRY_VERIFY(launch.delegate.windowController() != nullptr);
    QWidget* main = launch.delegate.windowController()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));

    PlaybackEnvironment environment;
    environment.library = std::make_shared<StorePlaybackLibrary>();
    environment.power = std::make_shared<FakePowerAssertions>();
    environment.sleepMonitor = std::make_shared<FakeSleepMonitor>();
    environment.alert = std::make_shared<TestPlaybackAlert>();
    environment.backends = std::make_shared<TestMediaBackends>([] { return new FakeMediaBackend(); });
    PlaybackStartup playback;
    playback.launch(environment.completed());
    std::unique_ptr<BRPlayerWindowController> mini(BRPlayerWindowController::windowControllerWithName(
        QStringLiteral("MiniPlayer"), playback.engine, playback.session));
    mini->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mini->window()));
    main->hide();

    // A popover of the mini player, closed with Escape.
    auto* popover = new QMenu(mini->window());
    popover->addAction(QStringLiteral("Speakers"));
    QTimer::singleShot(0, popover, [popover, &mini] {
        popover->popup(mini->window()->mapToGlobal(QPoint(0, 30)));
        QTest::keyClick(popover, Qt::Key_Escape);
    });
    EXPECT_EQ(runUntil([&] { return !popover->isVisible() && mini->window()->isVisible(); }), 7);
    // The mini player closes by itself: the main window comes back, the program stays.
    QTimer::singleShot(0, mini.get(), [&mini] { mini->close(); });
    EXPECT_EQ(runUntil([&] { return main->isVisible(); }), 7);

    // The user closes the main window, the last one: the program ends through its normal end.
    QTimer::singleShot(0, main, [main] { main->close(); });
    EXPECT_EQ(runUntil([] { return false; }), 0);
    mini.reset();
    playback.quit();
}

// What reaches the terminal of a URL opened from outside: never its user information, nor the
// query and fragment in which sign-in codes and tokens travel.
TEST_F(Startup, UrlsOpenedFromOutsideArePrintedWithoutCredentialsOrQuery) {
    struct Case {
        const char* opened;
        const char* printed;
    };
    const Case cases[] = {
        {"feed://alice:s3cret@127.0.0.1:1/rss.xml", "feed://127.0.0.1:1/rss.xml"},
        {"brimlet://localhost/oauth?code=c0de1234&state=st4te", "brimlet://localhost/oauth"},
        {"pcast://http://alice:pa%40ss@127.0.0.1:1/f?token=t0ken#frag", "pcast://http://127.0.0.1:1/f"},
        {"feed:https://bob:s3c?ret@127.0.0.1:1/x", "feed:https://127.0.0.1:1/x"},
        {"itpc://127.0.0.1:1/rss#access_token=t0ken", "itpc://127.0.0.1:1/rss"},
    };
    Launch launch;
    QStringList lines;
    capturedLines = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { capturedLines->append(message); });
    for (const Case& c : cases)
        launch.delegate.openURLs({QString::fromLatin1(c.opened)});
    qInstallMessageHandler(previous);
    capturedLines = nullptr;

    const QString printed = lines.join(QLatin1Char('\n'));
    for (const char* secret : {"alice", "s3cret", "c0de1234", "st4te", "pa%40ss", "t0ken", "bob", "ret@"})
        EXPECT_FALSE(printed.contains(QLatin1String(secret))) << secret << " in:\n" << printed.toStdString();
    for (const Case& c : cases) {
        EXPECT_TRUE(lines.contains(QStringLiteral("opened from outside: %1").arg(QLatin1String(c.printed))))
            << c.printed << " not in:\n"
            << printed.toStdString();
    }
}

namespace {
// The playback neighbours of a launch, with the media engine stood in for.
PlaybackEnvironment fakeMediaEnvironment() {
    PlaybackEnvironment environment;
    environment.library = std::make_shared<StorePlaybackLibrary>();
    environment.power = std::make_shared<FakePowerAssertions>();
    environment.sleepMonitor = std::make_shared<FakeSleepMonitor>();
    environment.alert = std::make_shared<TestPlaybackAlert>();
    environment.backends = std::make_shared<TestMediaBackends>([] { return new FakeMediaBackend(); });
    return environment;
}

// The program's own launch steps and the wiring of its player window; only the session is made
// with the stand-in media engine.
struct RealLaunch {
    class Services : public BRDefaultShellServices {
    public:
        void createAudioSession() override { AudioSession::makeSharedAudioSession(fakeMediaEnvironment()); }
    };
    RealLaunch() : delegate(services, crashGuard, updateChecker, Launch::options()) {
        services.setPlayerPresenter([this] { delegate.showPlayer(); });
    }
    // What ends with the program, so that the next launch starts from the files alone.
    static void quit() {
        delete AudioSession::sharedAudioSession();
        delete PlaybackManager::playbackManager();
        SubscriptionManager::resetSharedSubscriptionManagerForTesting();
        CacheManager::resetSharedCacheManagerForTesting();
        DatabaseManager::resetSharedDatabaseManagerForTesting();
        UserDefaults::standardUserDefaults().reopen();
    }

    Services services;
    BRCrashGuard crashGuard;
    BRUpdateChecker updateChecker;
    BRAppDelegate delegate;
};

BRPlayerWindow* visiblePlayerWindow() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* player = qobject_cast<BRPlayerWindow*>(window); player && player->isVisible())
            return player;
    return nullptr;
}
} // namespace

// The player window open when the user quits comes back with the main window at the next launch,
// showing the episode the session restored.
TEST_F(Startup, ThePlayerWindowOpenAtQuitComesBackWithTheSessionsEpisode) {
    auto* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
    feed->setSourceURL(Url(QStringLiteral("http://127.0.0.1:1/alpha.xml")));
    feed->setTitle(QStringLiteral("Alpha"));
    feed->setSubscribed(true);
    auto* episode = context->insert<CDEpisode>(QStringLiteral("Episode"));
    episode->setTitle(QStringLiteral("The Restored Episode"));
    episode->setGuid(QStringLiteral("restored"));
    episode->setFeed(feed);
    episode->designatedUID();
    auto* medium = context->insert<CDMedium>(QStringLiteral("Medium"));
    medium->setFileURL(Url(QStringLiteral("http://127.0.0.1:1/e1.mp3")));
    medium->setEpisode(episode);
    ASSERT_TRUE(context->save());
    {
        // The first run plays the episode, opens the player window and quits.
        RealLaunch first;
        first.delegate.launch();
        QTRY_VERIFY(first.delegate.windowController() != nullptr);
        AudioSession::sharedAudioSession()->playEpisode(episode);
        first.delegate.commands()->performAction(QStringLiteral("showPlayer:"), nullptr);
        ASSERT_NE(visiblePlayerWindow(), nullptr);
        QTimer::singleShot(
            0, [&first] { first.delegate.commands()->performAction(QStringLiteral("terminate:"), nullptr); });
        ASSERT_EQ(runUntil([] { return false; }), 0);
    }
    RealLaunch::quit();

    RealLaunch second;
    second.delegate.launch();
    QTRY_VERIFY(second.delegate.windowController() != nullptr);
    BRPlayerWindow* player = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (player = visiblePlayerWindow()) != nullptr; }));
    QStringList titles;
    for (const QLabel* label : player->findChildren<QLabel*>())
        titles << label->toolTip();
    EXPECT_TRUE(titles.contains(QStringLiteral("The Restored Episode"))) << qPrintable(titles.join(u'|'));
}
