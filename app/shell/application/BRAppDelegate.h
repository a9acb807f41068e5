#pragma once

#include "AlertPresenter.h"
#include "BRShellPorts.h"
#include "BRWindowControllerDelegate.h"
#include "BRWindowPlaybackSource.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class BRApplicationCommands;
class BRDirectoryArtworkBridge;
class BRImageCacheArtworkSource;
class BRSubscriptionManagerBridge;
class BRCommandServices;
class BRCrashGuard;
class BRExternalItemRouter;
class CommandRouter;
class BRInterfaceSounds;
class BRMenuController;
class BRMenuServices;
class BRShellServices;
class BRSpaceBarFilter;
class BRUpdateChecker;
class BRWindowController;

class QMenu;
class QSystemTrayIcon;

// The application's life cycle: the registered defaults and first-launch keys, the shared
// managers in their order, the steps when launching has finished, the main window once the crash
// guard's start-up check is done, activation, and the ordered shut-down.
class BRAppDelegate : public QObject, public BRWindowControllerDelegate {
    Q_OBJECT
public:
    struct Options {
        bool networkMonitor = true;    // watch the network (off in tests that need no bus)
        bool trayIcon = true;          // stand in for the dock with a tray icon where there is a tray
        bool interfaceHandlers = true; // sounds, error alerts and the space bar
    };

    // The ports are the composition root's; the default has none (tests).
    BRAppDelegate(BRShellServices& services, BRCrashGuard& crashGuard, BRUpdateChecker& updateChecker,
                  Options options, BRShellPorts ports = {}, QObject* parent = nullptr);
    ~BRAppDelegate() override;

    // Before any setting is read: registers the "Defaults" resource, writes the first-launch keys
    // once, makes sure the settings file exists and flushes the settings.
    static void initializeDefaults(const QString& defaultsResource = QStringLiteral(":/Defaults.plist"));

    // The whole launch; URLs given on the command line are kept like any URL from outside.
    void launch(const QStringList& uris = {});
    void createSharedManagers();
    void applicationDidFinishLaunching();
    void showMainApplicationWindow();
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    void applicationWillTerminate();
    // A click on the tray icon or a second launch: bring the main window back. Always true.
    bool applicationShouldHandleReopen();
    // The tray icon's menu (none without a tray).
    QMenu* trayMenu() const { return m_trayMenu.get(); }

    // URLs and files from outside ("file:" URIs are files): routed by the external item router,
    // files once the main window is there. A handler set here takes every URI instead.
    void openURLs(const QStringList& uris);
    QStringList pendingURLs() const { return m_pendingURLs; }
    using URLHandler = std::function<void(const QString& uri)>;
    void setExternalURLHandler(URLHandler handler) { m_urlHandler = std::move(handler); }
    BRExternalItemRouter* externalItemRouter();

    // How errors are shown: the composition root's alerts, else the standard ones.
    AlertPresenter& alerts() const { return m_ports.alerts ? *m_ports.alerts : AlertPresenter::standard(); }

    // The first-run window, as the Getting Started command shows it.
    void showGettingStarted();

    // The menu command (forced) and the start-up check.
    void checkForUpdates(bool force);
    void playPause();

    BRWindowController* windowController() const { return m_windowController; }
    // The menu commands and their router; the commands reach the other subsystems through the
    // services (the build's own unless others were set before first use).
    void setCommandServices(BRCommandServices* services) { m_commandServices = services; }
    BRApplicationCommands* commands();
    CommandRouter* commandRouter();
    void setPlaybackSource(BRWindowPlaybackSource* source) { m_playbackSource = source; }
    // The services the main menu's dynamic menus follow (the build's own unless set before the
    // main window is shown).
    void setMenuServices(BRMenuServices* services) { m_menuServices = services; }
    BRMenuController* menuController() const { return m_menuController; }
    bool apnRegisterSuccess() const { return m_apnRegisterSuccess; }
    bool hasTerminated() const { return m_terminated; }

    // The main window's full-screen mode, remembered for the next launch.
    void windowControllerDidEnterFullscreen(BRWindowController* controller) override;
    void windowControllerWillExitFullscreen(BRWindowController* controller) override;
    void windowControllerDidSwitchToVideoMode(BRWindowController* controller, bool videoMode) override;
    void showPlayer() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The last visible window closed: the program ends only when the user closed the main window
    // and no tray icon can bring it back.
    void lastWindowClosed();
    void fileCouldNotBeSaved(const QString& path, const QString& reason);
    void installInterfaceHandlers();
    void installTrayIcon();
    void handlePendingURLs();

    BRShellServices& m_services;
    BRCrashGuard& m_crashGuard;
    BRUpdateChecker& m_updateChecker;
    Options m_options;
    BRShellPorts m_ports;
    bool m_apnRegisterSuccess = false;
    bool m_terminated = false;
    bool m_toldOfUnsavedFiles = false;
    bool m_alertOpen = false; // a background alert is being shown
    BRWindowController* m_windowController = nullptr;
    QPointer<BRWindowPlaybackSource> m_playbackSource;
    // The shared engine's, when no other source was given.
    std::unique_ptr<BRWindowPlaybackSource> m_enginePlaybackSource;
    QStringList m_pendingURLs;
    URLHandler m_urlHandler;
    BRInterfaceSounds* m_sounds = nullptr;
    BRSpaceBarFilter* m_spaceBarFilter = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    bool m_mainWindowClosed = false; // closed by the user rather than put out of sight
    // The tray icon's menu, the dock menu of the playback engine.
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<BRCommandServices> m_defaultCommandServices;
    // What the main window, the separate player window and the directory's rows talk through: the
    // artwork cache and the subscription manager.
    std::unique_ptr<BRImageCacheArtworkSource> m_artwork;
    std::unique_ptr<BRSubscriptionManagerBridge> m_subscriptions;
    std::unique_ptr<BRDirectoryArtworkBridge> m_directoryArtwork;
    BRCommandServices* m_commandServices = nullptr;
    BRApplicationCommands* m_commands = nullptr;
    CommandRouter* m_router = nullptr;
    BRMenuServices* m_menuServices = nullptr;
    BRExternalItemRouter* m_externalItems = nullptr;
    BRMenuController* m_menuController = nullptr;
};
