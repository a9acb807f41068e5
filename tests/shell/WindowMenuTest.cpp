// The running program's Window menu, Sleep Timer menu and toolbar player button, on a store of
// the test's own and the playback engine over the fake media engine.
#include "SubscriptionFixture.h"

#include "AudioSession.h"
#include "BRAppDelegate.h"
#include "BRCrashGuard.h"
#include "BRMainWindow.h"
#include "BRPreferencesController.h"
#include "BRUpdateChecker.h"
#include "BRWindowController.h"
#include "BRWindowToolbar.h"
#include "BRWindowsMenu.h"
#include "CDMedium.h"
#include "CommandRouter.h"
#include "FakeMediaBackend.h"
#include "FakePowerAssertions.h"
#include "FakeSleepMonitor.h"
#include "PlaybackEnvironment.h"
#include "PlaybackManager.h"
#include "PlaybackTestPorts.h"
#include "RecordingShellServices.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

using namespace feedtest;

namespace {

// Finds an item by its command name and not by its title, searching through all actions below the
// menu bar, submenus included. Returns null when no item has that command.
QAction* menuItem(QMenuBar* bar, const QString& action) {
    for (QAction* item : bar->findChildren<QAction*>())
        if (CommandRouter::actionOf(item) == action)
            return item;
    return nullptr;
}

// Compares the whole text of the menu bar's own entries, so a mnemonic ampersand in a title would
// have to be in the argument too. Returns null when there is no such entry.
QMenu* topMenu(QMenuBar* bar, const QString& title) {
    for (QAction* item : bar->actions())
        if (item->text() == title)
            return item->menu();
    return nullptr;
}

class WindowMenuTest : public SubscriptionTest {
protected:
    void SetUp() override {
        SubscriptionTest::SetUp();
        // The shared engine made by the running program plays on the fake media engine.
        PlaybackEnvironment environment;
        // The factory makes a new fake engine whenever a media backend is asked for.
        environment.backends = std::make_shared<TestMediaBackends>([] { return new FakeMediaBackend(); });
        environment.power = std::make_shared<FakePowerAssertions>();
        environment.sleepMonitor = std::make_shared<FakeSleepMonitor>();
        // Made before the launch, so that the program finds this session and not one on real media
        // and power services.
        AudioSession::makeSharedAudioSession(environment);
        UserDefaults::standardUserDefaults().setBool(QStringLiteral("EnableAutomaticUpdateChecks"), false);
        // The shell's answers, the defaults and the options are all settled before launch() runs.
        shell.gettingStarted = false;
        BRAppDelegate::Options options;
        options.trayIcon = options.networkMonitor = options.interfaceHandlers = false;
        application = std::make_unique<BRAppDelegate>(shell, crashGuard, updateChecker, options);
        application->launch();
        // The window controller does not exist as soon as launch() returns. A failure here also
        // skips the test body, which would otherwise use null pointers.
        ASSERT_TRUE(waitUntil([&] { return application->windowController() != nullptr; }));
        mainWindow = application->windowController()->window();
        bar = mainWindow->menuBar();
    }
    void TearDown() override {
        // The program goes first, while the store under it still exists.
        application.reset();
        SubscriptionTest::TearDown();
    }
    // What the Window menu lists when it opens.
    QList<QAction*> windowItems() {
        // The section is filled when the menu is about to open, so the signal is emitted by hand
        // and no menu appears on the screen. Each call refreshes the section first, which is why
        // the tests look items up anew after every change.
        QMenu* menu = topMenu(bar, QStringLiteral("Window"));
        Q_EMIT menu->aboutToShow();
        auto* section = menu->findChild<BRWindowsMenu*>();
        return section ? section->items() : QList<QAction*>{};
    }
    QStringList windowTitles() {
        QStringList titles;
        for (QAction* item : windowItems())
            titles << item->text();
        return titles;
    }
    // Gives the first item with that title, or null when the window is not listed.
    QAction* windowItem(const QString& title) {
        for (QAction* item : windowItems())
            if (item->text() == title)
                return item;
        return nullptr;
    }

    // The program is built on the three objects declared before it. Members are destroyed in
    // reverse order, so these outlive it.
    RecordingShellServices shell;
    BRCrashGuard crashGuard;
    BRUpdateChecker updateChecker;
    std::unique_ptr<BRAppDelegate> application;
    BRMainWindow* mainWindow = nullptr;
    QMenuBar* bar = nullptr;
};

} // namespace

// The open windows follow the Window menu's own items, checked on the active one; choosing one
// brings it forward and makes it active, out of the minimised state, with its sheet above it.
TEST_F(WindowMenuTest, TheWindowMenuListsTheOpenWindowsAndBringsTheChosenOneForward) {
    // The check mark follows the active window, so the main window has to be active before the
    // list is read.
    QApplication::setActiveWindow(mainWindow);
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow));
    EXPECT_EQ(windowTitles(), QStringList{QStringLiteral("Brimlet")});
    EXPECT_TRUE(windowItem(QStringLiteral("Brimlet"))->isChecked());

    // Opened through the menu command, as a user would. The window is then searched for among the
    // top-level widgets, and only a visible one counts.
    menuItem(bar, QStringLiteral("showPreferences:"))->trigger();
    QWidget* preferences = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<BRPreferencesController*>(widget) && widget->isVisible())
            preferences = widget;
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(windowTitles(), (QStringList{QStringLiteral("Brimlet"), QStringLiteral("Preferences")}));
    EXPECT_TRUE(windowItem(QStringLiteral("Preferences"))->isEnabled());

    windowItem(QStringLiteral("Preferences"))->trigger();
    // Activation arrives through the event loop, so it is waited for and not checked right after
    // the trigger.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == preferences; }));
    EXPECT_TRUE(windowItem(QStringLiteral("Preferences"))->isChecked());
    EXPECT_FALSE(windowItem(QStringLiteral("Brimlet"))->isChecked());

    // Choosing a minimised window has to do two things, restore it and activate it; both are
    // checked.
    mainWindow->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return mainWindow->isMinimized(); }));
    windowItem(QStringLiteral("Brimlet"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == mainWindow; }));
    EXPECT_FALSE(mainWindow->isMinimized());

    // A sheet is listed below its window; choosing the window brings the sheet up with it.
    QDialog sheet(mainWindow);
    sheet.setWindowTitle(QStringLiteral("Podcast Directory"));
    // Qt applies a change of modality only to a window that is not visible, so it is set before
    // show().
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    // The sheet was opened last but is listed directly after the window it belongs to, ahead of
    // Preferences.
    EXPECT_EQ(windowTitles(), (QStringList{QStringLiteral("Brimlet"), QStringLiteral("Podcast Directory"),
                                           QStringLiteral("Preferences")}));
    // A window-modal sheet blocks its own parent only, so Preferences can still become active.
    // Going there first makes the later choice of the main window a real change.
    windowItem(QStringLiteral("Preferences"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == preferences; }));
    windowItem(QStringLiteral("Brimlet"))->trigger();
    // The active window is now the sheet and not the main window, because the sheet blocks input
    // to its parent.
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &sheet; }));
    sheet.close();
    // Closed windows leave the list again, the sheet and Preferences alike.
    preferences->close();
    EXPECT_EQ(windowTitles(), QStringList{QStringLiteral("Brimlet")});
}

// The Controls menu's Sleep Timer sets the session's timer; the toolbar's player button plays the
// session's episode from where it was left.
TEST_F(WindowMenuTest, TheSleepTimerMenuAndThePlayerButtonReachTheSession) {
    CDFeed* feed = subscribe(server.url(QStringLiteral("/feed")), {{"1", QDateTime::currentDateTimeUtc()}},
                             QStringLiteral("The Show"));
    ASSERT_NE(feed, nullptr);
    CDEpisode* episode = feed->episodes().value(0);
    ASSERT_NE(episode, nullptr);
    // The episode needs a medium before it can be played. One is added only if the feed did not
    // already supply it.
    if (!episode->preferedMedium()) {
        auto* medium = context()->insert<CDMedium>(QStringLiteral("Medium"));
        medium->setFileURL(server.url(QStringLiteral("/1.mp3")));
        medium->setMimeType(QStringLiteral("audio/mpeg"));
        medium->setByteSize(1000);
        episode->addMedium(medium);
    }
    AudioSession* session = AudioSession::sharedAudioSession();
    // The episode is named by its hash alone. The session now holds it, but nothing is playing
    // yet, as the engine check further down confirms.
    session->restorePlaybackState(episode->objectHash(), {}, -1);
    ASSERT_EQ(session->episode(), episode);

    QMenu* controls = topMenu(bar, QStringLiteral("Controls"));
    ASSERT_NE(controls, nullptr);
    // Works for a submenu that is a child of the Controls menu. One that has another owner is
    // found through the action that opens it.
    QMenu* sleepTimer = controls->findChild<QMenu*>(QStringLiteral("sleepTimerMenu"));
    if (!sleepTimer)
        for (QAction* item : controls->actions())
            if (item->menu() && item->menu()->objectName() == QStringLiteral("sleepTimerMenu"))
                sleepTimer = item->menu();
    ASSERT_NE(sleepTimer, nullptr);
    Q_EMIT controls->aboutToShow(); // the router validates the submenu's items too
    QAction* five = nullptr;
    for (QAction* item : sleepTimer->actions())
        if (item->text() == QStringLiteral("5 Minutes"))
            five = item;
    ASSERT_NE(five, nullptr);
    EXPECT_TRUE(five->isEnabled());
    five->trigger();
    // The item's number of minutes becomes the session's timer value. The title shows the full
    // 5:00 because it is read before any time has run off.
    EXPECT_EQ(session->timerValue(), 5);
    EXPECT_TRUE(five->isChecked());
    EXPECT_EQ(sleepTimer->title(), QStringLiteral("Sleep Timer (5:00 left)"));
    // Zero switches the timer off, and the title loses its remaining time at once.
    session->setTimerValue(0);
    EXPECT_EQ(sleepTimer->title(), QStringLiteral("Sleep Timer"));

    PlaybackManager* engine = PlaybackManager::playbackManager();
    ASSERT_EQ(engine->playingEpisode(), nullptr);
    // No wait follows the click: the engine must have taken over the session's episode by the time
    // click() returns.
    application->windowController()->windowToolbar()->playerButton()->click();
    EXPECT_EQ(engine->playingEpisode(), episode);
}
