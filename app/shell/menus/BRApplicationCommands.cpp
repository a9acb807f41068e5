#include "BRApplicationCommands.h"

#include "BRApplication.h"
#include "BRCommandServices.h"
#include "BRFeedEpisodesViewController.h"
#include "BRListedEpisodesViewController.h"
#include "BRMainViewController.h"
#include "BRMainWindow.h"
#include "BRPlayerWindowHandle.h"
#include "BRPlaylistsViewController.h"
#include "BRWindowController.h"
#include "BRWindowToolbar.h"
#include "CDPlaylist.h"
#include "CommandRouter.h"
#include "DatabaseManager.h"
#include "Localization.h"
#include "SheetPresenter.h"
#include "ShellLogging.h"
#include "UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QUndoStack>

#include <algorithm>

namespace {

const QString kDirectoryPlayerVisible = QStringLiteral("DirectoryPlayerVisible");
const QString kWindowInFullScreenMode = QStringLiteral("WindowInFullScreenMode");
const QString kPlayerAlwaysInFront = QStringLiteral("PlayerAlwaysInFront");

// The five filter-set commands and the predefined set each names.
const QHash<QString, QString>& filterSetActions() {
    static const QHash<QString, QString> actions{
        {QStringLiteral("unplayedViewFilter:"), QStringLiteral("unplayed")},
        {QStringLiteral("downloadedViewFilter:"), QStringLiteral("downloaded")},
        {QStringLiteral("favedViewFilter:"), QStringLiteral("faved")},
        {QStringLiteral("lastPlayedViewFilter:"), QStringLiteral("last_played")},
        {QStringLiteral("mostRecentViewFilter:"), QStringLiteral("most_recent")},
    };
    return actions;
}

// Commands of the main window controller's own, passed on with their sender.
const QStringList& windowCommands() {
    static const QStringList actions{
        QStringLiteral("importOPML:"),       QStringLiteral("exportOPML:"),
        QStringLiteral("sendOPMLAsEmail:"),  QStringLiteral("importXPFF:"),
        QStringLiteral("exportXPFF:"),       QStringLiteral("exportItemXPFF:"),
        QStringLiteral("sendXPFFAsEmail:"),  QStringLiteral("sendItemXPFFAsEmail:"),
        QStringLiteral("importMediaFiles:"), QStringLiteral("performClose:"),
    };
    return actions;
}

bool isWithin(const QWidget* widget, const QWidget* container) {
    for (; widget; widget = widget->parentWidget())
        if (widget == container)
            return true;
    return false;
}

} // namespace

BRApplicationCommands::BRApplicationCommands(BRCommandServices& services,
                                             WindowControllerProvider windowController, QObject* parent)
    : QObject(parent), m_services(services), m_windowController(std::move(windowController)) {}

BRApplicationCommands::~BRApplicationCommands() = default;

const QStringList& BRApplicationCommands::sourceActions() {
    static const QStringList actions{QStringLiteral("renameSelection:"), QStringLiteral("reloadSelection:"),
                                     QStringLiteral("recoverSelection:")};
    return actions;
}

const QStringList& BRApplicationCommands::episodeActions() {
    static const QStringList actions{
        QStringLiteral("downloadSelection:"),        QStringLiteral("playSelection:"),
        QStringLiteral("prependToUpNextSelection:"), QStringLiteral("prependReverseToUpNextSelection:"),
        QStringLiteral("appendToUpNextSelection:"),  QStringLiteral("appendReverseToUpNextSelection:"),
        QStringLiteral("markAsPlayedSelection:"),    QStringLiteral("markAsUnplayedSelection:"),
        QStringLiteral("markAsFavoriteSelection:"),  QStringLiteral("unmarkFavoriteSelection:"),
        QStringLiteral("markAllAsPlayed:"),          QStringLiteral("markAllAsUnplayed:"),
        QStringLiteral("deleteAllPlayed:"),          QStringLiteral("deleteFileSelection:"),
        QStringLiteral("showInFinderSelection:"),    QStringLiteral("exportFileSelection:"),
    };
    return actions;
}

const QStringList& BRApplicationCommands::wholeListActions() {
    static const QStringList actions{QStringLiteral("markAllAsPlayed:"), QStringLiteral("markAllAsUnplayed:"),
                                     QStringLiteral("deleteAllPlayed:")};
    return actions;
}

const QStringList& BRApplicationCommands::ownActions() {
    static const QStringList actions = [] {
        QStringList list{
            QStringLiteral("showMainWindow:"),
            QStringLiteral("showPreferences:"),
            QStringLiteral("gotoBrimletCloud:"),
            QStringLiteral("showDirectory:"),
            QStringLiteral("showAboutBox:"),
            QStringLiteral("showGettingStarted:"),
            QStringLiteral("find:"),
            QStringLiteral("showSubscriptions:"),
            QStringLiteral("showLists:"),
            QStringLiteral("toggleFullscreen:"),
            QStringLiteral("toggleQuickLook:"),
            QStringLiteral("showDownloads:"),
            QStringLiteral("showCurrentEpisode:"),
            QStringLiteral("refreshSubscriptions:"),
            QStringLiteral("pauseDownloading:"),
            QStringLiteral("cancelAllDownloads:"),
            QStringLiteral("nextChapter:"),
            QStringLiteral("previousChapter:"),
            QStringLiteral("seekForward:"),
            QStringLiteral("seekBack:"),
            QStringLiteral("playPause:"),
            QStringLiteral("volumeUp:"),
            QStringLiteral("volumeDown:"),
            QStringLiteral("playbackSpeed:"),
            QStringLiteral("playNextEpisode:"),
            QStringLiteral("togglePlayer:"),
            QStringLiteral("showPlayer:"),
            QStringLiteral("switchToMiniPlayer:"),
            QStringLiteral("togglePlayerAlwaysInFront:"),
            QStringLiteral("deactivateViewFilter:"),
            QStringLiteral("newPlaylist:"),
            QStringLiteral("newSmartPlaylist:"),
            QStringLiteral("newPlaylistFromSelection:"),
            QStringLiteral("checkForUpdates:"),
            QStringLiteral("nop:"),
            QStringLiteral("undo:"),
            QStringLiteral("redo:"),
            QStringLiteral("delete:"),
            QStringLiteral("terminate:"),
        };
        list += windowCommands();
        list += filterSetActions().keys();
        return list;
    }();
    return actions;
}

namespace {

// Undo and Redo go to the text field being edited, which keeps its own history; else, while the
// main window is the active one, to the store's history (the window's undo manager). Answers
// whether the command can run; runs it when perform is set.
bool undoOrRedo(bool undo, bool perform, BRWindowController* controller, QWidget* mainWindow) {
    QWidget* focus = QApplication::focusWidget();
    if (auto* field = qobject_cast<QLineEdit*>(focus)) {
        const bool available =
            !field->isReadOnly() && (undo ? field->isUndoAvailable() : field->isRedoAvailable());
        if (perform && available)
            undo ? field->undo() : field->redo();
        return available;
    }
    QTextDocument* document = nullptr;
    if (auto* text = qobject_cast<QTextEdit*>(focus); text && !text->isReadOnly())
        document = text->document();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus); plain && !plain->isReadOnly())
        document = plain->document();
    if (document) {
        const bool available = undo ? document->isUndoAvailable() : document->isRedoAvailable();
        if (perform && available)
            undo ? document->undo() : document->redo();
        return available;
    }
    if (!controller || !mainWindow || QApplication::activeWindow() != mainWindow)
        return false;
    QUndoStack* stack = controller->windowWillReturnUndoManager();
    const bool available = stack && (undo ? stack->canUndo() : stack->canRedo());
    if (perform && available)
        undo ? stack->undo() : stack->redo();
    return available;
}

} // namespace

QWidget* BRApplicationCommands::mainWindow() const {
    BRWindowController* controller = windowController();
    return controller && controller->isWindowLoaded() ? controller->window() : nullptr;
}

bool BRApplicationCommands::mainWindowInFullScreen() const {
    QWidget* window = mainWindow();
    return window && window->isFullScreen();
}

bool BRApplicationCommands::mainWindowHasSheet() const {
    QWidget* window = mainWindow();
    return window && SheetPresenter::shared().hasAttachedSheet(window);
}

BRMainViewController* BRApplicationCommands::forwardingTarget(const QString& action) const {
    BRWindowController* controller = windowController();
    if (!controller)
        return nullptr;
    const bool subscriptions = controller->showsSubscriptions();
    if (sourceActions().contains(action))
        return subscriptions ? static_cast<BRMainViewController*>(controller->sourcesViewController())
                             : controller->playlistsViewController();
    if (episodeActions().contains(action))
        return subscriptions ? static_cast<BRMainViewController*>(controller->episodesViewController())
                             : controller->listedEpisodesViewController();
    return nullptr;
}

bool BRApplicationCommands::respondsToAction(const QString& action) const {
    return ownActions().contains(action) || sourceActions().contains(action) ||
           episodeActions().contains(action);
}

void BRApplicationCommands::performAction(const QString& action, QAction* sender) {
    BRWindowController* controller = windowController();
    if (sourceActions().contains(action) || episodeActions().contains(action)) {
        if (auto* target = dynamic_cast<CommandTarget*>(forwardingTarget(action));
            target && target->respondsToAction(action))
            target->performAction(action, sender);
        return;
    }
    if (action.isEmpty())
        return;
    if (action == QLatin1String("showMainWindow:")) {
        if (controller)
            controller->showWindow();
    } else if (action == QLatin1String("showPreferences:")) {
        m_services.showPreferences();
    } else if (action == QLatin1String("gotoBrimletCloud:")) {
        const QUrl url = m_services.cloudWebFrontEnd();
        if (url.isValid())
            m_services.openURL(url);
    } else if (action == QLatin1String("showDirectory:")) {
        showDirectory();
    } else if (action == QLatin1String("showAboutBox:")) {
        m_services.showAboutBox();
    } else if (action == QLatin1String("showGettingStarted:")) {
        m_services.showGettingStarted();
    } else if (action == QLatin1String("find:")) {
        if (controller && controller->isWindowLoaded())
            controller->windowToolbar()->searchField()->setFocus(Qt::ShortcutFocusReason);
    } else if (action == QLatin1String("showSubscriptions:")) {
        if (controller)
            controller->setShowsSubscriptions(true);
    } else if (action == QLatin1String("showLists:")) {
        if (controller)
            controller->setShowsPlaylists(true);
    } else if (action == QLatin1String("toggleFullscreen:")) {
        if (controller && controller->isWindowLoaded())
            controller->toggleFullScreen();
    } else if (action == QLatin1String("toggleQuickLook:")) {
        m_services.togglePreviewPanel();
    } else if (action == QLatin1String("showDownloads:")) {
        if (!m_services.isShowingDownloads())
            m_services.showDownloads();
    } else if (action == QLatin1String("showCurrentEpisode:")) {
        showCurrentEpisode();
    } else if (windowCommands().contains(action)) {
        if (controller)
            m_services.performWindowCommand(action);
    } else if (action == QLatin1String("refreshSubscriptions:")) {
        if (controller)
            if (auto* pane = dynamic_cast<CommandTarget*>(
                    static_cast<BRMainViewController*>(controller->sourcesViewController())))
                pane->performAction(action, sender);
    } else if (action == QLatin1String("pauseDownloading:")) {
        if (m_services.isCachingSuspended())
            m_services.resumeCaching();
        else
            m_services.pauseCaching();
    } else if (action == QLatin1String("cancelAllDownloads:")) {
        m_services.cancelCaching();
    } else if (action == QLatin1String("nextChapter:")) {
        m_services.nextChapter();
    } else if (action == QLatin1String("previousChapter:")) {
        m_services.previousChapter();
    } else if (action == QLatin1String("seekForward:")) {
        m_services.seekForward();
    } else if (action == QLatin1String("seekBack:")) {
        m_services.seekBackward();
    } else if (action == QLatin1String("playPause:")) {
        if (m_services.engineHasOpenEpisode()) {
            if (m_services.enginePaused())
                m_services.play();
            else
                m_services.pause();
        } else {
            playEpisode(nullptr, 0);
        }
    } else if (action == QLatin1String("volumeUp:")) {
        m_services.setVolume(std::clamp(m_services.volume() + 0.1, 0.0, 1.0));
    } else if (action == QLatin1String("volumeDown:")) {
        m_services.setVolume(std::clamp(m_services.volume() - 0.1, 0.0, 1.0));
    } else if (action == QLatin1String("playbackSpeed:")) {
        if (sender)
            m_services.setSpeedControl(sender->data().toInt());
    } else if (action == QLatin1String("playNextEpisode:")) {
        const QList<CDEpisode*> upNext = m_services.upNext();
        if (!upNext.isEmpty())
            playEpisode(upNext.first(), 0);
    } else if (action == QLatin1String("togglePlayer:")) {
        togglePlayer();
    } else if (action == QLatin1String("showPlayer:")) {
        showPlayer();
    } else if (action == QLatin1String("switchToMiniPlayer:")) {
        switchToMiniPlayer();
    } else if (action == QLatin1String("togglePlayerAlwaysInFront:")) {
        togglePlayerAlwaysInFront();
    } else if (action == QLatin1String("deactivateViewFilter:")) {
        if (controller)
            m_services.setFilterSetName({});
    } else if (filterSetActions().contains(action)) {
        if (controller)
            m_services.setFilterSetName(filterSetActions().value(action));
    } else if (action == QLatin1String("newPlaylist:")) {
        if (controller)
            controller->setShowsPlaylists(true);
        m_services.addPlaylist();
    } else if (action == QLatin1String("newSmartPlaylist:")) {
        if (controller)
            controller->setShowsPlaylists(true);
        m_services.addSmartPlaylist();
    } else if (action == QLatin1String("newPlaylistFromSelection:")) {
        newPlaylistFromSelection();
    } else if (action == QLatin1String("checkForUpdates:")) {
        m_services.checkForUpdates();
    } else if (action == QLatin1String("undo:") || action == QLatin1String("redo:")) {
        undoOrRedo(action == QLatin1String("undo:"), true, controller, mainWindow());
    } else if (action == QLatin1String("delete:")) {
        // Delete goes to the list that has the focus, which knows what its rows hold.
        if (CommandTarget* target = CommandRouter::focusResponderForAction(action))
            target->performAction(action, sender);
    } else if (action == QLatin1String("terminate:")) {
        m_services.quit();
    }
}

void BRApplicationCommands::playEpisode(CDEpisode* episode, double position) {
    m_services.playEpisode(episode, position);
}

void BRApplicationCommands::showDirectory() {
    showDirectoryForFeedURL(QUrl());
}

void BRApplicationCommands::showDirectoryForFeedURL(const QUrl& feedURL) {
    if (m_directorySheetUp)
        return;
    QPointer<BRApplicationCommands> self(this);
    m_directorySheetUp = m_services.beginDirectorySheet(mainWindow(), feedURL, [self] {
        if (self)
            self->m_directorySheetUp = false;
    });
}

void BRApplicationCommands::showCurrentEpisode() {
    if (windowController())
        m_services.performWindowCommand(QStringLiteral("showCurrentEpisode:"));
}

void BRApplicationCommands::createPlayerWindow() {
    m_playerWindow = m_services.makePlayerWindow(QStringLiteral("MiniPlayer"));
    if (!m_playerWindow)
        return;
    if (BRWindowController* controller = windowController(); controller && controller->isWindowLoaded())
        m_playerWindow->setVideoCloseButton(controller->videoHideButton());
    m_playerWindow->setAlwaysInFront(UserDefaults::standardUserDefaults().boolForKey(kPlayerAlwaysInFront));
    QPointer<BRApplicationCommands> self(this);
    m_playerWindow->setWindowDidCloseBlock([self] {
        if (!self)
            return;
        // The window goes once its close has finished.
        if (BRPlayerWindowHandle* window = self->m_playerWindow.release())
            QMetaObject::invokeMethod(
                qApp, [window] { delete window; }, Qt::QueuedConnection);
        UserDefaults::standardUserDefaults().setBool(kDirectoryPlayerVisible, false);
    });
}

void BRApplicationCommands::togglePlayer() {
    auto& defaults = UserDefaults::standardUserDefaults();
    if (m_playerWindow) {
        m_playerWindow->close();
        m_playerWindow.reset();
        defaults.setBool(kDirectoryPlayerVisible, false);
        return;
    }
    createPlayerWindow();
    if (!m_playerWindow)
        return;
    m_playerWindow->show();
    defaults.setBool(kDirectoryPlayerVisible, true);
}

void BRApplicationCommands::showPlayer() {
    if (!m_playerWindow)
        createPlayerWindow();
    if (!m_playerWindow)
        return;
    m_playerWindow->show();
    UserDefaults::standardUserDefaults().setBool(kDirectoryPlayerVisible, true);
}

void BRApplicationCommands::showPlayerSelectingBookmark(CDBookmark* bookmark) {
    showPlayer();
    if (m_playerWindow && bookmark)
        m_playerWindow->selectAndShowBookmark(bookmark);
}

void BRApplicationCommands::switchToMiniPlayer() {
    if (BRWindowController* controller = windowController(); controller && controller->isWindowLoaded()) {
        if (m_playerWindow)
            controller->showWindow();
        else
            controller->window()->hide();
    }
    togglePlayer();
}

void BRApplicationCommands::togglePlayerAlwaysInFront() {
    auto& defaults = UserDefaults::standardUserDefaults();
    const bool inFront = !defaults.boolForKey(kPlayerAlwaysInFront);
    if (m_playerWindow)
        m_playerWindow->setAlwaysInFront(inFront);
    // What the menu item's binding writes: the stored value follows the window.
    defaults.setBool(kPlayerAlwaysInFront, inFront);
}

void BRApplicationCommands::showMiniPlayerInFullscreenMode(bool show) {
    if (!show) {
        if (m_fullscreenPlayerWindow) {
            m_fullscreenPlayerWindow->close();
            m_fullscreenPlayerWindow.reset();
        }
        return;
    }
    BRWindowController* controller = windowController();
    if (!m_fullscreenPlayerWindow) {
        m_fullscreenPlayerWindow = m_services.makePlayerWindow(QStringLiteral("VideoHudPlayer"));
        if (!m_fullscreenPlayerWindow)
            return;
        if (controller && controller->isWindowLoaded())
            m_fullscreenPlayerWindow->setVideoCloseButton(controller->videoHideButton());
    }
    QPointer<BRApplicationCommands> self(this);
    m_fullscreenPlayerWindow->setWindowDidCloseBlock([self] {
        if (!self)
            return;
        if (BRPlayerWindowHandle* window = self->m_fullscreenPlayerWindow.release())
            QMetaObject::invokeMethod(
                qApp, [window] { delete window; }, Qt::QueuedConnection);
        // Closed by the user: the main window stops showing the video too.
        if (!self->m_aboutToExitFullscreen)
            if (BRWindowController* controller = self->windowController())
                controller->hideVideo();
    });
    m_fullscreenPlayerWindow->setAlwaysInFront(true);
    m_fullscreenPlayerWindow->setFullscreenMode(true);
    m_fullscreenPlayerWindow->show();
}

void BRApplicationCommands::windowControllerDidEnterFullscreen() {
    auto& defaults = UserDefaults::standardUserDefaults();
    const bool playerVisible = defaults.boolForKey(kDirectoryPlayerVisible);
    if (m_playerWindow) {
        m_playerWindow->close();
        m_playerWindow.reset();
    }
    // Closing wrote NO; the player comes back when full screen ends.
    defaults.setBool(kDirectoryPlayerVisible, playerVisible);
    if (m_services.engineReady() && m_services.engineHasMovingVideo())
        showMiniPlayerInFullscreenMode(true);
    defaults.setBool(kWindowInFullScreenMode, true);
}

void BRApplicationCommands::windowControllerWillExitFullscreen() {
    auto& defaults = UserDefaults::standardUserDefaults();
    m_aboutToExitFullscreen = true;
    showMiniPlayerInFullscreenMode(false);
    if (defaults.boolForKey(kDirectoryPlayerVisible) && m_services.sessionEpisode())
        showPlayer();
    m_aboutToExitFullscreen = false;
    defaults.setBool(kWindowInFullScreenMode, false);
}

void BRApplicationCommands::windowControllerDidSwitchToVideoMode(bool videoMode) {
    if (videoMode && mainWindowInFullScreen())
        showMiniPlayerInFullscreenMode(true);
    else if (!videoMode)
        showMiniPlayerInFullscreenMode(false);
}

void BRApplicationCommands::newPlaylistFromSelection() {
    const QList<CDEpisode*> episodes = m_services.selectedEpisodesOfShownList();
    if (episodes.isEmpty())
        return;
    if (BRWindowController* controller = windowController())
        controller->setShowsPlaylists(true);
    CDPlaylist* list = m_services.addPlaylist();
    if (!list)
        return;
    for (CDEpisode* episode : episodes)
        list->addEpisode(episode);
    // The new list keeps its episodes also when the application ends before the next save.
    DatabaseManager::sharedDatabaseManager()->save();
}

void BRApplicationCommands::didRegisterForRemoteNotifications(const QByteArray& token) {
    QPointer<BRApplicationCommands> self(this);
    DatabaseManager::sharedDatabaseManager()->enqueueSynchronizationBlock([self, token] {
        if (self)
            self->m_services.setApnToken(token);
    });
    m_apnRegisterSuccess = true;
}

void BRApplicationCommands::didFailToRegisterForRemoteNotifications(const Error& error) {
    qCWarning(lcShell).noquote()
        << QStringLiteral("register for remote notifications failed: %1").arg(error.toString());
    QPointer<BRApplicationCommands> self(this);
    DatabaseManager::sharedDatabaseManager()->enqueueSynchronizationBlock([self] {
        if (self)
            self->m_services.setApnToken({});
    });
    // Code 1 is not going to change (no push service here): it is not tried again.
    m_apnRegisterSuccess = error.code() == 1;
}

void BRApplicationCommands::userNotificationActivated(
    bool fromRemoteNotification, const QVariantMap& userInfo,
    const std::function<void()>& removeDeliveredNotification) {
    // A remote notification's user info would go to the remote-notification handler, which
    // does nothing with it.
    (void)fromRemoteNotification;
    (void)userInfo;
    if (removeDeliveredNotification)
        removeDeliveredNotification();
}

bool BRApplicationCommands::validateForwarded(const QString& action, QAction* item) const {
    BRMainViewController* controller = forwardingTarget(action);
    auto* target = dynamic_cast<CommandTarget*>(controller);
    if (!target || !controller->isViewLoaded() || !target->respondsToAction(action))
        return false;
    // The commands act on what has the focus: the episodes selected in the list, or for the
    // commands on all its episodes, also the podcast or list selected in the source pane.
    QWidget* focus = QApplication::focusWidget();
    bool focused = isWithin(focus, controller->view());
    if (!focused && wholeListActions().contains(action)) {
        BRMainViewController* source = forwardingTarget(sourceActions().first());
        focused = source && source->isViewLoaded() && isWithin(focus, source->view());
    }
    if (!focused)
        return false;
    return target->validateMenuItem(item);
}

bool BRApplicationCommands::validateMenuItem(QAction* item) {
    const QString action = CommandRouter::actionOf(item);
    if (action == QLatin1String("checkForUpdates:"))
        item->setVisible(m_services.canCheckForUpdates());
    if (action == QLatin1String("terminate:"))
        return true;
    if (mainWindowHasSheet() || action.isEmpty())
        return false;
    BRWindowController* controller = windowController();
    const bool fullScreen = mainWindowInFullScreen();
    auto setChecked = [item](bool on) {
        item->setCheckable(true);
        item->setChecked(on);
    };
    if (sourceActions().contains(action) || episodeActions().contains(action))
        return validateForwarded(action, item);
    if (action == QLatin1String("togglePlayer:")) {
        setChecked(!fullScreen && m_playerWindow);
        return !fullScreen && m_services.sessionEpisode();
    }
    if (action == QLatin1String("switchToMiniPlayer:")) {
        if (fullScreen)
            setChecked(false);
        return !fullScreen && m_services.sessionEpisode();
    }
    if (action == QLatin1String("togglePlayerAlwaysInFront:")) {
        setChecked(UserDefaults::standardUserDefaults().boolForKey(kPlayerAlwaysInFront));
        return true;
    }
    if (action == QLatin1String("toggleQuickLook:")) {
        setChecked(m_services.previewPanelVisible());
        return true;
    }
    if (action == QLatin1String("newPlaylistFromSelection:"))
        return !m_services.selectedEpisodesOfShownList().isEmpty();
    if (action == QLatin1String("showMainWindow:")) {
        QWidget* window = mainWindow();
        setChecked(window && window->isVisible());
        return true;
    }
    if (action == QLatin1String("showGettingStarted:"))
        return m_services.gettingStartedCanBeDisplayed();
    if (action == QLatin1String("showSubscriptions:")) {
        setChecked(controller && controller->showsSubscriptions());
        return true;
    }
    if (action == QLatin1String("showLists:")) {
        setChecked(controller && controller->showsPlaylists());
        return true;
    }
    if (action == QLatin1String("deactivateViewFilter:")) {
        setChecked(!controller || controller->filterSetName().isEmpty());
        return true;
    }
    if (filterSetActions().contains(action)) {
        setChecked(controller && controller->filterSetName() == filterSetActions().value(action));
        return true;
    }
    if (action == QLatin1String("pauseDownloading:")) {
        item->setText(ls(m_services.isCachingSuspended() ? QStringLiteral("Resume Downloading")
                                                         : QStringLiteral("Pause Downloading")));
        return m_services.isCaching();
    }
    if (action == QLatin1String("cancelAllDownloads:"))
        return m_services.isCaching();
    if (action == QLatin1String("previousChapter:"))
        return m_services.chapterCount() > 0 && m_services.currentChapter() > 0;
    if (action == QLatin1String("nextChapter:"))
        return m_services.chapterCount() > 0 && m_services.currentChapter() < m_services.chapterCount() - 1;
    if (action == QLatin1String("seekBack:")) {
        item->setText(ls(m_services.skipBackwardInfoText()));
        return m_services.engineReady();
    }
    if (action == QLatin1String("seekForward:")) {
        item->setText(ls(m_services.skipForwardInfoText()));
        return m_services.engineReady();
    }
    if (action == QLatin1String("showCurrentEpisode:"))
        return m_services.sessionEpisode();
    if (action == QLatin1String("playbackSpeed:")) {
        setChecked(item->data().toInt() == m_services.speedControl());
        return true;
    }
    if (action == QLatin1String("playPause:")) {
        item->setText(ls(m_services.enginePaused() ? QStringLiteral("Play") : QStringLiteral("Pause")));
        return m_services.engineReady() || m_services.sessionEpisode();
    }
    if (action == QLatin1String("playNextEpisode:"))
        return !m_services.upNext().isEmpty();
    if (action == QLatin1String("showDownloads:")) {
        setChecked(m_services.isShowingDownloads());
        return m_services.isCaching();
    }
    if (action == QLatin1String("undo:") || action == QLatin1String("redo:"))
        return undoOrRedo(action == QLatin1String("undo:"), false, controller, mainWindow());
    if (action == QLatin1String("delete:")) {
        CommandTarget* target = CommandRouter::focusResponderForAction(action);
        return target && target->validateMenuItem(item);
    }
    if (action == QLatin1String("checkForUpdates:"))
        return m_services.canCheckForUpdates();
    if (action == QLatin1String("toggleFullscreen:")) {
        item->setText(
            ls(fullScreen ? QStringLiteral("Exit Full Screen") : QStringLiteral("Enter Full Screen")));
        return true;
    }
    return respondsToAction(action);
}
