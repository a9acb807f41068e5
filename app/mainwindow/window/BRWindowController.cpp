/*
 * Builds the parts of the main window at once but the window itself on first use, and wires the
 * parts' signals to each other, to its own signals and to the delegate. The constructor makes the
 * parts, so setters such as setSharing() work before there is a window. The first call of window()
 * runs windowDidLoad(), which builds the views, restores the saved state and ends the initializing
 * phase. After that most calls are passed on to the part concerned.
 */
#include "BRWindowController.h"

#include "AudioSession.h"
#include "BRMainWindow.h"
#include "BRPlaylistsViewController.h"
#include "BRShowNotesViewController.h"
#include "BRStandardEpisodeServices.h"
#include "BRSubscriptionsViewController.h"
#include "BRWindowActivities.h"
#include "BRWindowChrome.h"
#include "BRWindowContentView.h"
#include "BRWindowControllerDelegate.h"
#include "BRWindowFileCommands.h"
#include "BRWindowFilterSets.h"
#include "BRWindowPanes.h"
#include "BRWindowPlayerViewController.h"
#include "BRWindowPreview.h"
#include "BRWindowSelection.h"
#include "BRWindowStoreChanges.h"
#include "BRWindowToolbar.h"
#include "BRWindowVideo.h"

#include "BRFeedEpisodesViewController.h"
#include "BRListedEpisodesViewController.h"
#include "PlaybackManager.h"
#include "WindowSharing.h"

#include <QTableView>

BRWindowController::BRWindowController(const BRWindowPorts& ports, QObject* parent)
    : QObject(parent), m_ports(ports), m_chrome(nullptr), m_panes(nullptr), m_video(nullptr),
      m_filterSets(new BRWindowFilterSets(this)), m_fileCommands(nullptr), m_selection(nullptr),
      m_preview(nullptr), m_storeChanges(nullptr), m_activities(nullptr) {
    m_initializing = true;
    // The gap in the ports is filled before the toolbar and the panes receive them. The services
    // made here belong to a member, which goes only after the destructor's body has deleted the
    // panes, so the panes' pointer to them stays valid.
    if (!m_ports.episodes) {
        m_standardEpisodeServices = std::make_unique<BRStandardEpisodeServices>();
        m_ports.episodes = m_standardEpisodeServices.get();
    }
    m_windowToolbar = new BRWindowToolbar(m_ports.episodes, this);
    m_panes = new BRWindowPanes(m_ports, this);
    connect(m_panes, &BRWindowPanes::showsSourceChanged, this, &BRWindowController::showsSourceChanged);
    connect(showNotesViewController(), &BRShowNotesViewController::representedObjectChanged, this,
            &BRWindowController::showNotesWindowButtonHiddenChanged);
    m_chrome = new BRWindowChrome(this);
    // The delegate is looked up when the signal arrives, not when it is connected, so it can be
    // set, changed or left null after construction.
    connect(m_chrome, &BRWindowChrome::didEnterFullScreen, this, [this] {
        if (m_delegate)
            m_delegate->windowControllerDidEnterFullscreen(this);
    });
    connect(m_chrome, &BRWindowChrome::willExitFullScreen, this, [this] {
        if (m_delegate)
            m_delegate->windowControllerWillExitFullscreen(this);
    });
    connect(m_chrome, &BRWindowChrome::separatePlayerRequested, this, [this] {
        if (m_delegate)
            m_delegate->showPlayer();
    });
    m_video = new BRWindowVideo(this);
    // This controller's own signal goes out first, so its listeners have heard of the change
    // before the delegate is told.
    connect(m_video, &BRWindowVideo::showingChanged, this, [this](bool showing) {
        Q_EMIT showingVideoChanged(showing);
        if (m_delegate)
            m_delegate->windowControllerDidSwitchToVideoMode(this, showing);
    });
    connect(m_video, &BRWindowVideo::windowWanted, this, &BRWindowController::showWindow);
    // The chrome's button is updated before the signal is passed on, so listeners find it already
    // showing the new name.
    connect(m_filterSets, &BRWindowFilterSets::filterSetNameChanged, this, [this] {
        m_chrome->updateFilterButton(filterSetName());
        Q_EMIT filterSetNameChanged();
    });
    connect(m_chrome, &BRWindowChrome::filterButtonClicked, this, &BRWindowController::clearFilterSet);
    // The check is set from the source actually shown, whatever the click did to the button.
    // Otherwise a click on the button of the source already shown could leave it unchecked.
    connect(m_chrome, &BRWindowChrome::subscriptionsButtonClicked, this, [this] {
        setShowsSubscriptions(true);
        m_chrome->subscriptionsButton()->setChecked(showsSubscriptions());
    });
    connect(m_chrome, &BRWindowChrome::playlistsButtonClicked, this, [this] {
        setShowsPlaylists(true);
        m_chrome->playlistsButton()->setChecked(showsPlaylists());
    });

    m_fileCommands = new BRWindowFileCommands(this);
    m_selection = new BRWindowSelection(this);
    m_preview = new BRWindowPreview(this);
    connect(m_selection, &BRWindowSelection::selectionApplied, m_preview, &BRWindowPreview::reload);
    m_storeChanges = new BRWindowStoreChanges(this);
    // A new feed shows all episodes again.
    connect(m_storeChanges, &BRWindowStoreChanges::feedInserted, this,
            [this] { setFilterSetName(QString()); });
    m_activities = new BRWindowActivities(this);
    connect(m_panes, &BRWindowPanes::sourcePanesPlaced, this, [this] {
        m_chrome->updateSelectorButtons(showsSubscriptions(), showsPlaylists());
        m_selection->updateInterfaceAfterSelectionChanged(false);
    });
}

// Deletes the parts by hand although they are children of this object: QObject's destructor would
// reach them only after this class's members, the episode services among them, are gone. A deleted
// child leaves its parent's list, so none is deleted twice.
BRWindowController::~BRWindowController() {
    // Pane views live in the window while shown; the window goes first so that each controller
    // then deletes only the views that were out of the window.
    if (m_window) {
        m_panes->removePaneViews();
        delete m_window;
    }
    // The parts stop listening here, as the controller itself does, before the panes they listen
    // to go.
    delete m_activities;
    delete m_storeChanges;
    delete m_preview;
    delete m_selection;
    delete m_fileCommands;
    delete m_video;
    delete m_filterSets;
    delete m_chrome;
    delete m_panes;
}

void BRWindowController::setPlaybackSource(BRWindowPlaybackSource* source) {
    m_video->setPlaybackSource(source);
}

void BRWindowController::setSharing(std::shared_ptr<WindowSharing> sharing) {
    // The parameter is empty after the move, so the next line passes on the member.
    m_sharing = std::move(sharing);
    showNotesViewController()->setSharing(m_sharing);
}

// Only stores the two. The player gets them once, in windowDidLoad(); a later call changes what
// playbackEngine() returns but not the player or the connections already made.
void BRWindowController::setPlayerEngine(PlaybackManager* engine, AudioSession* session) {
    m_engine = engine;
    m_session = session;
}

// The stored pointer is a QPointer, which turns null when its engine is deleted, so the shared
// manager then takes over, as it does when no engine was set.
PlaybackManager* BRWindowController::playbackEngine() const {
    return m_engine ? m_engine.data() : PlaybackManager::playbackManager();
}

// Never null to the caller, but any call may build the whole window. Code that must not do that
// asks isWindowLoaded() first.
BRMainWindow* BRWindowController::window() {
    if (!m_window)
        windowDidLoad();
    return m_window;
}

void BRWindowController::windowDidLoad() {
    // Assigned before anything else is built, so that a call of window() during the rest of the
    // loading returns this window instead of starting a second load.
    m_window = new BRMainWindow(m_chrome);
    // The order is fixed: the chrome makes the content view that the panes and the video area are
    // built into, and the video area also needs the panes' split view.
    m_chrome->build(m_window, m_windowToolbar);
    m_panes->build(m_chrome->contentView());
    m_video->build(m_chrome->contentView(), m_panes->splitView());
    // Wide enough for the full player beside the downloads button, which shows while downloads run.
    m_window->resize(1160, 700);

    // The selector bar's titles are translated where they are made (tr).
    setShowsSubscriptions(MainWindowSettings::subscriptionsSelected());
    setShowsPlaylists(MainWindowSettings::playlistsSelected());

    // Made only now, so an engine or session set at any time before the first use of the window
    // still reaches the player.
    m_playerViewController =
        BRWindowPlayerViewController::viewController(m_engine, m_session, m_ports.artwork, this);
    m_chrome->placePlayer(m_playerViewController, m_panes->splitView(), m_video);

    // The panes' controllers exist from here on, shown or not.
    sourcesViewController()->view();
    playlistsViewController()->view();
    m_filterSets->followLists(feedArrayController(),
                              {episodesViewController()->episodesArrayController(),
                               listedEpisodesViewController()->episodesArrayController()});
    connect(m_playerViewController, &BRWindowPlayerViewController::showCurrentEpisodeRequested, this,
            &BRWindowController::showCurrentEpisode);
    showNotesViewController()->setPlaybackManager(playbackEngine());
    // The preview panel follows the playing episode's artwork and this window's selection.
    if (PlaybackManager* engine = playbackEngine()) {
        connect(engine, &PlaybackManager::currentArtworkChanged, m_preview, &BRWindowPreview::reload);
        connect(engine, &PlaybackManager::readyChanged, m_preview, &BRWindowPreview::reload);
    }
    BRQuickLookPanel::setPanelController(m_preview);

    // The panes are placed first, then the selection is restored, and the observers are installed
    // last, so they see only the changes that follow the restoring.
    m_panes->placePanes();
    m_selection->restoreSelection();
    if (showsSubscriptions())
        sourcesViewController()->tableView()->setFocus();
    m_selection->installSelectionObservers();

    connect(m_windowToolbar, &BRWindowToolbar::downloadButtonHiddenChanged, this,
            [this] { adjustViewLayout(); });
    m_filterSets->bindSearchField(m_windowToolbar->searchField());

    restoreUserInterfaceState();
    m_panes->restoreSplitViewFrames();
    // Switched on after the stored frames are back in place, so that the loading steps before it
    // come ahead of any remembering.
    m_panes->setRemembersFrames(true);
    // The flag has been true since construction, not just since loading began, so isInitializing()
    // also answers true while no window has been asked for.
    m_initializing = false;
}

void BRWindowController::adjustViewLayout() {
    m_chrome->adjustViewLayout();
}

void BRWindowController::toggleFullScreen() {
    BRMainWindow* w = window();
    if (w->isFullScreen())
        w->showNormal();
    else
        w->showFullScreen();
}

void BRWindowController::showWindow() {
    BRMainWindow* w = window();
    // Clears the minimized flag alone, so a window that was maximized or in full screen comes back
    // that way; showNormal() would drop those states too.
    if (w->isMinimized())
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    // raise() only changes the stacking order; activateWindow() is what asks for the keyboard
    // focus.
    w->raise();
    w->activateWindow();
}

bool BRWindowController::showingVideo() const {
    return m_video->isShowing();
}

void BRWindowController::hideVideo() {
    m_video->hide();
}

QToolButton* BRWindowController::videoHideButton() const {
    return m_video->hideButton();
}

// Empties the selection of the list belonging to the shown source, and does not touch the
// show-notes pane directly. With neither source shown there is no list and nothing happens.
void BRWindowController::closeShowNotes() {
    ArrayController* episodes = nullptr;
    if (showsSubscriptions())
        episodes = episodesViewController()->episodesArrayController();
    else if (showsPlaylists())
        episodes = listedEpisodesViewController()->episodesArrayController();
    if (episodes)
        episodes->setSelectedObjects({});
}

// The loaded check keeps window() from building a window merely to close it. With an episode in
// the show notes the call stops at clearing the selection, so closing takes another call.
void BRWindowController::performClose() {
    if (!showNotesWindowButtonHidden())
        closeShowNotes();
    else if (isWindowLoaded())
        window()->close();
}
