#include "BRAppDelegate.h"

#include "AlertPresenter.h"
#include "AtomicFile.h"
#include "AudioSession.h"
#include "BRApplicationCommands.h"
#include "BRDefaultCommandServices.h"
#include "BRDefaultMenuServices.h"
#include "BRDirectoryArtworkBridge.h"
#include "BREnginePlaybackSource.h"
#include "BREpisodeTableCellView.h"
#include "BRExternalItemRouter.h"
#include "BRImageCacheArtworkSource.h"
#include "BRMainMenu.h"
#include "BRMediaFileImport.h"
#include "BRMenuController.h"
#include "BROPMLFileImport.h"
#include "BRPlaybackDockMenu.h"
#include "BRStartupGuard.h"
#include "BRSubscriptionManagerBridge.h"
#include "BRSubscriptionSettingsSheetController.h"
#include "BRSubscriptionsViewController.h"
#include "CloudAccountService.h"
#include "CommandRouter.h"
#include "ShellLogging.h"
#include "ShellSettings.h"

#include "BRApplication.h"
#include "BRCrashGuard.h"
#include "BRInterfaceSounds.h"
#include "BRMainWindow.h"
#include "BRSharingManager.h"
#include "BRShellServices.h"
#include "BRSpaceBarFilter.h"
#include "BRUpdateChecker.h"
#include "BRWindowController.h"
#include "BRWindowToolbar.h"

#include "Localization.h"
#include "MainThread.h"
#include "PlaybackManager.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace {
const QString kLastRefreshSubscriptionDate = QStringLiteral("LastRefreshSubscriptionDate");
} // namespace

BRAppDelegate::BRAppDelegate(BRShellServices& services, BRCrashGuard& crashGuard,
                             BRUpdateChecker& updateChecker, Options options, BRShellPorts ports,
                             QObject* parent)
    : QObject(parent), m_services(services), m_crashGuard(crashGuard), m_updateChecker(updateChecker),
      m_options(options), m_ports(ports), m_artwork(std::make_unique<BRImageCacheArtworkSource>()),
      m_subscriptions(std::make_unique<BRSubscriptionManagerBridge>()),
      m_directoryArtwork(std::make_unique<BRDirectoryArtworkBridge>(*m_artwork)) {
    connect(&m_crashGuard, &BRCrashGuard::startupCheckDone, this, &BRAppDelegate::showMainApplicationWindow);
    // Saves on a full disk keep the old files and fail, often many in a row: the user hears of
    // the first one (written from any thread, told on this one).
    connect(AtomicFile::monitor(), &AtomicFile::writeFailed, this, &BRAppDelegate::fileCouldNotBeSaved,
            Qt::QueuedConnection);
    connect(&m_updateChecker, &BRUpdateChecker::updateAvailable, this,
            [](const BRUpdateChecker::Item& item, bool) {
                QMessageBox box(QMessageBox::Information, tr("A new version of Brimlet is available!"),
                                tr("Brimlet %1 is now available. You have %2.")
                                    .arg(item.displayVersion, QApplication::applicationVersion()));
                QPushButton* download = box.addButton(tr("Download"), QMessageBox::AcceptRole);
                box.addButton(tr("Later"), QMessageBox::RejectRole);
                box.exec();
                if (box.clickedButton() == download)
                    QDesktopServices::openUrl(item.downloadURL);
            });
    connect(&m_updateChecker, &BRUpdateChecker::upToDate, this, [](bool userInitiated) {
        if (userInitiated)
            QMessageBox::information(
                nullptr, tr("You're up to date!"),
                tr("Brimlet %1 is the newest version available.").arg(QApplication::applicationVersion()));
    });
    connect(&m_updateChecker, &BRUpdateChecker::checkFailed, this,
            [](const QString& message, bool userInitiated) {
                qCWarning(lcShell).noquote() << QStringLiteral("update check failed: %1").arg(message);
                if (userInitiated)
                    QMessageBox::warning(nullptr, tr("Update Error!"),
                                         tr("An error occurred while checking for updates: %1").arg(message));
            });
}

BRAppDelegate::~BRAppDelegate() {
    if (m_spaceBarFilter && qApp)
        qApp->removeEventFilter(m_spaceBarFilter);
    auto* application = BRApplication::sharedApplication();
    if (m_sounds)
        application->setSoundPlayer({});
    if (m_options.interfaceHandlers) {
        application->setBackgroundErrorPresenter({});
        application->setPlaybackPausedTest({});
        application->setBeeper({});
    }
    delete m_windowController;
}

void BRAppDelegate::initializeDefaults(const QString& defaultsResource) {
    auto& defaults = UserDefaults::standardUserDefaults();
    if (QFile::exists(defaultsResource))
        defaults.registerDefaultsFromFile(defaultsResource);
    if (!defaults.hasUserValue(ShellSettings::kFirstLaunchDate)) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        defaults.setObject(ShellSettings::kFirstLaunchDate, now);
        defaults.setDouble(kLastRefreshSubscriptionDate, double(now.toMSecsSinceEpoch()) / 1000.0);
    }
    // The settings file exists from the first launch on, even before anything is set.
    const QString settingsPath = defaults.filePath();
    if (!settingsPath.isEmpty() && !QFile::exists(settingsPath)) {
        QDir().mkpath(QFileInfo(settingsPath).absolutePath());
        AtomicFile::write(settingsPath, {}); // a failure is ignored: the next flush writes it
    }
    defaults.synchronize();
}

void BRAppDelegate::launch(const QStringList& uris) {
    // The application object: the general queue, the network monitor and the network class.
    auto* application = BRApplication::sharedApplication();
    application->mainQueue();
    if (m_options.networkMonitor)
        application->startNetworkMonitor();
    if (m_options.interfaceHandlers)
        installInterfaceHandlers();
    // The settings before anything reads one.
    initializeDefaults();
    if (!uris.isEmpty())
        openURLs(uris);
    createSharedManagers();
    if (QGuiApplication* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
            else if (state == Qt::ApplicationInactive)
                applicationDidResignActive();
        });
    }
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &BRAppDelegate::applicationWillTerminate);
    // Windows also close by themselves (the mini player when playback ends, a popover): whether
    // the last one closing ends the program is decided here, never by the toolkit alone.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, &BRAppDelegate::lastWindowClosed);
    applicationDidFinishLaunching();
}

void BRAppDelegate::fileCouldNotBeSaved(const QString& path, const QString& reason) {
    // An alert already open (the library that cannot be opened on a full disk) says enough; its
    // loop must not stack this one on top of it.
    if (m_toldOfUnsavedFiles || m_alertOpen)
        return;
    m_toldOfUnsavedFiles = true;
    BRApplication::sharedApplication()->showBackgroundError(
        tr("Brimlet cannot save its files"),
        tr("The folder “%1” cannot be written: %2.\n\nYour settings and other files stay as they were last "
           "saved. Make room on the disk so that Brimlet can save your latest changes.")
            .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()), reason));
}

void BRAppDelegate::installInterfaceHandlers() {
    auto* application = BRApplication::sharedApplication();
    m_sounds = new BRInterfaceSounds(this);
    m_sounds->install();
    application->setPlaybackPausedTest([this] { return m_services.isPlaybackPaused(); });
    application->setBeeper([] { QApplication::beep(); });
    application->setBackgroundErrorPresenter([this](const QString& title, const QString& message) {
        // Without a display nobody could dismiss the alert, and the program would wait for good.
        if (!BRStartupGuard::hasDisplay()) {
            qCWarning(lcShell).noquote() << QStringLiteral("%1: %2").arg(title, message);
            return;
        }
        QApplication::beep();
        QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::Ok);
        m_alertOpen = true;
        box.exec();
        m_alertOpen = false;
    });
    m_spaceBarFilter = new BRSpaceBarFilter([this] { playPause(); }, this);
    qApp->installEventFilter(m_spaceBarFilter);
}

void BRAppDelegate::createSharedManagers() {
    // The session first: the playback engine it creates asks for the session under construction.
    m_services.createAudioSession();
    m_services.createDatabaseManager();
    m_services.createSharingManager();
}

void BRAppDelegate::applicationDidFinishLaunching() {
    // From here on the crash guard owns the next step: the main window once its check is done.
    m_crashGuard.setSendsAutomatically(ShellSettings::automaticallySendDiagnostics());
    m_crashGuard.start();
    BRApplication::sharedApplication()->initializeLoggers(m_crashGuard.previousRunCrashed());
    m_updateChecker.setFeedURL(ShellSettings::updateFeedURL());
    m_services.createUIManager();
    m_services.registerValueTransformers();
    runAfter(this, 2.0, [this] { m_services.refreshAllFeeds(true); });
    if (m_options.trayIcon)
        installTrayIcon();
}

void BRAppDelegate::installTrayIcon() {
    if (m_trayIcon || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/images/Brimlet.png")), this);
    m_trayIcon->setToolTip(QStringLiteral("Brimlet"));
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            applicationShouldHandleReopen();
    });
    // The dock menu: rebuilt each time it opens and whenever its texts change.
    m_trayMenu = std::make_unique<QMenu>();
    BRPlaybackDockMenu::attach(m_trayMenu.get(), PlaybackManager::playbackManager(),
                               AudioSession::sharedAudioSession());
    m_trayIcon->setContextMenu(m_trayMenu.get());
    m_trayIcon->show();
}

void BRAppDelegate::lastWindowClosed() {
    // With a tray icon to bring it back, closing the last window does not end the program.
    if (m_trayIcon || !m_windowController)
        return;
    // The main window was only put out of sight (the mini player stood in for it): it comes back
    // rather than the program ending, or staying on without a window.
    if (!m_mainWindowClosed) {
        m_windowController->showWindow();
        return;
    }
    commands()->performAction(QStringLiteral("terminate:"), nullptr);
}

bool BRAppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (m_windowController && watched == m_windowController->window()) {
        if (event->type() == QEvent::Close)
            m_mainWindowClosed = true;
        else if (event->type() == QEvent::Show)
            m_mainWindowClosed = false;
    }
    return QObject::eventFilter(watched, event);
}

void BRAppDelegate::showMainApplicationWindow() {
    if (m_windowController)
        return;
    BRWindowPorts ports;
    ports.artwork = m_artwork.get();
    ports.subscriptions = m_subscriptions.get();
    ports.alerts = &alerts();
    m_windowController = BRWindowController::windowController(ports);
    m_windowController->setDelegate(this);
    if (!m_playbackSource) {
        m_enginePlaybackSource = std::make_unique<BREnginePlaybackSource>();
        m_playbackSource = m_enginePlaybackSource.get();
    }
    m_windowController->setPlaybackSource(m_playbackSource);
    if (BRSharingManager* sharing = BRSharingManager::existingManager())
        m_windowController->setSharing(sharing->windowSharing());
    BRMainWindow* window = m_windowController->window();
    // Whether the user closed the main window or it was only put out of sight.
    window->installEventFilter(this);
    if (!m_menuServices)
        m_menuServices = new BRDefaultMenuServices(
            [this]() -> QWidget* { return m_windowController ? m_windowController->window() : nullptr; },
            [this](CDBookmark* bookmark) { commands()->showPlayerSelectingBookmark(bookmark); }, this);
    m_menuController = new BRMenuController(*m_menuServices, commandRouter(), this);
    BRMainMenu::populate(window->menuBar(), commandRouter(), commands(), m_menuController);
    m_windowController->sourcesViewController()->setShowDirectoryHandler(
        [this] { commands()->showDirectory(); });
    BROPMLFileImport::connectSubscriptionsPane(m_windowController->sourcesViewController());
    // The pane's Settings command opens the subscription's settings sheet; the pane learns when
    // it ends, and the sheet goes then.
    m_windowController->sourcesViewController()->setSettingsSheetOpener(
        [](CDFeed* feed, QWidget* window, std::function<void(bool)> completion) {
            auto* sheet = BRSubscriptionSettingsSheetController::windowControllerWithFeed(feed, window);
            sheet->beginSheetForWindow(window, [sheet, completion](bool confirmed) {
                sheet->deleteLater();
                if (completion)
                    completion(confirmed);
            });
        });
    // The toolbar's player button asks to play with no episode named: the session's own.
    m_windowController->windowToolbar()->setShowPlayerHandler(
        [this] { commands()->playEpisode(nullptr, 0); });
    m_windowController->fileCommands()->setOPMLImportHandler(
        [](const QString& fileURL, std::function<void()> completion) {
            BROPMLFileImport::importOPMLFileAtURL(fileURL, std::move(completion));
        });
    m_services.followPlayingEpisode(
        m_windowController, [](CDEpisode* episode) { BREpisodeTableCellView::setPlayingEpisode(episode); });
    // A nudge of the width makes the window lay out its title bar once more.
    const QSize size = window->size();
    window->resize(size.width() + 10, size.height());
    window->resize(size);
    m_windowController->showWindow();
    if (ShellSettings::automaticUpdateChecks())
        checkForUpdates(false);
    if (ShellSettings::directoryPlayerVisible() && m_services.sessionHasEpisode())
        m_services.showPlayer();
    handlePendingURLs();
    if (ShellSettings::windowInFullScreenMode()) {
        runAfter(this, 0.5, [this] { m_windowController->toggleFullScreen(); });
    } else if (m_services.gettingStartedShouldDisplayAtStartup()) {
        m_services.showGettingStarted();
    }
    // The cloud account's token did not outlive the last run (no secret service): ask for the
    // password now rather than leave syncing off without a word.
    CloudAccountService* cloud = m_ports.cloud ? m_ports.cloud : &CloudAccountService::unavailable();
    if (cloud->needsPassword() && cloud->canSignIn() && !commands()->isDirectorySheetUp())
        cloud->beginSignInSheet(m_windowController->window(), [cloud] { cloud->syncAll(); });
}

void BRAppDelegate::openURLs(const QStringList& uris) {
    for (const QString& uri : uris) {
        qCInfo(lcShell).noquote()
            << QStringLiteral("opened from outside: %1").arg(BRExternalItemRouter::printableURL(uri));
        if (m_urlHandler || uri.startsWith(QLatin1String("file:"))) {
            m_pendingURLs.append(uri);
        } else {
            // Sign-in redirects go through at once; the router keeps a feed URL until the window.
            externalItemRouter()->handleExternalURL(uri);
        }
    }
    if (m_windowController)
        handlePendingURLs();
}

void BRAppDelegate::handlePendingURLs() {
    if (m_urlHandler) {
        const QStringList uris = std::exchange(m_pendingURLs, {});
        for (const QString& uri : uris)
            m_urlHandler(uri);
        return;
    }
    externalItemRouter()->mainWindowDidAppear();
    QStringList paths;
    for (const QString& uri : std::exchange(m_pendingURLs, {})) {
        const QUrl url(uri);
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    if (paths.isEmpty())
        return;
    externalItemRouter()->openFiles(paths, [](BRExternalItemRouter::Reply reply) {
        if (reply != BRExternalItemRouter::ReplySuccess)
            qCInfo(lcShell).noquote()
                << (QStringLiteral("files opened from outside: not all could be imported"));
    });
}

namespace {

// Routing's view of the application: the main window, the commands, the imports and the alerts.
class BRAppDelegateExternalItemHost : public BRExternalItemRouter::Host {
public:
    explicit BRAppDelegateExternalItemHost(BRAppDelegate& app) : m_app(app) {}

    bool hasMainWindow() const override { return m_app.windowController() != nullptr; }
    bool isDirectorySheetUp() const override { return m_app.commands()->isDirectorySheetUp(); }
    void openDirectory(const QString& feedURL) override {
        m_app.commands()->showDirectoryForFeedURL(QUrl(feedURL));
    }
    void importOPML(const QString& fileURL, std::function<void()> done) override {
        BROPMLFileImport::importOPMLFileAtURL(fileURL, std::move(done));
    }
    // Files opened from outside are handled once the main window is up, and take the menu's way in.
    void importXPFF(const QString& path, std::function<void()> done) override {
        if (BRWindowController* controller = m_app.windowController())
            controller->fileCommands()->importXPFFFileAtURL(Url::fromLocalFile(path).absoluteString(),
                                                            std::move(done));
        else if (done)
            done();
    }
    void importMediaFile(const QString& path,
                         std::function<void(bool, CDEpisode*, const Error&)> done) override {
        BRMediaFileImport::importFiles(
            {Url::fromLocalFile(path)},
            [done](CDEpisode* episode, int failures, const Error& error) {
                done(failures == 0 && episode, episode, error);
            },
            m_app.alerts());
    }
    void showEpisode(CDEpisode* episode) override {
        BRMediaFileImport::showImportedEpisode(m_app.windowController(), episode);
    }
    // The alerts show their title as the message and their text below it.
    bool confirmPluginInstall(const QString& name) override {
        QMessageBox box(window());
        box.setIcon(QMessageBox::Warning);
        box.setText(ls(QStringLiteral("Are you sure you want to install the extension „%1“?")).arg(name));
        box.setInformativeText(
            ls(QStringLiteral("Install extensions only from sources you trust. Extensions can modify "
                              "the appearance and behavior of Brimlet and access application data.")));
        QPushButton* dontInstall =
            box.addButton(ls(QStringLiteral("Don't Install")), QMessageBox::RejectRole);
        QPushButton* install = box.addButton(ls(QStringLiteral("Install")), QMessageBox::AcceptRole);
        box.setDefaultButton(dontInstall);
        box.exec();
        return box.clickedButton() == install;
    }
    bool confirmQuitAfterPluginReplacement() override {
        QMessageBox box;
        box.setText(ls(QStringLiteral("Previously loaded extension has been replaced.")));
        box.setInformativeText(
            ls(QStringLiteral("In order to load the new extension, Brimlet has to be restarted. "
                              "Please quit the app and open it again.")));
        QPushButton* quit = box.addButton(ls(QStringLiteral("Quit")), QMessageBox::AcceptRole);
        box.addButton(ls(QStringLiteral("Later")), QMessageBox::RejectRole);
        box.setDefaultButton(quit);
        box.exec();
        return box.clickedButton() == quit;
    }
    void quit() override { QCoreApplication::quit(); }
    void presentError(const Error& error) override { m_app.alerts().presentError(error, window()); }
    void alertMediaImportFailed(const Error& error) override {
        BRMediaFileImport::alertImportFailed(window(), error, m_app.alerts());
    }

private:
    QWidget* window() const {
        BRWindowController* controller = m_app.windowController();
        return controller ? controller->window() : nullptr;
    }

    BRAppDelegate& m_app;
};

} // namespace

BRExternalItemRouter* BRAppDelegate::externalItemRouter() {
    if (!m_externalItems)
        m_externalItems = new BRExternalItemRouter(std::make_unique<BRAppDelegateExternalItemHost>(*this),
                                                   m_ports.sharingHost, this);
    return m_externalItems;
}

void BRAppDelegate::showGettingStarted() {
    commands()->performAction(QStringLiteral("showGettingStarted:"), nullptr);
}

void BRAppDelegate::checkForUpdates(bool force) {
    m_updateChecker.checkForUpdates(force);
}

void BRAppDelegate::playPause() {
    m_services.playPause();
}

void BRAppDelegate::applicationDidBecomeActive() {
    if (m_windowController)
        m_windowController->adjustViewLayout();
    if (!m_apnRegisterSuccess) {
        m_services.registerForRemoteNotifications([this](bool success, int errorCode) {
            if (success)
                commands()->didRegisterForRemoteNotifications({});
            else
                commands()->didFailToRegisterForRemoteNotifications(
                    Error(kBrimletErrorDomain, errorCode, QStringLiteral("no remote notification service")));
            // A failure with code 1 is not going to change: stop asking.
            if (success || errorCode == 1)
                m_apnRegisterSuccess = true;
        });
    }
    if (m_services.isSyncingEnabled()) {
        m_services.updateAccountCapabilities([this](bool success) {
            if (!success)
                return;
            m_services.syncAll();
            m_services.autoDownloadAllFeedsAsynchronously();
        });
    }
}

void BRAppDelegate::applicationDidResignActive() {
    if (m_windowController)
        m_windowController->adjustViewLayout();
}

void BRAppDelegate::applicationWillTerminate() {
    if (m_terminated)
        return;
    m_terminated = true;
    if (m_windowController)
        m_windowController->saveUserInterfaceState();
    UserDefaults::standardUserDefaults().synchronize();
    m_services.saveStoreWithoutSync();
    m_services.tidyUpCaches();
    m_crashGuard.markCleanExit();
}

bool BRAppDelegate::applicationShouldHandleReopen() {
    if (m_windowController)
        m_windowController->showWindow();
    return true;
}

void BRAppDelegate::windowControllerDidEnterFullscreen(BRWindowController*) {
    // The player windows follow, and the mode is remembered for the next launch.
    commands()->windowControllerDidEnterFullscreen();
}

void BRAppDelegate::windowControllerWillExitFullscreen(BRWindowController*) {
    commands()->windowControllerWillExitFullscreen();
}

void BRAppDelegate::windowControllerDidSwitchToVideoMode(BRWindowController*, bool videoMode) {
    commands()->windowControllerDidSwitchToVideoMode(videoMode);
}

void BRAppDelegate::showPlayer() {
    commands()->showPlayer();
}

BRApplicationCommands* BRAppDelegate::commands() {
    if (!m_commands) {
        if (!m_commandServices) {
            auto services = std::make_unique<BRDefaultCommandServices>(m_ports);
            services->setUpdateCheck([this] { checkForUpdates(true); });
            services->setUpdateCheckAvailable([this] { return m_updateChecker.isConfigured(); });
            services->setWindowController([this] { return m_windowController; });
            services->setArtworkSources(m_artwork.get(), m_directoryArtwork.get());
            m_defaultCommandServices = std::move(services);
            m_commandServices = m_defaultCommandServices.get();
        }
        m_commands = new BRApplicationCommands(
            *m_commandServices, [this] { return m_windowController; }, this);
        m_commands->setAlertPresenter(&alerts());
        commandRouter()->addLastResponder(m_commands);
    }
    return m_commands;
}

CommandRouter* BRAppDelegate::commandRouter() {
    if (!m_router)
        m_router = new CommandRouter(this);
    return m_router;
}
