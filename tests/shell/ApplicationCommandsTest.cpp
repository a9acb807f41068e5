/*
 * Checks the object that validates menu commands and carries them out. Simpler cases call it
 * directly against fake services, whose fields are the state a command reads and whose lists
 * record what it did. Others fill a menu bar and a command router around it, often with a real
 * main window, so a trigger or key press travels from the item through the router to the commands,
 * then to the services or the pane with the focus. The fixture holds the services, window,
 * commands and last validated item; local services and ports are passed by reference or raw
 * pointer, so a test using them must let go of the window or the commands before it returns.
 */
#include "../mainwindow/EpisodeStoreFixture.h"
#include "ArrayController.h"
#include "AudioSession.h"
#include "BRAppDelegate.h"
#include "BRApplicationCommands.h"
#include "BRCommandServices.h"
#include "BRCrashGuard.h"
#include "BRDefaultCommandServices.h"
#include "BREpisodeTableView.h"
#include "BRFeedEpisodesViewController.h"
#include "BRListedEpisodesViewController.h"
#include "BRMainMenu.h"
#include "BRMainWindow.h"
#include "BRManagedObjectContext.h"
#include "BRPlayerWindowHandle.h"
#include "BRSubscriptionFilteringArrayController.h"
#include "BRSubscriptionTableView.h"
#include "BRSubscriptionsViewController.h"
#include "BRUpdateChecker.h"
#include "BRWindowController.h"
#include "BRWindowControllerDelegate.h"
#include "BRWindowPlayerViewModel.h"
#include "BRWindowToolbar.h"
#include "CDBookmark.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CommandRouter.h"
#include "DatabaseManager.h"
#include "FakeMediaBackend.h"
#include "FakePowerAssertions.h"
#include "FakeSleepMonitor.h"
#include "PlaybackEnvironment.h"
#include "PlaybackManager.h"
#include "PlaybackTestPorts.h"
#include "RecordingShellServices.h"
#include "SheetPresenter.h"
#include "StoreFixture.h"
#include "StorePlaybackLibrary.h"
#include "TemporaryPlaybackPositions.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Writes what is asked of it into a list owned by the services rather than by the window. The
// window is handed over as a unique_ptr, so tests can still read the list after the commands have
// destroyed the window.
struct FakePlayerWindow : BRPlayerWindowHandle {
    QStringList* log;
    // Empty until setWindowDidCloseBlock() is called; close() runs it last, which tells whoever
    // set it that the window has closed.
    std::function<void()> didClose;
    explicit FakePlayerWindow(QStringList* l) : log(l) {}
    void show() override { *log << QStringLiteral("show"); }
    void close() override {
        *log << QStringLiteral("close");
        // Calling an empty std::function throws, so a window closed before a block was set must
        // skip the call. The close is logged beforehand, so whatever the block causes comes after
        // it in the log.
        if (didClose)
            didClose();
    }
    void setVideoCloseButton(QAbstractButton*) override {}
    // The bool is formatted as a number, so the log reads "front 1" or "front 0", the strings the
    // player window test compares with.
    void setAlwaysInFront(bool on) override { *log << QStringLiteral("front %1").arg(on); }
    void setFullscreenMode(bool on) override { *log << QStringLiteral("fullscreen %1").arg(on); }
    void setWindowDidCloseBlock(std::function<void()> block) override { didClose = std::move(block); }
    void selectAndShowBookmark(CDBookmark*) override { *log << QStringLiteral("bookmark"); }
};

// The state the commands read, set per case; what they did, recorded.
struct FakeServices : BRCommandServices {
    // The defaults describe a program with nothing to play: engine not ready, paused, no episode.
    // Table rows start from here, so a row sets just the fields its command depends on.
    bool ready = false, paused = true, openEpisode = false, movingVideo = false;
    // The chapter index counts from zero: with three chapters, 0 is the first and 2 the last.
    int chapters = 0, chapter = 0, speed = 0;
    double currentVolume = 0.5;
    CDEpisode* episode = nullptr;
    QList<CDEpisode*> queue;
    // The browser flag is what openURL() answers. It starts as true, so a test has to ask for the
    // failure explicitly.
    bool caching = false, suspended = false, previewVisible = false, showingDownloads = false,
         gettingStarted = false, browser = true;
    QUrl cloud;
    // Some overrides below have empty bodies and leave no entry, so a call missing from this list
    // proves something only for the methods that write to it.
    QStringList log;
    // Kept apart from the command log because the player windows write here through a pointer;
    // both lists can then be compared exactly.
    QStringList playerLog;
    // The pairs hold the episode asked for and the start position. A null episode is kept as null,
    // so a test can tell a request that names no episode from one that does.
    QList<std::pair<CDEpisode*, double>> played;

    bool engineReady() override { return ready; }
    bool enginePaused() override { return paused; }
    bool engineHasOpenEpisode() override { return openEpisode; }
    bool engineHasMovingVideo() override { return movingVideo; }
    void play() override { log << QStringLiteral("play"); }
    void pause() override { log << QStringLiteral("pause"); }
    int chapterCount() override { return chapters; }
    int currentChapter() override { return chapter; }
    void nextChapter() override { log << QStringLiteral("nextChapter"); }
    void previousChapter() override { log << QStringLiteral("previousChapter"); }
    void seekForward() override { log << QStringLiteral("seekForward"); }
    void seekBackward() override {}
    // These two texts reach the menu as item titles: the validation table expects them on the
    // seekForward: and seekBack: items.
    QString skipForwardInfoText() override { return QStringLiteral("Skip 30 sec Forward"); }
    QString skipBackwardInfoText() override { return QStringLiteral("Skip 15 sec Back"); }
    double volume() override { return currentVolume; }
    // Stores the value without limiting it to a range, so a result of exactly 1.0 or 0.0 in a test
    // comes from the commands and not from this fake.
    void setVolume(double v) override { currentVolume = v; }
    int speedControl() override { return speed; }
    void setSpeedControl(int index) override { speed = index; }
    CDEpisode* sessionEpisode() override { return episode; }
    QList<CDEpisode*> upNext() override { return queue; }
    void playEpisode(CDEpisode* e, double at) override { played << std::make_pair(e, at); }
    bool isCaching() override { return caching; }
    bool isCachingSuspended() override { return suspended; }
    void pauseCaching() override { log << QStringLiteral("pauseCaching"); }
    void resumeCaching() override { log << QStringLiteral("resumeCaching"); }
    void cancelCaching() override {}
    void showPreferences() override {}
    bool beginDirectorySheet(QWidget*, const QUrl&, std::function<void()>) override { return true; }
    void showAboutBox() override {}
    bool gettingStartedCanBeDisplayed() override { return gettingStarted; }
    void showGettingStarted() override {}
    // Logs the name before making the window, so a freshly made player shows up as a "make" entry
    // ahead of its own calls, and a reused one shows no such entry.
    std::unique_ptr<BRPlayerWindowHandle> makePlayerWindow(const QString& name) override {
        playerLog << QStringLiteral("make ") + name;
        return std::make_unique<FakePlayerWindow>(&playerLog);
    }
    bool previewPanelVisible() override { return previewVisible; }
    void togglePreviewPanel() override {}
    bool isShowingDownloads() override { return showingDownloads; }
    void showDownloads() override {}
    QUrl cloudWebFrontEnd() override { return cloud; }
    // Logs the address even when it is about to report failure, so a test can check both that the
    // attempt was made and how the command dealt with the answer.
    bool openURL(const QUrl& url) override {
        log << QStringLiteral("open ") + url.toString();
        return browser;
    }
    void checkForUpdates() override {}
    void quit() override { log << QStringLiteral("quit"); }
    void setFilterSetName(const QString&) override {}
    void performWindowCommand(const QString&) override {}
    QList<CDEpisode*> selectedEpisodesOfShownList() override { return {}; }
    CDPlaylist* addPlaylist() override { return nullptr; }
    void addSmartPlaylist() override {}
    void setApnToken(const QByteArray&) override {}
};

// Joins the two texts of an alert with a bar, so one string comparison covers both. The completion
// is not called, so nothing that waits for an answer to the alert goes on.
struct RecordingAlerts : AlertPresenter {
    QStringList shown;
    void present(const Alert& alert, QWidget*, Completion) override {
        shown << alert.messageText + QLatin1Char('|') + alert.informativeText;
    }
};

// Claims that any widget it is asked about has a sheet attached, and drops the sheets it is told
// to begin, so a test needs no real dialog to get the blocked state.
struct SheetUp : SheetPresenter {
    void beginSheet(QDialog*, QWidget*, Completion) override {}
    bool hasAttachedSheet(const QWidget*) const override { return true; }
};

class ApplicationCommandsTest : public StoreTest {
protected:
    void SetUp() override {
        // The base fixture comes up before anything is inserted into the shared store, and goes
        // down last in TearDown(), so the objects and the window made in a test live inside its
        // lifetime.
        StoreTest::SetUp();
        episode = DatabaseManager::sharedDatabaseManager()->objectContext()->insert<CDEpisode>(
            QStringLiteral("Episode"));
        // The window is looked up through the callback whenever the commands need it. They can
        // therefore be made before showWindow(): until then they get null, afterwards the window
        // controller, with no need to make them again.
        commands = std::make_unique<BRApplicationCommands>(services, [this] { return controller.get(); });
    }
    void TearDown() override {
        // The commands go while the window their callback returns is still alive, then the window,
        // and the store last.
        commands.reset();
        controller.reset();
        StoreTest::TearDown();
    }
    // Must return void, because the ASSERT macros leave the function with a plain return. A test
    // that passes ports has to keep what they point at alive until it resets the controller.
    void showWindow(const BRWindowPorts& ports = BRWindowPorts()) {
        controller.reset(BRWindowController::windowController(ports));
        // The subscriptions pane is put up front because the commands for sources are forwarded to
        // whichever pane is shown.
        controller->setShowsSubscriptions(true);
        controller->window()->show();
        // A widget has the keyboard focus just while its window is the active one, so the checks
        // that go by focus depend on this activation.
        QApplication::setActiveWindow(controller->window());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    }
    // Validates an item of that action (and tag) as a menu about to show does.
    QAction* validated(const QString& action, int tag = -1) {
        // The new item replaces the last one, so a pointer returned by an earlier call is dangling
        // after this line. A test that validates the same action twice has to take the returned
        // pointer again.
        item = std::make_unique<QAction>();
        CommandRouter::setAction(item.get(), action);
        // A negative tag means that the item carries no data at all, as for the commands that do
        // not use any.
        if (tag >= 0)
            item->setData(tag);
        // Validation writes title, check mark and visibility into the item itself and returns the
        // enabled state, which is applied here. Callers can therefore read the whole outcome from
        // the returned item.
        item->setEnabled(commands->validateMenuItem(item.get()));
        return item.get();
    }

    // Declared ahead of the commands that refer to it, so it is destroyed after them. Tests change
    // its fields directly, and the commands see the new state at their next question.
    FakeServices services;
    CDEpisode* episode = nullptr;
    std::unique_ptr<BRWindowController> controller;
    std::unique_ptr<BRApplicationCommands> commands;
    std::unique_ptr<QAction> item;
};

} // namespace

TEST_F(ApplicationCommandsTest, ValidationTable) {
    struct Case {
        const char* action;
        // Gets the services and the episode as arguments and captures nothing, so a row can be
        // written before the services are reset for it.
        std::function<void(FakeServices&, CDEpisode*)> state;
        bool enabled;
        int checked; // -1: not a check item
        // Null means that the row makes no claim about the title.
        const char* title = nullptr;
        int tag = -1;
    };
    const auto none = [](FakeServices&, CDEpisode*) {};
    // A row reads: action, state, enabled, check mark, title, tag. With speed 2, the
    // playbackSpeed: item tagged 2 must be checked and the one tagged 1 must not, while both stay
    // enabled. Several actions appear twice, once on each side of the condition that switches
    // them.
    const Case cases[] = {
        {"togglePlayer:", none, false, 0},
        {"togglePlayer:", [](FakeServices& s, CDEpisode* e) { s.episode = e; }, true, 0},
        {"switchToMiniPlayer:", [](FakeServices& s, CDEpisode* e) { s.episode = e; }, true, -1},
        {"toggleQuickLook:", [](FakeServices& s, CDEpisode*) { s.previewVisible = true; }, true, 1},
        {"showGettingStarted:", none, false, -1},
        {"showGettingStarted:", [](FakeServices& s, CDEpisode*) { s.gettingStarted = true; }, true, -1},
        {"pauseDownloading:", none, false, -1, "Pause Downloading"},
        {"pauseDownloading:", [](FakeServices& s, CDEpisode*) { s.caching = s.suspended = true; }, true, -1,
         "Resume Downloading"},
        {"cancelAllDownloads:", [](FakeServices& s, CDEpisode*) { s.caching = true; }, true, -1},
        {"previousChapter:",
         [](FakeServices& s, CDEpisode*) {
             // At index 0 there is no chapter before the current one, so the item is off; the next
             // row moves to index 1 and expects it on.
             s.chapters = 3;
             s.chapter = 0;
         },
         false, -1},
        {"previousChapter:",
         [](FakeServices& s, CDEpisode*) {
             s.chapters = 3;
             s.chapter = 1;
         },
         true, -1},
        {"nextChapter:",
         [](FakeServices& s, CDEpisode*) {
             // Index 2 is the last of three chapters, so there is nowhere to go; at index 1, in
             // the next row, chapter 2 still follows.
             s.chapters = 3;
             s.chapter = 2;
         },
         false, -1},
        {"nextChapter:",
         [](FakeServices& s, CDEpisode*) {
             s.chapters = 3;
             s.chapter = 1;
         },
         true, -1},
        {"nextChapter:", none, false, -1},
        {"seekBack:", none, false, -1, "Skip 15 sec Back"},
        {"seekForward:", [](FakeServices& s, CDEpisode*) { s.ready = true; }, true, -1,
         "Skip 30 sec Forward"},
        {"showCurrentEpisode:", [](FakeServices& s, CDEpisode* e) { s.episode = e; }, true, -1},
        {"playbackSpeed:", [](FakeServices& s, CDEpisode*) { s.speed = 2; }, true, 1, nullptr, 2},
        {"playbackSpeed:", [](FakeServices& s, CDEpisode*) { s.speed = 2; }, true, 0, nullptr, 1},
        {"playPause:", none, false, -1, "Play"},
        {"playPause:", [](FakeServices& s, CDEpisode* e) { s.episode = e; }, true, -1, "Play"},
        {"playPause:",
         [](FakeServices& s, CDEpisode*) {
             // A ready engine that is not paused turns the title to "Pause". The rows above leave
             // paused at true and expect "Play", even with an episode in the session.
             s.ready = true;
             s.paused = false;
         },
         true, -1, "Pause"},
        {"playNextEpisode:", none, false, -1},
        {"playNextEpisode:", [](FakeServices& s, CDEpisode* e) { s.queue = {e}; }, true, -1},
        {"playNextEpisode:",
         [](FakeServices& s, CDEpisode* e) {
             // The same episode three times is enough here, since the row is about a queue with
             // more than one entry rather than about what is in it.
             s.queue = {e, e, e};
         },
         true, -1},
        {"showDownloads:", [](FakeServices& s, CDEpisode*) { s.caching = s.showingDownloads = true; }, true,
         1},
        {"toggleFullscreen:", none, true, -1, "Enter Full Screen"},
        {"deactivateViewFilter:", none, true, 1},
        {"unplayedViewFilter:", none, true, 0},
        {"volumeUp:", none, true, -1},
        {"nop:", none, true, -1},
        {"newPlaylistFromSelection:", none, false, -1},
        {"renameSelection:", none, false, -1}, // no pane shown
        {"delete:", none, false, -1},          // no list has the focus
        {"unknownAction:", none, false, -1},
    };
    for (const Case& c : cases) {
        // Assigns into the same object instead of making a new one: the commands hold on to this
        // instance, and the state of the previous row must not leak into the next.
        services = FakeServices();
        c.state(services, episode);
        QAction* action = validated(QString::fromLatin1(c.action), c.tag);
        EXPECT_EQ(action->isEnabled(), c.enabled) << c.action;
        // A row with -1 skips both checks, so it says nothing about whether the item can be
        // checked. Rows with 0 or 1 also require a checkable item, which tells "unchecked" from
        // "not a check item".
        if (c.checked >= 0) {
            EXPECT_TRUE(action->isCheckable()) << c.action;
            EXPECT_EQ(action->isChecked(), bool(c.checked)) << c.action;
        }
        if (c.title) {
            EXPECT_EQ(action->text(), QString::fromUtf8(c.title)) << c.action;
        }
    }
}

TEST_F(ApplicationCommandsTest, PlaybackCommands) {
    // With no episode open in the engine, playing goes through playEpisode() with a null episode
    // and position 0, not through play(). The second and third calls have one open and must reach
    // play() and pause() instead.
    commands->performAction(QStringLiteral("playPause:"), nullptr);
    ASSERT_EQ(services.played.size(), 1);
    EXPECT_EQ(services.played.first(), std::make_pair(static_cast<CDEpisode*>(nullptr), 0.0));
    services.openEpisode = true;
    commands->performAction(QStringLiteral("playPause:"), nullptr);
    // Whether playPause: plays or pauses follows from the engine's paused state at the time of the
    // call: true gave "play" just before, false gives "pause" now.
    services.paused = false;
    commands->performAction(QStringLiteral("playPause:"), nullptr);
    EXPECT_EQ(services.log, (QStringList{"play", "pause"}));

    // Starts so close to the top that one step would pass it. The fake does not limit the value,
    // so the exact 1.0 shows the command doing so; 0.05 checks the lower end the same way, giving
    // 0.0.
    services.currentVolume = 0.95;
    commands->performAction(QStringLiteral("volumeUp:"), nullptr);
    EXPECT_DOUBLE_EQ(services.currentVolume, 1.0);
    services.currentVolume = 0.05;
    commands->performAction(QStringLiteral("volumeDown:"), nullptr);
    EXPECT_DOUBLE_EQ(services.currentVolume, 0.0);

    // The speed travels as the data of the sending item: 3 here ends up as setSpeedControl(3). The
    // other commands in this test get by with a null sender.
    QAction speed;
    speed.setData(3);
    commands->performAction(QStringLiteral("playbackSpeed:"), &speed);
    EXPECT_EQ(services.speed, 3);
    // The episode at the head of the queue is what gets played, from position 0.
    services.queue = {episode};
    commands->performAction(QStringLiteral("playNextEpisode:"), nullptr);
    EXPECT_EQ(services.played.last(), std::make_pair(episode, 0.0));

    // Caching is still false here, yet the command resumes: when performed, it goes by the
    // suspended flag.
    services.suspended = true;
    commands->performAction(QStringLiteral("pauseDownloading:"), nullptr);
    EXPECT_EQ(services.log.last(), QStringLiteral("resumeCaching"));
}

TEST_F(ApplicationCommandsTest, PlayerWindowFollowsFullScreen) {
    auto& defaults = UserDefaults::standardUserDefaults();
    // A session episode is needed for the player; the validation table expects togglePlayer: to be
    // disabled without one.
    services.episode = episode;
    commands->performAction(QStringLiteral("togglePlayer:"), nullptr);
    ASSERT_NE(commands->playerWindowController(), nullptr);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("DirectoryPlayerVisible")));
    // The order matters: the stored always-in-front value, 0 here, is applied to the new window
    // before it is shown.
    EXPECT_EQ(services.playerLog, (QStringList{"make MiniPlayer", "front 0", "show"}));

    // Entering full screen takes the player window away but leaves its key set. The key records
    // that the player is wanted, not that it is on screen, and this is how leaving full screen
    // knows to bring it back.
    commands->windowControllerDidEnterFullscreen();
    EXPECT_EQ(commands->playerWindowController(), nullptr);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("DirectoryPlayerVisible")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("WindowInFullScreenMode")));
    commands->windowControllerWillExitFullscreen();
    EXPECT_NE(commands->playerWindowController(), nullptr);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("DirectoryPlayerVisible")));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("WindowInFullScreenMode")));

    // Closed by the user: the key follows.
    commands->playerWindowController()->close();
    EXPECT_EQ(commands->playerWindowController(), nullptr);
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("DirectoryPlayerVisible")));

    // The always-in-front item flips the stored value and the window together.
    commands->performAction(QStringLiteral("showPlayer:"), nullptr);
    // Drops the entries from opening the player again, so the comparison below sees nothing but
    // the effect of the toggle.
    services.playerLog.clear();
    commands->performAction(QStringLiteral("togglePlayerAlwaysInFront:"), nullptr);
    EXPECT_EQ(services.playerLog, QStringList{"front 1"});
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("PlayerAlwaysInFront")));

    // A new bookmark: the open player shows and is handed the bookmark to edit.
    services.playerLog.clear();
    auto* bookmark = DatabaseManager::sharedDatabaseManager()->objectContext()->insert<CDBookmark>(
        QStringLiteral("Bookmark"));
    commands->showPlayerSelectingBookmark(bookmark);
    // There is no "make" entry, so the window that was already open is used, and it is shown
    // before it is handed the bookmark.
    EXPECT_EQ(services.playerLog, (QStringList{"show", "bookmark"}));
}

// The two errors differ in code and text but share a domain. Code 1 leaves the success flag
// reading true, code 3 leaves it false, and a later registration that succeeds sets it again.
TEST_F(ApplicationCommandsTest, PushRegistrationFailureWithCodeOneIsNotRetried) {
    commands->didFailToRegisterForRemoteNotifications(
        Error(kBrimletErrorDomain, 1, QStringLiteral("no push service")));
    EXPECT_TRUE(commands->apnRegisterSuccess());
    commands->didFailToRegisterForRemoteNotifications(
        Error(kBrimletErrorDomain, 3, QStringLiteral("offline")));
    EXPECT_FALSE(commands->apnRegisterSuccess());
    commands->didRegisterForRemoteNotifications(QByteArray("token"));
    EXPECT_TRUE(commands->apnRegisterSuccess());
    bool removed = false;
    // The removal callback has to run before the call returns, since the flag is read right after
    // it without turning the event loop.
    commands->userNotificationActivated(true, {}, [&removed] { removed = true; });
    EXPECT_TRUE(removed);
}

TEST_F(ApplicationCommandsTest, SourceCommandsGoToThePaneShownWhileItHasTheFocus) {
    auto* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
    feed->setTitle(QStringLiteral("Alpha"));
    feed->setSubscribed(true);
    // Saved before the window is made, so the subscriptions list has a podcast for
    // renameSelection: to edit.
    ASSERT_TRUE(context->save());
    showWindow();
    BRSubscriptionTableView* table = controller->sourcesViewController()->tableView();
    table->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    EXPECT_TRUE(commands->respondsToAction(QStringLiteral("renameSelection:")));
    // The commands answer for the action but pass it on to the pane that is shown. The cast brings
    // the controller to the base type in which the target is returned, so both sides compare as
    // the same pointer type.
    EXPECT_EQ(commands->forwardingTarget(QStringLiteral("renameSelection:")),
              static_cast<BRMainViewController*>(controller->sourcesViewController()));
    EXPECT_TRUE(validated(QStringLiteral("renameSelection:"))->isEnabled());
    commands->performAction(QStringLiteral("renameSelection:"), item.get());
    // An open field editor shows that the action went all the way through to the table.
    EXPECT_NE(table->fieldEditor(), nullptr);

    // Focus elsewhere: disabled. The lists pane shown: its controller is the target.
    auto* elsewhere = new QLineEdit(controller->window());
    elsewhere->show();
    elsewhere->setFocus();
    EXPECT_FALSE(validated(QStringLiteral("renameSelection:"))->isEnabled());
    controller->setShowsPlaylists(true);
    EXPECT_NE(commands->forwardingTarget(QStringLiteral("renameSelection:")),
              static_cast<BRMainViewController*>(controller->sourcesViewController()));
    // The target depends on the action as well as on the pane: with the lists shown,
    // playSelection: goes to the controller of the listed episodes.
    EXPECT_EQ(commands->forwardingTarget(QStringLiteral("playSelection:")),
              static_cast<BRMainViewController*>(controller->listedEpisodesViewController()));

    // With a sheet on the main window every item is disabled.
    SheetUp sheet;
    commands->setSheetPresenter(&sheet);
    // The validation table expects nop: to be enabled without conditions, so the sheet is the one
    // thing that can turn it off here.
    EXPECT_FALSE(validated(QStringLiteral("nop:"))->isEnabled());
    EXPECT_FALSE(validated(QStringLiteral("showMainWindow:"))->isEnabled());
}

// Every command of the main menu is carried out, so every one is enabled; the update check shows only
// with an address to ask, and the subscriptions pane's + button only with a sheet to open.
TEST_F(ApplicationCommandsTest, EveryMenuCommandWorksAndTheUpdateCheckNeedsAnAddress) {
    // A local object, which ends with the test body and so before TearDown() runs. This is why the
    // commands made on top of it are reset by hand at the end of the test.
    BRDefaultCommandServices real;
    // Given as a function and not as a value; replacing it later changes the result of the next
    // validation without making the commands again.
    real.setUpdateCheckAvailable([] { return false; });
    commands = std::make_unique<BRApplicationCommands>(real, [this] { return controller.get(); });
    // Without an update address the update check is hidden; with one it shows.
    QAction* update = validated(QStringLiteral("checkForUpdates:"));
    EXPECT_FALSE(update->isVisible());
    EXPECT_FALSE(update->isEnabled());
    real.setUpdateCheckAvailable([] { return true; });
    // validated() has just deleted the item that the pointer referred to, so the pointer is
    // assigned anew before it is used.
    update = validated(QStringLiteral("checkForUpdates:"));
    EXPECT_TRUE(update->isVisible());
    EXPECT_TRUE(update->isEnabled());
    // What works stays enabled.
    EXPECT_TRUE(validated(QStringLiteral("showMainWindow:"))->isEnabled());
    EXPECT_TRUE(validated(QStringLiteral("terminate:"))->isEnabled());
    EXPECT_TRUE(validated(QStringLiteral("showPreferences:"))->isEnabled());
    EXPECT_TRUE(validated(QStringLiteral("showAboutBox:"))->isEnabled());
    for (const char* action : {"newPlaylist:", "newSmartPlaylist:"})
        EXPECT_TRUE(validated(QString::fromLatin1(action))->isEnabled()) << action;
    EXPECT_TRUE(validated(QStringLiteral("gotoBrimletCloud:"))->isEnabled());
    EXPECT_EQ(real.cloudWebFrontEnd(), QUrl(QStringLiteral("https://brimlet.net")));
    for (const char* action : {"importOPML:", "exportOPML:", "sendOPMLAsEmail:", "importXPFF:", "exportXPFF:",
                               "exportItemXPFF:", "sendXPFFAsEmail:", "sendItemXPFFAsEmail:"})
        EXPECT_TRUE(validated(QString::fromLatin1(action))->isEnabled()) << action;

    showWindow();
    auto* pane = controller->sourcesViewController();
    // The button is disabled until a handler is set, and setting the handler alone enables it; one
    // click then runs the handler exactly once.
    EXPECT_FALSE(pane->addButton()->isEnabled());
    int shown = 0;
    pane->setShowDirectoryHandler([&shown] { ++shown; });
    EXPECT_TRUE(pane->addButton()->isEnabled());
    pane->addButton()->click();
    EXPECT_EQ(shown, 1);
    commands.reset(); // before the services it uses go
}

// The running program: the toolbar's player button asks the application to play with no episode
// named, which the session takes as its own current episode.
TEST_F(ApplicationCommandsTest, TheToolbarsPlayerButtonPlaysThroughTheApplication) {
    UserDefaults::standardUserDefaults().setBool(QStringLiteral("EnableAutomaticUpdateChecks"), false);
    RecordingShellServices shell;
    shell.gettingStarted = false;
    BRCrashGuard crashGuard;
    BRUpdateChecker updateChecker;
    BRAppDelegate::Options options;
    options.trayIcon = options.networkMonitor = options.interfaceHandlers = false;
    // The delegate brings its own window and commands. The fixture's commands and controller take
    // no part in this test; its services alone are shared, to record the play request.
    auto application = std::make_unique<BRAppDelegate>(shell, crashGuard, updateChecker, options);
    application->setCommandServices(&services);
    application->launch();
    // The window controller need not exist yet when launch() returns, so the test waits for it
    // before reaching for the toolbar.
    ASSERT_TRUE(waitUntil([&] { return application->windowController() != nullptr; }));
    application->windowController()->windowToolbar()->playerButton()->click();
    ASSERT_EQ(services.played.size(), 1);
    EXPECT_EQ(services.played.first(), std::make_pair(static_cast<CDEpisode*>(nullptr), 0.0));
    // Ends the application while the shell, the crash guard and the update checker it was given
    // still exist.
    application.reset();
}

TEST_F(ApplicationCommandsTest, FileMenuQuitsWithCtrlQThroughTheNormalShutDown) {
    QMenuBar bar;
    CommandRouter router;
    // The router is what the menu items talk to; adding the commands as last responder is what
    // lets an item's action arrive at them.
    router.addLastResponder(commands.get());
    BRMainMenu::populate(&bar, &router, commands.get());
    QAction* quit = nullptr;
    // Finds the item by its visible text rather than by its action, so this also checks that the
    // item sits in the File menu under that name.
    for (QAction* menu : bar.actions())
        if (menu->text() == QLatin1String("File"))
            for (QAction* item : menu->menu()->actions())
                if (item->text() == QLatin1String("Quit"))
                    quit = item;
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->trigger();
    // The fake services record the request instead of ending the program, so the first half of the
    // test can run without an event loop.
    EXPECT_EQ(services.log, QStringList{"quit"});

    // The real command ends the event loop the way the application ends, announcing it first.
    BRDefaultCommandServices real;
    BRApplicationCommands realCommands(real, [] { return nullptr; });
    bool announced = false;
    // Context object for the connection below: it is destroyed at the end of the test and takes
    // the connection with it, so the lambda is not called later with a reference to a variable
    // that is gone.
    QObject guard;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &guard, [&announced] { announced = true; });
    // Quitting has no effect before the event loop runs. A timer of zero delays the command until
    // exec() is processing events.
    QTimer::singleShot(0, &realCommands, [&realCommands] {
        realCommands.performAction(QStringLiteral("terminate:"), nullptr);
    });
    QTimer safetyNet; // only for a command that does not end the loop
    safetyNet.setSingleShot(true);
    // A different exit code makes the comparison with 0 below fail after ten seconds, where the
    // test would otherwise hang.
    QObject::connect(&safetyNet, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safetyNet.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(announced);
}

namespace {
// The item of the main menu with that action.
QAction* menuItem(QMenuBar* bar, const QString& action) {
    // Searches the items directly inside the top-level menus and does not descend into submenus.
    // The first match wins; null means that no item has the action.
    for (QAction* menu : bar->actions())
        if (menu->menu())
            for (QAction* item : menu->menu()->actions())
                if (CommandRouter::actionOf(item) == action)
                    return item;
    return nullptr;
}
} // namespace

// The menu bar acts on what has the focus, as the context menus do: the episodes selected in the
// table, or all the episodes of the podcast selected in the subscriptions list; the keys the
// episodes' context menu shows work, and Home and End move to the first and last episode.
TEST_F(ApplicationCommandsTest, PodcastMenuAndItsKeysActOnTheFocusedSelection) {
    // Kept by the test, while the window gets just a raw pointer through the ports. TearDown()
    // would reset the window after this object is gone, hence the reset at the end of the test
    // body.
    auto episodeServices = std::make_shared<FakeEpisodeServices>();
    BRWindowPorts ports;
    ports.episodes = episodeServices.get();
    auto* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
    feed->setTitle(QStringLiteral("Alpha"));
    feed->setSourceURL(Url(QStringLiteral("http://127.0.0.1/alpha.xml")));
    feed->setSubscribed(true);
    QList<CDEpisode*> episodes;
    // Makes E1 to E3, dated the first to the third of January, so the episodes have distinct dates
    // to be ordered by.
    for (int day = 1; day <= 3; ++day) {
        auto* e = context->insert<CDEpisode>(QStringLiteral("Episode"));
        e->setTitle(QStringLiteral("E%1").arg(day));
        e->setGuid(e->title());
        e->setObjectHash(CDEpisode::computeObjectHash(feed->sourceURL().absoluteString(), e->title()));
        e->setPubDate(QDateTime(QDate(2024, 1, day), QTime(12, 0), Qt::UTC));
        e->setFeed(feed);
        episodes << e;
    }
    ASSERT_TRUE(context->save());
    showWindow(ports);
    CommandRouter router;
    router.addLastResponder(commands.get());
    QMenuBar* bar = controller->window()->menuBar();
    BRMainMenu::populate(bar, &router, commands.get());
    bar->show(); // made after the window showed, unlike the program's
    // Selecting the podcast is what fills the episode list. The rows arrive later, so the test
    // waits for all three before selecting among them.
    controller->sourcesViewController()->feedArrayController()->setSelectedObjects({feed});
    ArrayController* rows = controller->episodesViewController()->episodesArrayController();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->arrangedObjects().size() == 3; }));
    QTableView* table = controller->episodesViewController()->tableView();
    // Asks the router anew each time, so the answer reflects the focus and selection of that
    // moment. False can also mean that the menu has no item with the action.
    auto enabled = [&](const char* action) {
        QAction* item = menuItem(bar, QString::fromLatin1(action));
        return item && router.validate(item);
    };

    // Episodes selected in the focused table, one of them downloaded: their commands are enabled.
    episodeServices->cached.insert(episodes[1]);
    // Selects E2, which is downloaded, and E3, which is not. The file commands expected below are
    // enabled for this mix, so one downloaded episode among the selected ones is enough for them.
    rows->setSelectedObjects({episodes[1], episodes[2]});
    table->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->hasFocus(); }));
    for (const char* action :
         {"playSelection:", "downloadSelection:", "appendToUpNextSelection:", "markAsPlayedSelection:",
          "markAsFavoriteSelection:", "deleteFileSelection:", "exportFileSelection:", "markAllAsPlayed:",
          "markAllAsUnplayed:", "deleteAllPlayed:"})
        EXPECT_TRUE(enabled(action)) << action;
    EXPECT_FALSE(enabled("markAsUnplayedSelection:")); // nothing played is selected
    EXPECT_FALSE(enabled("showInFinderSelection:"));   // one file at a time
    // One selected: the commands act on it.
    rows->setSelectedObjects({episodes[1]});
    EXPECT_TRUE(enabled("showInFinderSelection:"));
    menuItem(bar, QStringLiteral("playSelection:"))->trigger();
    menuItem(bar, QStringLiteral("appendToUpNextSelection:"))->trigger();
    menuItem(bar, QStringLiteral("markAsFavoriteSelection:"))->trigger();
    // E2 alone appears, since it is the one episode still selected. Marking as favorite changes
    // the episode itself and does not go through the services, so it is checked on the object and
    // leaves no call here.
    EXPECT_EQ(episodeServices->calls, (QStringList{"play E2 0", "append E2"}));
    EXPECT_TRUE(episodes[1]->starred());
    // E2 no longer counts as downloaded, so the download key below has something to do and leads
    // to "cache E2".
    episodeServices->cached.clear();

    // The download key of the context menu, pressed in the window.
    episodeServices->calls.clear();
    QTest::keyClick(table, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(episodeServices->calls, QStringList{"cache E2"});

    // Home and End go to the first and the last episode of the list.
    QTest::keyClick(table, Qt::Key_End);
    // Compares with the ends of the arranged list and not with E1 or E3, so the check holds
    // whichever way the list is sorted.
    EXPECT_EQ(rows->selectedObjects(), QList<ManagedObject*>{rows->arrangedObjects().last()});
    QTest::keyClick(table, Qt::Key_Home);
    EXPECT_EQ(rows->selectedObjects(), QList<ManagedObject*>{rows->arrangedObjects().first()});

    // The podcast selected in the focused subscriptions list: the commands on all its episodes.
    controller->sourcesViewController()->tableView()->setFocus();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return controller->sourcesViewController()->tableView()->hasFocus(); }));
    EXPECT_FALSE(enabled("playSelection:"));
    for (const char* action : {"markAllAsPlayed:", "markAllAsUnplayed:", "deleteAllPlayed:"})
        EXPECT_TRUE(enabled(action)) << action;
    // Marks all three as played, which also prepares the next step: deleting the played episodes
    // then has to take every one of them.
    menuItem(bar, QStringLiteral("markAllAsPlayed:"))->trigger();
    for (CDEpisode* e : episodes)
        EXPECT_TRUE(e->consumed()) << e->title().toStdString();
    // Delete All Played by its key: every played episode goes.
    QTest::keyClick(controller->sourcesViewController()->tableView(), Qt::Key_Backspace,
                    Qt::ControlModifier | Qt::ShiftModifier);
    // Deleting marks an episode as archived and does not remove the object, so the pointers can
    // still be read here.
    for (CDEpisode* e : episodes)
        EXPECT_TRUE(e->archived()) << e->title().toStdString();

    // F11 enters full screen and leaves it, whatever keys the desktop names for it.
    EXPECT_TRUE(
        menuItem(bar, QStringLiteral("toggleFullscreen:"))->shortcuts().contains(QKeySequence(Qt::Key_F11)));
    // The key goes to the window and not to a table, and the change of state is awaited because
    // the window system may carry it out later.
    QTest::keyClick(controller->window(), Qt::Key_F11);
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->window()->isFullScreen(); }));
    QTest::keyClick(controller->window(), Qt::Key_F11);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->window()->isFullScreen(); }));
    controller.reset(); // the window goes before the services it was handed
}

// Brimlet Cloud and Show in File Manager say so when no browser or file manager could be started;
// Player Always in Front waits for a player.
TEST_F(ApplicationCommandsTest, CommandsSayWhenNoProgramOpensAndWaitForWhatTheyActOn) {
    auto episodeServices = std::make_shared<FakeEpisodeServices>();
    RecordingAlerts alerts;
    BRWindowPorts ports;
    ports.episodes = episodeServices.get();
    ports.alerts = &alerts;
    auto* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
    feed->setTitle(QStringLiteral("Alpha"));
    feed->setSourceURL(Url(QStringLiteral("http://127.0.0.1/alpha.xml")));
    feed->setSubscribed(true);
    auto* downloaded = context->insert<CDEpisode>(QStringLiteral("Episode"));
    downloaded->setTitle(QStringLiteral("E1"));
    downloaded->setGuid(downloaded->title());
    downloaded->setObjectHash(
        CDEpisode::computeObjectHash(feed->sourceURL().absoluteString(), QStringLiteral("E1")));
    downloaded->setFeed(feed);
    ASSERT_TRUE(context->save());
    episodeServices->cached.insert(downloaded);
    showWindow(ports);
    // Separate from the presenter in the window's ports. Both lead to the same recorder, so alerts
    // from the commands and from the window's panes end up in one list.
    commands->setAlertPresenter(&alerts);
    CommandRouter router;
    router.addLastResponder(commands.get());
    QMenuBar* bar = controller->window()->menuBar();
    BRMainMenu::populate(bar, &router, commands.get());
    bar->show();
    auto enabled = [&](const char* action) {
        QAction* item = menuItem(bar, QString::fromLatin1(action));
        return item && router.validate(item);
    };

    EXPECT_FALSE(enabled("togglePlayerAlwaysInFront:"));
    // The session's episode is what the item waits for: it was disabled just above, and this
    // assignment is the single change before it is enabled.
    services.episode = episode;
    EXPECT_TRUE(enabled("togglePlayerAlwaysInFront:"));

    services.cloud = QUrl(QStringLiteral("https://brimlet.net"));
    services.browser = false;
    ASSERT_TRUE(enabled("gotoBrimletCloud:"));
    menuItem(bar, QStringLiteral("gotoBrimletCloud:"))->trigger();
    // The address was passed to the services although they report failure; the alert then repeats
    // it as its informative text, after the bar.
    EXPECT_EQ(services.log, QStringList{"open https://brimlet.net"});
    EXPECT_EQ(alerts.shown, QStringList{"No web browser could be started.|https://brimlet.net"});
    services.browser = true;
    menuItem(bar, QStringLiteral("gotoBrimletCloud:"))->trigger();
    // With a browser available the second trigger adds nothing, so the count stays at the one
    // alert from before.
    EXPECT_EQ(alerts.shown.size(), 1);

    // No file manager answers for the downloaded episode selected in the focused table.
    alerts.shown.clear();
    QStringList revealed;
    // Stands in for the file manager: it notes the path it is asked to reveal and reports failure
    // straight away, which makes the pane show its alert.
    controller->episodesViewController()->setFileRevealer(
        [&revealed](const QString& path, std::function<void()> failed) {
            revealed << path;
            failed();
        });
    controller->sourcesViewController()->feedArrayController()->setSelectedObjects({feed});
    ArrayController* rows = controller->episodesViewController()->episodesArrayController();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->arrangedObjects().size() == 1; }));
    rows->setSelectedObjects({downloaded});
    QTableView* table = controller->episodesViewController()->tableView();
    table->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->hasFocus(); }));
    ASSERT_TRUE(enabled("showInFinderSelection:"));
    menuItem(bar, QStringLiteral("showInFinderSelection:"))->trigger();
    // The path expected for the downloaded episode is built from its object hash. The same string
    // must reach the revealer and the text of the alert.
    const QString path = QStringLiteral("/tmp/%1.mp3").arg(downloaded->objectHash());
    EXPECT_EQ(revealed, QStringList{path});
    EXPECT_EQ(alerts.shown, QStringList{QStringLiteral("No file manager could be started.|") + path});
    controller.reset(); // the window goes before the services it was handed
}

// A menu's keys follow the state they depend on while the menu stays closed: an item the menu
// showed disabled works by its key once its state allows, and one it showed enabled stops.
TEST_F(ApplicationCommandsTest, MenuKeysFollowTheStateWhileTheirMenuIsClosed) {
    showWindow();
    CommandRouter router;
    router.addLastResponder(commands.get());
    QMenuBar* bar = controller->window()->menuBar();
    BRMainMenu::populate(bar, &router, commands.get());
    bar->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    // One state applies when the menu is opened, another when the key is pressed; the last field
    // tells whether the key should have an effect in the second state.
    struct Case {
        const char* action;
        QKeyCombination key;
        std::function<void(FakeServices&)> whenShown, whenPressed;
        bool works;
    };
    // Makes a state setter: chapter(1) yields a function that sets three chapters with the second
    // as current.
    const auto chapter = [](int index) {
        return [index](FakeServices& s) {
            s.chapters = 3;
            s.chapter = index;
        };
    };
    // In the first row the menu opens at chapter 0, where previousChapter: is off, and the key is
    // pressed at chapter 1, where it must work. The second row goes from chapter 1 to the last
    // one, 2, so nextChapter: is on when shown and its key must do nothing.
    const Case cases[] = {
        // Playback left the first chapter after the Controls menu was last open.
        {"previousChapter:", Qt::CTRL | Qt::SHIFT | Qt::Key_Left, chapter(0), chapter(1), true},
        {"nextChapter:", Qt::CTRL | Qt::SHIFT | Qt::Key_Right, chapter(1), chapter(2), false},
        {"seekForward:", Qt::CTRL | Qt::Key_Right, [](FakeServices& s) { s.ready = false; },
         [](FakeServices& s) { s.ready = true; }, true},
    };
    for (const Case& c : cases) {
        const QString action = QString::fromLatin1(c.action);
        // The services are not reset between rows, so the log is emptied here; otherwise an entry
        // from an earlier row could satisfy the check at the end.
        services.log.clear();
        c.whenShown(services);
        QAction* item = menuItem(bar, action);
        ASSERT_NE(item, nullptr) << c.action;
        // The item's parent is the menu that holds it, which gives the test the object to send the
        // signal from.
        auto* menu = qobject_cast<QMenu*>(item->parent());
        ASSERT_NE(menu, nullptr);
        Q_EMIT menu->aboutToShow(); // the menu opens and closes
        // The item must show the opposite of the expected result. If it were already in the final
        // state, a key that kept to the stale state would pass unnoticed.
        EXPECT_NE(item->isEnabled(), c.works) << c.action;
        c.whenPressed(services);
        QTest::keyClick(controller->window(), c.key.key(), c.key.keyboardModifiers());
        // The log holds names without the colon, so it is cut off: "nextChapter:" is looked up as
        // "nextChapter".
        EXPECT_EQ(services.log.contains(action.chopped(1)), c.works) << c.action;
    }
    // The window's menu bar was filled with the local router, so the window is destroyed while the
    // router still exists.
    controller.reset();
}

namespace {
// Tells the commands what the main window does, as the application delegate does.
struct FullScreenDelegate : BRWindowControllerDelegate {
    BRApplicationCommands* commands;
    // Keeps a plain pointer and does not own the commands, so it can forward events just as long
    // as they live.
    explicit FullScreenDelegate(BRApplicationCommands* c) : commands(c) {}
    void windowControllerDidEnterFullscreen(BRWindowController*) override {
        commands->windowControllerDidEnterFullscreen();
    }
    void windowControllerWillExitFullscreen(BRWindowController*) override {
        commands->windowControllerWillExitFullscreen();
    }
    void windowControllerDidSwitchToVideoMode(BRWindowController*, bool video) override {
        commands->windowControllerDidSwitchToVideoMode(video);
    }
};

// The controls are a top-level window of their own, so they are searched for among the
// application's windows. A hidden window of that name is passed over; null means that none is on
// screen.
QWidget* shownFullScreenControls() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("VideoHudPlayer") && window->isVisible())
            return window;
    return nullptr;
}
} // namespace

// While video plays in full screen, its controls come up in a window of their own and take the
// focus: the full-screen keys and Escape there leave full screen as they do in the main window.
TEST_F(ApplicationCommandsTest, TheFullScreenVideoControlsLeaveFullScreenByKey) {
    // Overrides just the two answers that say a video is playing; everything else is the real
    // behaviour, so a real controls window comes up.
    struct VideoPlaying : BRDefaultCommandServices {
        bool engineReady() override { return true; }
        bool engineHasMovingVideo() override { return true; }
    } real;
    real.setWindowController([this] { return controller.get(); });
    commands = std::make_unique<BRApplicationCommands>(real, [this] { return controller.get(); });
    showWindow();
    FullScreenDelegate delegate(commands.get());
    // Without the delegate the commands would not hear that the window entered or left full
    // screen, and the controls depend on that news.
    controller->setDelegate(&delegate);
    CommandRouter router;
    router.addLastResponder(commands.get());
    QMenuBar* bar = controller->window()->menuBar();
    BRMainMenu::populate(bar, &router, commands.get());
    bar->show();
    QWidget* window = controller->window();

    // Tries each key in the controls window; full screen itself is entered with F11 in the main
    // window both times.
    for (const Qt::Key key : {Qt::Key_F11, Qt::Key_Escape}) {
        // The controls were the active window in the previous round, so the main window has to
        // become active again before it is sent the key.
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_F11);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isFullScreen(); }));
        QWidget* controls = shownFullScreenControls();
        ASSERT_NE(controls, nullptr);
        controls->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controls));
        QTest::keyClick(controls, key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isFullScreen(); }))
            << QKeySequence(key).toString().toStdString();
        // Leaving by key also has to let go of the controls window, not just change the state of
        // the main window.
        EXPECT_EQ(commands->fullscreenPlayerWindowController(), nullptr);
        // A failed expectation does not stop the test, so full screen is left by hand and the next
        // key starts from a normal window.
        if (window->isFullScreen())
            controller->toggleFullScreen();
    }
    commands.reset(); // before the services it uses go
    controller.reset();
}

// The commands that move files to the trash cannot be taken back: after them Undo is off, and
// never takes back an earlier command in their place.
TEST_F(ApplicationCommandsTest, UndoNeverReachesPastACommandThatTrashedFiles) {
    auto episodeServices = std::make_shared<FakeEpisodeServices>();
    BRWindowPorts ports;
    ports.episodes = episodeServices.get();
    auto* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
    feed->setTitle(QStringLiteral("Alpha"));
    feed->setSourceURL(Url(QStringLiteral("http://127.0.0.1/alpha.xml")));
    feed->setSubscribed(true);
    QList<CDEpisode*> episodes;
    for (int day = 1; day <= 3; ++day) {
        auto* e = context->insert<CDEpisode>(QStringLiteral("Episode"));
        e->setTitle(QStringLiteral("E%1").arg(day));
        e->setGuid(e->title());
        e->setObjectHash(CDEpisode::computeObjectHash(feed->sourceURL().absoluteString(), e->title()));
        e->setPubDate(QDateTime(QDate(2024, 1, day), QTime(12, 0), Qt::UTC));
        e->setFeed(feed);
        // E1 and E2 are played and E3 is not, so deleting the played episodes takes the first two
        // and leaves E3, whose star is used to watch Undo.
        e->setConsumed(day < 3);
        episodes << e;
    }
    ASSERT_TRUE(context->save());
    QCoreApplication::processEvents();
    showWindow(ports);
    CommandRouter router;
    router.addLastResponder(commands.get());
    QMenuBar* bar = controller->window()->menuBar();
    BRMainMenu::populate(bar, &router, commands.get());
    bar->show();
    controller->sourcesViewController()->feedArrayController()->setSelectedObjects({feed});
    ArrayController* rows = controller->episodesViewController()->episodesArrayController();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->arrangedObjects().size() == 3; }));
    QTableView* table = controller->episodesViewController()->tableView();
    QWidget* sources = controller->sourcesViewController()->tableView();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    QAction* undo = menuItem(bar, QStringLiteral("undo:"));

    // The two commands act on different selections, so each row names the widget that must have
    // the focus as well as a test for the command's effect.
    struct Case {
        const char* action;
        QWidget* focus;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"deleteFileSelection:", table, [&] { return episodeServices->cached.isEmpty(); }},
        {"deleteAllPlayed:", sources, [&] { return episodes[0]->archived() && episodes[1]->archived(); }},
    };
    for (const Case& c : cases) {
        // An earlier command that Undo can take back.
        episodes[2]->setStarred(!episodes[2]->starred());
        QCoreApplication::processEvents();
        ASSERT_TRUE(router.validate(undo)) << c.action;
        // Remembered after the change, so the check below can tell whether Undo reached back to
        // it.
        const bool starred = episodes[2]->starred();

        // E3 is put back as downloaded for each round and selected. It is the one cached episode,
        // so an empty set afterwards shows that its file was deleted.
        episodeServices->cached.insert(episodes[2]);
        rows->setSelectedObjects({episodes[2]});
        c.focus->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.focus->hasFocus(); }));
        QAction* item = menuItem(bar, QString::fromLatin1(c.action));
        ASSERT_TRUE(router.validate(item)) << c.action;
        item->trigger();
        QCoreApplication::processEvents();
        ASSERT_TRUE(c.done()) << c.action;

        EXPECT_FALSE(router.validate(undo)) << c.action;
        // Triggered even though it was just found disabled: the star must keep its value, and the
        // command that trashed files must not be reversed either.
        undo->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(episodes[2]->starred(), starred) << c.action;
        EXPECT_TRUE(c.done()) << c.action;
    }
    controller.reset();
}

// Controls ▸ Play after a restart resumes the episode the session restored, as the toolbar's
// play button does; until then the player shows where it resumes.
TEST_F(ApplicationCommandsTest, ControlsPlayResumesTheEpisodeRestoredAtLaunch) {
    auto* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
    feed->setSourceURL(Url(QStringLiteral("http://127.0.0.1/alpha.xml")));
    feed->setSubscribed(true);
    episode->setTitle(QStringLiteral("E1"));
    episode->setObjectHash(
        CDEpisode::computeObjectHash(feed->sourceURL().absoluteString(), episode->title()));
    episode->setFeed(feed);
    auto* medium = context->insert<CDMedium>(QStringLiteral("Medium"));
    medium->setFileURL(Url(QStringLiteral("http://127.0.0.1/e1.mp3")));
    medium->setEpisode(episode);
    episode->setDuration(3600);
    ASSERT_TRUE(context->save());
    // The library reads the real test store, while power, sleep, alerts and media are replaced by
    // test objects. The same environment serves both runs, as the machine would across a restart.
    PlaybackEnvironment environment;
    environment.library = std::make_shared<StorePlaybackLibrary>();
    environment.power = std::make_shared<FakePowerAssertions>();
    environment.sleepMonitor = std::make_shared<FakeSleepMonitor>();
    environment.alert = std::make_shared<TestPlaybackAlert>();
    environment.backends = std::make_shared<TestMediaBackends>([] { return new FakeMediaBackend(); });
    AudioSession::makeSharedAudioSession(environment);
    // Ends a run. Both objects are looked up before either is deleted, then the session goes
    // before the engine.
    auto quitPlayback = [] {
        AudioSession* session = AudioSession::sharedAudioSession();
        PlaybackManager* engine = PlaybackManager::playbackManager();
        delete session;
        delete engine;
    };

    // The first run plays the episode and ends; what it played is kept as the periodic save
    // during playback keeps it.
    AudioSession::sharedAudioSession()->playEpisode(episode);
    ASSERT_EQ(PlaybackManager::playbackManager()->playingEpisode(), episode);
    quitPlayback();
    // Stored under the episode's object hash, in seconds. The second run has to find it by that
    // hash, and the times expected below derive from it.
    TemporaryPlaybackPositions::save(episode->objectHash(), 754);

    // The next run shows it as the session's episode, not open in the engine; the menu plays it.
    UserDefaults::standardUserDefaults().reopen();
    AudioSession::makeSharedAudioSession(environment);
    ASSERT_EQ(AudioSession::sharedAudioSession()->episode(), episode);
    // This is the state under test: the session knows the episode but the engine has nothing open,
    // so playing has to load it first.
    ASSERT_EQ(PlaybackManager::playbackManager()->playingEpisode(), nullptr);
    {
        BRWindowPlayerViewModel player;
        // 754 seconds are 12 minutes and 34 seconds. Of the 3600 in all, 2846 remain, which is 47
        // minutes and 26 seconds.
        EXPECT_EQ(player.timeValue(), QStringLiteral("0:12:34"));
        EXPECT_EQ(player.remainingTimeValue(), QStringLiteral("0:47:26"));
        EXPECT_DOUBLE_EQ(player.positionValue(), 754.0 / 3600.0);
    }
    BRDefaultCommandServices real;
    // Runs without a window, since the callback returns null; playing from the menu must not
    // depend on one.
    BRApplicationCommands realCommands(real, [] { return nullptr; });
    QMenuBar bar;
    CommandRouter router;
    router.addLastResponder(&realCommands);
    BRMainMenu::populate(&bar, &router, &realCommands);
    QAction* play = menuItem(&bar, QStringLiteral("playPause:"));
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(router.validate(play));
    EXPECT_EQ(play->text(), QStringLiteral("Play"));
    play->trigger();
    EXPECT_EQ(PlaybackManager::playbackManager()->playingEpisode(), episode);
    EXPECT_EQ(AudioSession::sharedAudioSession()->episode(), episode);
    EXPECT_TRUE(AudioSession::sharedAudioSession()->playlist().isEmpty()); // not queued behind itself
    // The session and the engine are shared objects reached through static functions, so they are
    // deleted here and do not carry over into the next test.
    quitPlayback();
}
