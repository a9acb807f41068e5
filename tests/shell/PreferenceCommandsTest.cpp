/*
 * Runs the application delegate inside the test with a recording set of shell services and one
 * subscribed feed, then drives it as a user would through menu items and the subscriptions pane.
 * Menu items are looked up by their routed action string and windows by type among the visible
 * top-level widgets. The steps share one running application, so they depend on their order: a
 * window opened in one step is still there in the next unless it is closed. The application is
 * torn down while the services it was built with still exist.
 */
#include "SubscriptionFixture.h"

#include "BRAboutWindowController.h"
#include "BRAppDelegate.h"
#include "BRApplicationCommands.h"
#include "BRCrashGuard.h"
#include "BRGettingStartedWindowController.h"
#include "BRMainWindow.h"
#include "BRPreferencesController.h"
#include "BRSubscriptionSettingsSheetController.h"
#include "BRSubscriptionsViewController.h"
#include "BRUpdateChecker.h"
#include "BRWindowController.h"
#include "CommandRouter.h"
#include "RecordingShellServices.h"

#include <QApplication>
#include <QMenuBar>
#include <QTimer>

using namespace feedtest;

namespace {

// Matching goes by the routed action, so a changed or translated title does not matter.
// findChildren() descends into submenus; without a match the result is null.
QAction* menuItem(QMenuBar* bar, const QString& action) {
    for (QAction* item : bar->findChildren<QAction*>())
        if (CommandRouter::actionOf(item) == action)
            return item;
    return nullptr;
}

// Hidden widgets are skipped, so a window that was closed but not yet deleted counts as gone.
template <class T> T* topLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
            return found;
    return nullptr;
}

class PreferenceCommandsTest : public SubscriptionTest {};

} // namespace

// The running program: the menu commands and the subscriptions pane's Settings reach the windows.
TEST_F(PreferenceCommandsTest, PreferencesAboutFirstRunAndSubscriptionSettingsOpenFromTheRunningProgram) {
    // Stored before the update checker and the delegate are built, so both start with the setting
    // already off.
    UserDefaults::standardUserDefaults().setBool(QStringLiteral("EnableAutomaticUpdateChecks"), false);
    CDFeed* feed = subscribe(server.url(QStringLiteral("/feed")), {{"1", QDateTime::currentDateTimeUtc()}},
                             QStringLiteral("The Show"));
    RecordingShellServices services;
    services.gettingStarted = false;
    BRCrashGuard crashGuard;
    BRUpdateChecker updateChecker;
    BRAppDelegate::Options options;
    options.trayIcon = options.networkMonitor = options.interfaceHandlers = false;
    auto application = std::make_unique<BRAppDelegate>(services, crashGuard, updateChecker, options);
    application->launch();
    // The main window need not exist when launch() returns, so the test waits for it before asking
    // for the menu bar.
    ASSERT_TRUE(waitUntil([&] { return application->windowController() != nullptr; }));
    QMenuBar* bar = application->windowController()->window()->menuBar();

    QAction* preferences = menuItem(bar, QStringLiteral("showPreferences:"));
    ASSERT_NE(preferences, nullptr);
    preferences->trigger();
    auto* window = topLevel<BRPreferencesController>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->toolbarItemIdentifiers(),
              (QStringList{"general", "playback", "storage", "sharing", "sync"}));
    preferences->trigger(); // the same window again
    EXPECT_EQ(topLevel<BRPreferencesController>(), window);

    menuItem(bar, QStringLiteral("showAboutBox:"))->trigger();
    auto* about = topLevel<BRAboutWindowController>();
    ASSERT_NE(about, nullptr);
    about->close();
    ASSERT_TRUE(waitUntil([] { return topLevel<BRAboutWindowController>() == nullptr; }));
    menuItem(bar, QStringLiteral("showAboutBox:"))->trigger();
    EXPECT_NE(topLevel<BRAboutWindowController>(), nullptr);
    topLevel<BRAboutWindowController>()->close();

    QAction* gettingStarted = menuItem(bar, QStringLiteral("showGettingStarted:"));
    // No menu is opened here, so validation is called by hand. It has to leave the item enabled,
    // because trigger() on a disabled action does nothing.
    application->commands()->validateMenuItem(gettingStarted);
    EXPECT_TRUE(gettingStarted->isEnabled());
    // The window is modal: the command returns once it has closed.
    bool modal = false;
    // Queued before trigger(), which blocks until the window closes; the timer then fires inside
    // the modal event loop. It closes whichever modal widget is active, so a wrong window makes
    // the test fail instead of hang.
    QTimer::singleShot(0, [&modal] {
        auto* welcome = topLevel<BRGettingStartedWindowController>();
        modal = welcome && QApplication::activeModalWidget() == welcome;
        if (QWidget* open = QApplication::activeModalWidget())
            open->close();
    });
    gettingStarted->trigger();
    EXPECT_TRUE(modal);
    EXPECT_EQ(topLevel<BRGettingStartedWindowController>(), nullptr);

    // Settings of the selected subscription: a sheet on the main window, one at a time.
    BRSubscriptionsViewController* pane = application->windowController()->sourcesViewController();
    pane->settingsSelection({feed});
    auto* sheet =
        application->windowController()->window()->findChild<BRSubscriptionSettingsSheetController*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->feed(), feed);
    EXPECT_TRUE(pane->isSettingsSheetOpen());
    sheet->confirm();
    // confirm() ends the sheet at once: the flag is read without running the event loop in
    // between.
    EXPECT_FALSE(pane->isSettingsSheetOpen());
    // Pointers taken from the application, such as bar and pane, are not used past this point.
    application.reset();
}
