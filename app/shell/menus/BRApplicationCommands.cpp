/*
 * Maps the names of menu commands to the code that runs them and to the checks that enable, mark
 * or retitle their items. A name from the source or episode lists goes to the controller of the
 * pane being shown; other names are looked up in one static command table whose handlers receive
 * the object as an argument. Running a command does not validate it first, so handlers and helpers
 * test for an absent controller, window or selection themselves. The rest manages a mini player
 * and a separate full-screen player window, whose close callbacks share the members m_quitting and
 * m_aboutToExitFullscreen and the stored visibility setting with the full-screen notifications.
 */
#include "BRApplicationCommands.h"

#include "AlertPresenter.h"
#include "BRApplication.h"
#include "BRCommandServices.h"
#include "BRCommandTable.h"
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
#include "ShellSettings.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <algorithm>

namespace {

// A command item that shows a check mark.
void checkCommandItem(QAction* item, bool on) {
    // A check mark needs a checkable action, so this comes before the state is set.
    item->setCheckable(true);
    item->setChecked(on);
}

// Walks from the widget up through its parents. The container counts as within itself, and a null
// widget, as when nothing has the focus, gives false.
bool isWithin(const QWidget* widget, const QWidget* container) {
    for (; widget; widget = widget->parentWidget())
        if (widget == container)
            return true;
    return false;
}

} // namespace

// One services object backs all six members, each used for its own group of commands. The window
// controller comes from a provider instead of being passed in, so there may be none yet, and the
// methods here test for null.
BRApplicationCommands::BRApplicationCommands(BRCommandServices& services,
                                             WindowControllerProvider windowController, QObject* parent)
    : QObject(parent), m_playback(services), m_seek(services), m_downloads(services), m_windows(services),
      m_lists(services), m_system(services), m_windowController(std::move(windowController)) {
    // A filter on the application object also sees the events of other objects, which is why
    // eventFilter() compares the watched object with qApp.
    qApp->installEventFilter(this);
}

BRApplicationCommands::~BRApplicationCommands() = default;

bool BRApplicationCommands::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Quit && watched == qApp) {
        // Read by the mini player's close callback: a window closed by quitting must not be stored
        // as one the user has put away. The flag has to be up before the windows get their close
        // events, and the filter runs ahead of the application's own handling of Quit.
        m_quitting = true;
        // A window that refused to close kept the program running: the next close is the user's.
        QTimer::singleShot(0, this, [this] { m_quitting = false; });
    }
    // The event is only observed: the base class answers false, so Quit still reaches the
    // application.
    return QObject::eventFilter(watched, event);
}

// Commands for the source pane. validateForwarded() takes the first entry to find that pane's
// controller, so the list must not become empty; which entry comes first does not matter.
const QStringList& BRApplicationCommands::sourceActions() {
    static const QStringList actions{QStringLiteral("renameSelection:"), QStringLiteral("reloadSelection:"),
                                     QStringLiteral("recoverSelection:")};
    return actions;
}

// Commands for the episode pane. A name listed here is not looked up in the command table, so a
// table row for it would not run.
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

// A subset of episodeActions() for which validateForwarded() also accepts focus in the source
// pane. A name added here must be in episodeActions() too, or it is not forwarded at all.
const QStringList& BRApplicationCommands::wholeListActions() {
    static const QStringList actions{QStringLiteral("markAllAsPlayed:"), QStringLiteral("markAllAsUnplayed:"),
                                     QStringLiteral("deleteAllPlayed:")};
    return actions;
}

namespace {

// Undo and Redo go to the text field being edited, which keeps its own history; else, while the
// main window is the active one, to the store's history (the window's undo manager). Answers
// whether the command can run; runs it when perform is set.
bool undoOrRedo(bool undo, bool perform, BRWindowController* controller, QWidget* mainWindow) {
    // The same search for a target serves validation and execution, so the item is enabled for the
    // history that the command would then change.
    QWidget* focus = QApplication::focusWidget();
    if (auto* field = qobject_cast<QLineEdit*>(focus)) {
        // A focused line edit settles the matter even when it is read-only or has no history: the
        // answer is then false, and the store's history is not tried.
        const bool available =
            !field->isReadOnly() && (undo ? field->isUndoAvailable() : field->isRedoAvailable());
        if (perform && available)
            undo ? field->undo() : field->redo();
        return available;
    }
    // Unlike a line edit, a read-only text view leaves the document null, so the command goes on
    // to the store's history below.
    QTextDocument* document = nullptr;
    if (auto* text = qobject_cast<QTextEdit*>(focus); text && !text->isReadOnly())
        document = text->document();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus); plain && !plain->isReadOnly())
        document = plain->document();
    if (document) {
        // A document with an empty history also ends the search, so undoing while typing does not
        // suddenly change the library.
        const bool available = undo ? document->isUndoAvailable() : document->isRedoAvailable();
        if (perform && available)
            undo ? document->undo() : document->redo();
        return available;
    }
    // With another window active, such as the mini player, the store's history is out of reach, so
    // a change the user can't see is not undone from there.
    if (!controller || !mainWindow || QApplication::activeWindow() != mainWindow)
        return false;
    QUndoStack* stack = controller->windowWillReturnUndoManager();
    // Read before the step is taken: undoing the last entry still answers true, although nothing
    // is left afterwards. A null stack counts as an empty history.
    const bool available = stack && (undo ? stack->canUndo() : stack->canRedo());
    if (perform && available)
        undo ? stack->undo() : stack->redo();
    return available;
}

} // namespace

// Null while there is no controller or its window is not loaded, so that validation can ask at any
// time. Callers test the result or pass the null on as "no parent window".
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
    return window && m_sheets->hasAttachedSheet(window);
}

// The pane is chosen at the moment of the call. "renameSelection:", for example, goes to the
// sources controller while subscriptions are shown and to the playlists controller otherwise. The
// result is null without a window controller and for names outside the two lists.
BRMainViewController* BRApplicationCommands::forwardingTarget(const QString& action) const {
    BRWindowController* controller = windowController();
    if (!controller)
        return nullptr;
    const bool subscriptions = controller->showsSubscriptions();
    // The cast gives both branches of the conditional a common type; without it two different
    // controller pointers would not convert to each other.
    if (sourceActions().contains(action))
        return subscriptions ? static_cast<BRMainViewController*>(controller->sourcesViewController())
                             : controller->playlistsViewController();
    if (episodeActions().contains(action))
        return subscriptions ? static_cast<BRMainViewController*>(controller->episodesViewController())
                             : controller->listedEpisodesViewController();
    return nullptr;
}

// Tells whether the name is known, not whether the command can run now; that is for
// validateMenuItem().
bool BRApplicationCommands::respondsToAction(const QString& action) const {
    return commands().contains(action) || sourceActions().contains(action) ||
           episodeActions().contains(action);
}

void BRApplicationCommands::performAction(const QString& action, QAction* sender) {
    // Forwarded names end here whether or not a pane took them. With no controller the
    // dynamic_cast of null gives null and the command does nothing.
    if (sourceActions().contains(action) || episodeActions().contains(action)) {
        if (auto* target = dynamic_cast<CommandTarget*>(forwardingTarget(action));
            target && target->respondsToAction(action))
            target->performAction(action, sender);
        return;
    }
    commands().perform(*this, action, sender);
}

// The window's own commands, passed on with their name.
void BRApplicationCommands::performWindowCommand(const QString& action) {
    // Without a window controller there is no window to carry the command out, so it is dropped
    // silently.
    if (windowController())
        m_windows.performWindowCommand(action);
}

// The predefined filter sets by name; empty: no filter.
void BRApplicationCommands::showFilterSet(const QString& name) {
    if (windowController())
        m_windows.setFilterSetName(name);
}

bool BRApplicationCommands::validateFilterSet(QAction* item, const QString& name) const {
    BRWindowController* controller = windowController();
    // "No filter" is marked also when there is no controller, while a named filter needs a
    // controller that has it set. With "unplayed" set, the "unplayed" item is checked and the item
    // with the empty name is not.
    checkCommandItem(item, name.isEmpty() ? !controller || controller->filterSetName().isEmpty()
                                          : controller && controller->filterSetName() == name);
    // The filter items stay enabled in every case; only their mark changes.
    return true;
}

// Each branch switches its own pane on instead of switching the other off. Without a controller
// nothing happens.
void BRApplicationCommands::showPane(bool subscriptions) {
    if (BRWindowController* controller = windowController())
        subscriptions ? controller->setShowsSubscriptions(true) : controller->setShowsPlaylists(true);
}

void BRApplicationCommands::playPause() {
    // An open episode is toggled between playing and paused. Otherwise there is nothing to resume,
    // and playback is requested below without naming an episode, from position 0.
    if (m_playback.engineHasOpenEpisode()) {
        if (m_playback.enginePaused())
            m_playback.play();
        else
            m_playback.pause();
    } else {
        playEpisode(nullptr, 0);
    }
}

// Delete goes to the list that has the focus, which knows what its rows hold.
void BRApplicationCommands::performDelete(QAction* sender) {
    // The responder is looked up again at this point, because the focus may have moved since the
    // item was validated. Without one the command does nothing.
    const QString action = QStringLiteral("delete:");
    if (CommandTarget* target = CommandRouter::focusResponderForAction(action))
        target->performAction(action, sender);
}

// Uses the same lookup as performDelete(), so the item is enabled by the list that would do the
// deleting, and disabled when no focused responder takes "delete:".
bool BRApplicationCommands::validateDelete(QAction* item) const {
    CommandTarget* target = CommandRouter::focusResponderForAction(QStringLiteral("delete:"));
    return target && target->validateMenuItem(item);
}

void BRApplicationCommands::reportNoBrowser(const QUrl& url) {
    qCWarning(lcShell).noquote() << QStringLiteral("no web browser could open %1").arg(url.toString());
    // A presenter in m_alerts takes the place of the standard one. The alert's parent is null when
    // the main window is not loaded.
    Alert alert;
    alert.messageText = ls(QStringLiteral("No web browser could be started."));
    alert.informativeText = url.toString();
    (m_alerts ? *m_alerts : AlertPresenter::standard()).present(alert, mainWindow());
}

// Goes to the sources controller directly, not through forwardingTarget(), so that subscriptions
// can be refreshed while the playlists are shown.
void BRApplicationCommands::refreshSubscriptions(QAction* sender) {
    if (BRWindowController* controller = windowController())
        if (auto* pane = dynamic_cast<CommandTarget*>(
                static_cast<BRMainViewController*>(controller->sourcesViewController())))
            pane->performAction(QStringLiteral("refreshSubscriptions:"), sender);
}

// The table is built on the first call and shared by all instances. Its lambdas therefore capture
// nothing and work on the self they are given; capturing this would tie the table to the first
// instance. A row holds the name, the handler and, where the state matters, a validator that may
// also set the item's text or mark.
const BRCommandTable<BRApplicationCommands>& BRApplicationCommands::commands() {
    using Self = BRApplicationCommands;
    // The helpers are static so that the lambdas in the table can use them without a capture.
    static const auto window = [](Self& self) { return self.windowController(); };
    // The mini player's items are disabled in full screen, where
    // windowControllerDidEnterFullscreen() has closed that window, and while the session has no
    // episode.
    static const auto playerAvailable = [](Self& self, QAction*) {
        return !self.mainWindowInFullScreen() && self.m_playback.sessionEpisode() != nullptr;
    };
    static const auto always = [](Self&, QAction*) { return true; };
    static const auto ifCaching = [](Self& self, QAction*) { return self.m_downloads.isCaching(); };
    static const BRCommandTable<Self> table{
        {QStringLiteral("showMainWindow:"),
         [](Self& self, QAction*) {
             if (BRWindowController* controller = window(self))
                 controller->showWindow();
         },
         [](Self& self, QAction* item) {
             QWidget* mainWindow = self.mainWindow();
             // A window that is not loaded counts as not visible, so the item is unchecked.
             checkCommandItem(item, mainWindow && mainWindow->isVisible());
             return true;
         }},
        {QStringLiteral("showPreferences:"), [](Self& self, QAction*) { self.m_windows.showPreferences(); }},
        {QStringLiteral("gotoBrimletCloud:"),
         [](Self& self, QAction*) {
             const QUrl url = self.m_system.cloudWebFrontEnd();
             // An invalid address is passed over silently; the alert is for a valid one that
             // openURL() reported it could not open.
             if (url.isValid() && !self.m_system.openURL(url))
                 self.reportNoBrowser(url);
         }},
        {QStringLiteral("showDirectory:"), [](Self& self, QAction*) { self.showDirectory(); }},
        {QStringLiteral("showAboutBox:"), [](Self& self, QAction*) { self.m_windows.showAboutBox(); }},
        {QStringLiteral("showGettingStarted:"),
         [](Self& self, QAction*) { self.m_windows.showGettingStarted(); },
         [](Self& self, QAction*) { return self.m_windows.gettingStartedCanBeDisplayed(); }},
        {QStringLiteral("find:"),
         [](Self& self, QAction*) {
             BRWindowController* controller = window(self);
             // The toolbar is asked for only once the window is loaded.
             if (controller && controller->isWindowLoaded())
                 controller->windowToolbar()->searchField()->setFocus(Qt::ShortcutFocusReason);
         }},
        {QStringLiteral("showSubscriptions:"), [](Self& self, QAction*) { self.showPane(true); },
         [](Self& self, QAction* item) {
             BRWindowController* controller = window(self);
             checkCommandItem(item, controller && controller->showsSubscriptions());
             return true;
         }},
        {QStringLiteral("showLists:"), [](Self& self, QAction*) { self.showPane(false); },
         [](Self& self, QAction* item) {
             BRWindowController* controller = window(self);
             checkCommandItem(item, controller && controller->showsPlaylists());
             return true;
         }},
        {QStringLiteral("toggleFullscreen:"),
         [](Self& self, QAction*) {
             BRWindowController* controller = window(self);
             if (controller && controller->isWindowLoaded())
                 controller->toggleFullScreen();
         },
         [](Self& self, QAction* item) {
             // One item serves both directions, so its text is renewed at each validation from the
             // window's current state.
             item->setText(ls(self.mainWindowInFullScreen() ? QStringLiteral("Exit Full Screen")
                                                            : QStringLiteral("Enter Full Screen")));
             return true;
         }},
        {QStringLiteral("toggleQuickLook:"),
         [](Self& self, QAction*) { self.m_windows.togglePreviewPanel(); },
         [](Self& self, QAction* item) {
             checkCommandItem(item, self.m_windows.previewPanelVisible());
             return true;
         }},
        {QStringLiteral("showDownloads:"),
         [](Self& self, QAction*) {
             if (!self.m_windows.isShowingDownloads())
                 self.m_windows.showDownloads();
         },
         [](Self& self, QAction* item) {
             checkCommandItem(item, self.m_windows.isShowingDownloads());
             // The mark and the enabling are separate: an open downloads view stays marked, but
             // the item is disabled when nothing is being downloaded.
             return self.m_downloads.isCaching();
         }},
        {QStringLiteral("showCurrentEpisode:"), [](Self& self, QAction*) { self.showCurrentEpisode(); },
         [](Self& self, QAction*) { return self.m_playback.sessionEpisode() != nullptr; }},
        {QStringLiteral("importOPML:"),
         [](Self& self, QAction*) { self.performWindowCommand(QStringLiteral("importOPML:")); }},
        {QStringLiteral("exportOPML:"),
         [](Self& self, QAction*) { self.performWindowCommand(QStringLiteral("exportOPML:")); }},
        {QStringLiteral("sendOPMLAsEmail:"),
         [](Self& self, QAction*) { self.performWindowCommand(QStringLiteral("sendOPMLAsEmail:")); }},
        {QStringLiteral("importXPFF:"),
         [](Self& self, QAction*) { self.performWindowCommand(QStringLiteral("importXPFF:")); }},
        {QStringLiteral("exportXPFF:"),
         [](Self& self, QAction*) { self.performWindowCommand(QStringLiteral("exportXPFF:")); }},
        {QStringLiteral("exportItemXPFF:"),
         [](Self& self, QAction*) { self.performWindowCommand(QStringLiteral("exportItemXPFF:")); }},
        {QStringLiteral("sendXPFFAsEmail:"),
         [](Self& self, QAction*) { self.performWindowCommand(QStringLiteral("sendXPFFAsEmail:")); }},
        {QStringLiteral("sendItemXPFFAsEmail:"),
         [](Self& self, QAction*) { self.performWindowCommand(QStringLiteral("sendItemXPFFAsEmail:")); }},
        {QStringLiteral("importMediaFiles:"),
         [](Self& self, QAction*) { self.performWindowCommand(QStringLiteral("importMediaFiles:")); }},
        {QStringLiteral("performClose:"),
         [](Self& self, QAction*) { self.performWindowCommand(QStringLiteral("performClose:")); }},
        {QStringLiteral("refreshSubscriptions:"),
         [](Self& self, QAction* sender) { self.refreshSubscriptions(sender); }},
        {QStringLiteral("pauseDownloading:"),
         [](Self& self, QAction*) {
             // The handler and the validator below read the same flag, so the text names what the
             // click will do.
             if (self.m_downloads.isCachingSuspended())
                 self.m_downloads.resumeCaching();
             else
                 self.m_downloads.pauseCaching();
         },
         [](Self& self, QAction* item) {
             item->setText(ls(self.m_downloads.isCachingSuspended() ? QStringLiteral("Resume Downloading")
                                                                    : QStringLiteral("Pause Downloading")));
             // Resuming from this item depends on isCaching() still answering true while downloads
             // are suspended.
             return self.m_downloads.isCaching();
         }},
        {QStringLiteral("cancelAllDownloads:"),
         [](Self& self, QAction*) { self.m_downloads.cancelCaching(); }, ifCaching},
        {QStringLiteral("nextChapter:"), [](Self& self, QAction*) { self.m_seek.nextChapter(); },
         [](Self& self, QAction*) {
             // Chapters count from 0. With 5 chapters, chapter 3 has a next one (3 < 4) and
             // chapter 4 does not (4 < 4 fails). The first test rules out an episode without
             // chapters before 1 is taken from the count.
             return self.m_seek.chapterCount() > 0 &&
                    self.m_seek.currentChapter() < self.m_seek.chapterCount() - 1;
         }},
        {QStringLiteral("previousChapter:"), [](Self& self, QAction*) { self.m_seek.previousChapter(); },
         [](Self& self, QAction*) {
             // Chapter 0 is the first, so from there the item is disabled.
             return self.m_seek.chapterCount() > 0 && self.m_seek.currentChapter() > 0;
         }},
        {QStringLiteral("seekForward:"), [](Self& self, QAction*) { self.m_seek.seekForward(); },
         [](Self& self, QAction* item) {
             // The text comes from the seek services at each validation, so the item follows a
             // change there.
             item->setText(ls(self.m_seek.skipForwardInfoText()));
             return self.m_playback.engineReady();
         }},
        {QStringLiteral("seekBack:"), [](Self& self, QAction*) { self.m_seek.seekBackward(); },
         [](Self& self, QAction* item) {
             item->setText(ls(self.m_seek.skipBackwardInfoText()));
             return self.m_playback.engineReady();
         }},
        {QStringLiteral("playPause:"), [](Self& self, QAction*) { self.playPause(); },
         [](Self& self, QAction* item) {
             // The text follows the engine's paused state, while the enabling also accepts a
             // session episode without a ready engine, which playPause() can start.
             item->setText(
                 ls(self.m_playback.enginePaused() ? QStringLiteral("Play") : QStringLiteral("Pause")));
             return self.m_playback.engineReady() || self.m_playback.sessionEpisode();
         }},
        {QStringLiteral("volumeUp:"),
         [](Self& self, QAction*) {
             // Steps of a tenth, held within 0.0 to 1.0: from 0.95 the sum 1.05 becomes 1.0.
             self.m_playback.setVolume(std::clamp(self.m_playback.volume() + 0.1, 0.0, 1.0));
         }},
        {QStringLiteral("volumeDown:"),
         [](Self& self, QAction*) {
             // From 0.05 the difference of -0.05 becomes 0.0, so the volume does not go negative.
             self.m_playback.setVolume(std::clamp(self.m_playback.volume() - 0.1, 0.0, 1.0));
         }},
        {QStringLiteral("playbackSpeed:"),
         [](Self& self, QAction* sender) {
             // The speed is stored in the menu item's data, so a call without a sender has no
             // speed to set and is ignored.
             if (sender)
                 self.m_playback.setSpeedControl(sender->data().toInt());
         },
         [](Self& self, QAction* item) {
             // Compares the same data that the handler passes on, so the mark sits on the item
             // whose value is in effect.
             checkCommandItem(item, item->data().toInt() == self.m_playback.speedControl());
             return true;
         }},
        {QStringLiteral("playNextEpisode:"),
         [](Self& self, QAction*) {
             // The queue is tested again here, since it may have emptied after validation and
             // first() requires a list with entries.
             const QList<CDEpisode*> upNext = self.m_playback.upNext();
             if (!upNext.isEmpty())
                 self.playEpisode(upNext.first(), 0);
         },
         [](Self& self, QAction*) { return !self.m_playback.upNext().isEmpty(); }},
        {QStringLiteral("togglePlayer:"), [](Self& self, QAction*) { self.togglePlayer(); },
         [](Self& self, QAction* item) {
             // The mark shows whether the player window exists; togglePlayer() creates and
             // discards it by the same test.
             checkCommandItem(item, !self.mainWindowInFullScreen() && self.m_playerWindow);
             return playerAvailable(self, item);
         }},
        {QStringLiteral("showPlayer:"), [](Self& self, QAction*) { self.showPlayer(); }},
        {QStringLiteral("switchToMiniPlayer:"), [](Self& self, QAction*) { self.switchToMiniPlayer(); },
         [](Self& self, QAction* item) {
             // Only the mark for full screen is set here. Outside full screen this validator
             // leaves the item's mark as it is.
             if (self.mainWindowInFullScreen())
                 checkCommandItem(item, false);
             return playerAvailable(self, item);
         }},
        {QStringLiteral("togglePlayerAlwaysInFront:"),
         [](Self& self, QAction*) { self.togglePlayerAlwaysInFront(); },
         [](Self& self, QAction* item) {
             // Read from the setting and not from the window, so the mark is right also while no
             // player window exists.
             checkCommandItem(item, ShellSettings::playerAlwaysInFront());
             return playerAvailable(self, item);
         }},
        {QStringLiteral("deactivateViewFilter:"), [](Self& self, QAction*) { self.showFilterSet({}); },
         [](Self& self, QAction* item) { return self.validateFilterSet(item, {}); }},
        {QStringLiteral("unplayedViewFilter:"),
         [](Self& self, QAction*) { self.showFilterSet(QStringLiteral("unplayed")); },
         [](Self& self, QAction* item) { return self.validateFilterSet(item, QStringLiteral("unplayed")); }},
        {QStringLiteral("downloadedViewFilter:"),
         [](Self& self, QAction*) { self.showFilterSet(QStringLiteral("downloaded")); },
         [](Self& self, QAction* item) {
             return self.validateFilterSet(item, QStringLiteral("downloaded"));
         }},
        {QStringLiteral("favedViewFilter:"),
         [](Self& self, QAction*) { self.showFilterSet(QStringLiteral("faved")); },
         [](Self& self, QAction* item) { return self.validateFilterSet(item, QStringLiteral("faved")); }},
        {QStringLiteral("lastPlayedViewFilter:"),
         [](Self& self, QAction*) { self.showFilterSet(QStringLiteral("last_played")); },
         [](Self& self, QAction* item) {
             return self.validateFilterSet(item, QStringLiteral("last_played"));
         }},
        {QStringLiteral("mostRecentViewFilter:"),
         [](Self& self, QAction*) { self.showFilterSet(QStringLiteral("most_recent")); },
         [](Self& self, QAction* item) {
             return self.validateFilterSet(item, QStringLiteral("most_recent"));
         }},
        {QStringLiteral("newPlaylist:"),
         [](Self& self, QAction*) {
             // The playlists are brought up before the list is added, so the new one appears in
             // the pane on show. Without a window controller the list is still added.
             self.showPane(false);
             self.m_lists.addPlaylist();
         }},
        {QStringLiteral("newSmartPlaylist:"),
         [](Self& self, QAction*) {
             self.showPane(false);
             self.m_lists.addSmartPlaylist();
         }},
        {QStringLiteral("newPlaylistFromSelection:"),
         [](Self& self, QAction*) { self.newPlaylistFromSelection(); },
         [](Self& self, QAction*) { return !self.m_lists.selectedEpisodesOfShownList().isEmpty(); }},
        {QStringLiteral("checkForUpdates:"), [](Self& self, QAction*) { self.m_system.checkForUpdates(); },
         [](Self& self, QAction*) { return self.m_system.canCheckForUpdates(); }},
        {QStringLiteral("nop:"), [](Self&, QAction*) {}},
        {QStringLiteral("undo:"),
         [](Self& self, QAction*) { undoOrRedo(true, true, window(self), self.mainWindow()); },
         [](Self& self, QAction*) { return undoOrRedo(true, false, window(self), self.mainWindow()); }},
        {QStringLiteral("redo:"),
         [](Self& self, QAction*) { undoOrRedo(false, true, window(self), self.mainWindow()); },
         [](Self& self, QAction*) { return undoOrRedo(false, false, window(self), self.mainWindow()); }},
        {QStringLiteral("delete:"), [](Self& self, QAction* sender) { self.performDelete(sender); },
         [](Self& self, QAction* item) { return self.validateDelete(item); }},
        {QStringLiteral("terminate:"), [](Self& self, QAction*) { self.m_system.quit(); }, always},
    };
    return table;
}

void BRApplicationCommands::playEpisode(CDEpisode* episode, double position) {
    m_playback.playEpisode(episode, position);
}

void BRApplicationCommands::showDirectory() {
    showDirectoryForFeedURL(QUrl());
}

void BRApplicationCommands::showDirectoryForFeedURL(const QUrl& feedURL) {
    // One directory sheet at a time: further requests are ignored until the callback below clears
    // the flag.
    if (m_directorySheetUp)
        return;
    // The sheet may outlive this object; the guarded pointer turns null then and the callback does
    // nothing.
    QPointer<BRApplicationCommands> self(this);
    // The flag takes the call's result, so a sheet that did not start leaves the way open for
    // another try. The assignment follows the call, so the callback has to come after
    // beginDirectorySheet() has returned; an earlier one would be overwritten.
    m_directorySheetUp = m_windows.beginDirectorySheet(mainWindow(), feedURL, [self] {
        if (self)
            self->m_directorySheetUp = false;
    });
}

void BRApplicationCommands::showCurrentEpisode() {
    if (windowController())
        m_windows.performWindowCommand(QStringLiteral("showCurrentEpisode:"));
}

// Builds and sets up the mini player but neither shows it nor stores its visibility; callers do
// both. m_playerWindow may still be null afterwards, so they test it again.
void BRApplicationCommands::createPlayerWindow() {
    m_playerWindow = m_windows.makePlayerWindow(QStringLiteral("MiniPlayer"));
    if (!m_playerWindow)
        return;
    if (BRWindowController* controller = windowController(); controller && controller->isWindowLoaded())
        m_playerWindow->setVideoCloseButton(controller->videoHideButton());
    m_playerWindow->setAlwaysInFront(ShellSettings::playerAlwaysInFront());
    QPointer<BRApplicationCommands> self(this);
    // Runs when the window has closed, whether by the user or by a close() from here. Ownership is
    // released first and the deletion queued on the application, because deleting the window at
    // once would destroy it while its own close is still running.
    m_playerWindow->setWindowDidCloseBlock([self] {
        if (!self)
            return;
        // The window goes once its close has finished.
        if (BRPlayerWindowHandle* window = self->m_playerWindow.release())
            QMetaObject::invokeMethod(
                qApp, [window] { delete window; }, Qt::QueuedConnection);
        // Quitting leaves the stored visibility alone, so a player that was open stays recorded as
        // open.
        if (!self->m_quitting)
            ShellSettings::setDirectoryPlayerVisible(false);
    });
}

void BRApplicationCommands::togglePlayer() {
    if (m_playerWindow) {
        m_playerWindow->close();
        // If the close callback has already released the window, this does nothing; otherwise it
        // frees the window here. Either way the pointer is null afterwards, which other methods
        // read as "no player".
        m_playerWindow.reset();
        ShellSettings::setDirectoryPlayerVisible(false);
        return;
    }
    createPlayerWindow();
    // When no window could be made, the stored visibility keeps its value.
    if (!m_playerWindow)
        return;
    m_playerWindow->show();
    ShellSettings::setDirectoryPlayerVisible(true);
}

// Unlike togglePlayer(), this can be repeated: an existing window is shown again instead of
// closed.
void BRApplicationCommands::showPlayer() {
    if (!m_playerWindow)
        createPlayerWindow();
    if (!m_playerWindow)
        return;
    m_playerWindow->show();
    ShellSettings::setDirectoryPlayerVisible(true);
}

// A null bookmark just shows the player.
void BRApplicationCommands::showPlayerSelectingBookmark(CDBookmark* bookmark) {
    showPlayer();
    if (m_playerWindow && bookmark)
        m_playerWindow->selectAndShowBookmark(bookmark);
}

void BRApplicationCommands::switchToMiniPlayer() {
    if (BRWindowController* controller = windowController(); controller && controller->isWindowLoaded()) {
        // Must come before togglePlayer(), which reverses what this test sees. With the player
        // open, the main window returns and the player closes; without it, the main window hides
        // and the player opens.
        if (m_playerWindow)
            controller->showWindow();
        else
            controller->window()->hide();
    }
    togglePlayer();
}

void BRApplicationCommands::togglePlayerAlwaysInFront() {
    // The new state is derived from the setting, so the command also works without a player
    // window; createPlayerWindow() applies the value later.
    const bool inFront = !ShellSettings::playerAlwaysInFront();
    if (m_playerWindow)
        m_playerWindow->setAlwaysInFront(inFront);
    // What the menu item's binding writes: the stored value follows the window.
    ShellSettings::setPlayerAlwaysInFront(inFront);
}

void BRApplicationCommands::showMiniPlayerInFullscreenMode(bool show) {
    if (!show) {
        // Hiding when no full-screen player exists does nothing, so callers need not know whether
        // one is up.
        if (m_fullscreenPlayerWindow) {
            m_fullscreenPlayerWindow->close();
            m_fullscreenPlayerWindow.reset();
        }
        return;
    }
    BRWindowController* controller = windowController();
    // A window that already exists is reused; the callback and the modes below are then simply set
    // again.
    if (!m_fullscreenPlayerWindow) {
        m_fullscreenPlayerWindow = m_windows.makePlayerWindow(QStringLiteral("VideoHudPlayer"));
        if (!m_fullscreenPlayerWindow)
            return;
        if (controller && controller->isWindowLoaded())
            m_fullscreenPlayerWindow->setVideoCloseButton(controller->videoHideButton());
    }
    QPointer<BRApplicationCommands> self(this);
    m_fullscreenPlayerWindow->setWindowDidCloseBlock([self] {
        if (!self)
            return;
        // The member is emptied before hideVideo() is called. Should that lead back to
        // showMiniPlayerInFullscreenMode(false), the nested call finds no window and does not
        // close it twice. The deletion is queued for the same reason as in createPlayerWindow().
        if (BRPlayerWindowHandle* window = self->m_fullscreenPlayerWindow.release())
            QMetaObject::invokeMethod(
                qApp, [window] { delete window; }, Qt::QueuedConnection);
        // Closed by the user: the main window stops showing the video too.
        if (!self->m_aboutToExitFullscreen)
            if (BRWindowController* controller = self->windowController())
                controller->hideVideo();
    });
    // Set regardless of the stored preference, which applies to the mini player: this window has
    // to stay above the full-screen main window.
    m_fullscreenPlayerWindow->setAlwaysInFront(true);
    m_fullscreenPlayerWindow->setFullscreenMode(true);
    m_fullscreenPlayerWindow->show();
}

void BRApplicationCommands::windowControllerDidEnterFullscreen() {
    // Read before the window closes, because the close callback and its setting would otherwise
    // overwrite the value to be remembered.
    const bool playerVisible = ShellSettings::directoryPlayerVisible();
    if (m_playerWindow) {
        m_playerWindow->close();
        m_playerWindow.reset();
    }
    // Closing wrote NO; the player comes back when full screen ends.
    ShellSettings::setDirectoryPlayerVisible(playerVisible);
    // The full-screen player is for moving video, so audio alone opens none. The engine is asked
    // about video only once it is ready.
    if (m_playback.engineReady() && m_playback.engineHasMovingVideo())
        showMiniPlayerInFullscreenMode(true);
    ShellSettings::setWindowInFullScreenMode(true);
}

void BRApplicationCommands::windowControllerWillExitFullscreen() {
    // Raised before the player closes, so that its close callback does not take this for the
    // user's doing and hide the video that the main window goes on showing.
    m_aboutToExitFullscreen = true;
    showMiniPlayerInFullscreenMode(false);
    // Uses the visibility kept on entering full screen. Without a session episode the player stays
    // away, matching the validation of its menu items.
    if (ShellSettings::directoryPlayerVisible() && m_playback.sessionEpisode())
        showPlayer();
    // Lowered once the player is gone, so a later close by the user hides the video again. The
    // close callback must therefore run within this method to see the flag.
    m_aboutToExitFullscreen = false;
    ShellSettings::setWindowInFullScreenMode(false);
}

void BRApplicationCommands::windowControllerDidSwitchToVideoMode(bool videoMode) {
    // Video outside full screen needs no extra player, while leaving video mode closes an existing
    // one in either state.
    if (videoMode && mainWindowInFullScreen())
        showMiniPlayerInFullscreenMode(true);
    else if (!videoMode)
        showMiniPlayerInFullscreenMode(false);
}

void BRApplicationCommands::newPlaylistFromSelection() {
    // Read before the playlists are shown: the services answer for the list on show, and switching
    // panes first would change which selection that is.
    const QList<CDEpisode*> episodes = m_lists.selectedEpisodesOfShownList();
    if (episodes.isEmpty())
        return;
    if (BRWindowController* controller = windowController())
        controller->setShowsPlaylists(true);
    CDPlaylist* list = m_lists.addPlaylist();
    // By now the pane has been switched already; without a list nothing is added or saved.
    if (!list)
        return;
    for (CDEpisode* episode : episodes)
        list->addEpisode(episode);
    // The new list keeps its episodes also when the application ends before the next save.
    DatabaseManager::sharedDatabaseManager()->save();
}

void BRApplicationCommands::didRegisterForRemoteNotifications(const QByteArray& token) {
    QPointer<BRApplicationCommands> self(this);
    // The token is stored when the database manager runs the block, not necessarily before this
    // method returns, so the block holds its own copy of the token and a guarded pointer to this
    // object.
    DatabaseManager::sharedDatabaseManager()->enqueueSynchronizationBlock([self, token] {
        if (self)
            self->m_system.setApnToken(token);
    });
    m_apnRegisterSuccess = true;
}

void BRApplicationCommands::didFailToRegisterForRemoteNotifications(const Error& error) {
    qCWarning(lcShell).noquote()
        << QStringLiteral("register for remote notifications failed: %1").arg(error.toString());
    QPointer<BRApplicationCommands> self(this);
    // An empty token replaces the earlier one, going through the same queue as a successful
    // registration so that the two keep their order of enqueueing.
    DatabaseManager::sharedDatabaseManager()->enqueueSynchronizationBlock([self] {
        if (self)
            self->m_system.setApnToken({});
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
    // Calling an empty std::function would throw, so a caller may pass none.
    if (removeDeliveredNotification)
        removeDeliveredNotification();
}

bool BRApplicationCommands::validateForwarded(const QString& action, QAction* item) const {
    BRMainViewController* controller = forwardingTarget(action);
    auto* target = dynamic_cast<CommandTarget*>(controller);
    // The order matters: a non-null target proves that the controller is not null before its view
    // is asked for. A pane whose view is not loaded can't hold the focus.
    if (!target || !controller->isViewLoaded() || !target->respondsToAction(action))
        return false;
    // The commands act on what has the focus: the episodes selected in the list, or for the
    // commands on all its episodes, also the podcast or list selected in the source pane.
    QWidget* focus = QApplication::focusWidget();
    bool focused = isWithin(focus, controller->view());
    // With the focus in the source pane, "markAllAsPlayed:" is still allowed, since it needs just
    // the podcast or list chosen there, while "playSelection:" needs the focus among the episodes.
    if (!focused && wholeListActions().contains(action)) {
        // Any name from sourceActions() would do here: it serves to find the source pane that
        // matches the one being shown.
        BRMainViewController* source = forwardingTarget(sourceActions().first());
        focused = source && source->isViewLoaded() && isWithin(focus, source->view());
    }
    if (!focused)
        return false;
    return target->validateMenuItem(item);
}

bool BRApplicationCommands::validateMenuItem(QAction* item) {
    const QString action = CommandRouter::actionOf(item);
    // Done ahead of the returns below, so the item's visibility is right even while a sheet is
    // attached.
    if (action == QLatin1String("checkForUpdates:"))
        item->setVisible(m_system.canCheckForUpdates());
    // Quitting stays possible under a sheet, which disables the other commands just below.
    if (action == QLatin1String("terminate:"))
        return true;
    if (mainWindowHasSheet() || action.isEmpty())
        return false;
    // The same split as in performAction(), so a command is checked by the object that would run
    // it.
    if (sourceActions().contains(action) || episodeActions().contains(action))
        return validateForwarded(action, item);
    return commands().validate(*this, action, item);
}
