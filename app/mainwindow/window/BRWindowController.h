#pragma once

#include "BRActivityManager.h"
#include "BRSubscriptionsViewController.h"
#include "BRViewFilterSet.h"
#include "BRWindowActivities.h"
#include "BRWindowChrome.h"
#include "BRWindowFileCommands.h"
#include "BRWindowFilterSets.h"
#include "BRWindowPanes.h"
#include "BRWindowPlaybackSource.h"
#include "BRWindowPorts.h"
#include "BRWindowPreview.h"
#include "BRWindowSelection.h"
#include "BRWindowStoreChanges.h"
#include "BRWindowVideo.h"
#include "MainWindowSettings.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class ArrayController;
class AudioSession;
class BRFeedEpisodesViewController;
class BRListedEpisodesViewController;
class BRMainWindow;
class BRPlaylistsViewController;
class BRShowNotesViewController;
class BRWindowControllerDelegate;
class BRWindowPlayerViewController;
class BRWindowToolbar;
class CDEpisode;
class PlaybackManager;
class WindowSharing;
class QToolButton;
class QUndoStack;

// Owns the one main window and its parts, and is their front for the menus, the application
// delegate and the panes: the chrome and layout (BRWindowChrome), the three panes and the shown
// source (BRWindowPanes), the video area (BRWindowVideo), filter sets (BRWindowFilterSets), file
// commands and mail (BRWindowFileCommands), selection (BRWindowSelection), preview
// (BRWindowPreview), store changes and undo (BRWindowStoreChanges) and activities
// (BRWindowActivities).
class BRWindowController : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        bool showsSubscriptions READ showsSubscriptions WRITE setShowsSubscriptions NOTIFY showsSourceChanged)
    Q_PROPERTY(bool showsPlaylists READ showsPlaylists WRITE setShowsPlaylists NOTIFY showsSourceChanged)
    Q_PROPERTY(bool showingVideo READ showingVideo NOTIFY showingVideoChanged)
    Q_PROPERTY(QString filterSetName READ filterSetName WRITE setFilterSetName NOTIFY filterSetNameChanged)
    Q_PROPERTY(bool filterButtonHidden READ filterButtonHidden NOTIFY filterSetNameChanged)
    Q_PROPERTY(bool showNotesWindowButtonHidden READ showNotesWindowButtonHidden NOTIFY
                   showNotesWindowButtonHiddenChanged)
public:
    static QString splitViewRectKey(int index) { return MainWindowSettings::splitViewRectKey(index); }

    // The panes talk through the ports the owner hands over (it keeps them alive); without episode
    // services the window serves its panes from the application's managers.
    explicit BRWindowController(const BRWindowPorts& ports, QObject* parent = nullptr);
    explicit BRWindowController(QObject* parent = nullptr) : BRWindowController(BRWindowPorts(), parent) {}
    ~BRWindowController() override;
    static BRWindowController* windowController(const BRWindowPorts& ports, QObject* parent = nullptr) {
        return new BRWindowController(ports, parent);
    }
    static BRWindowController* windowController(QObject* parent = nullptr) {
        return new BRWindowController(parent);
    }
    const BRWindowPorts& ports() const { return m_ports; }

    // The window, built on first use.
    BRMainWindow* window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    bool isInitializing() const { return m_initializing; }

    void setDelegate(BRWindowControllerDelegate* delegate) { m_delegate = delegate; }
    // The engine that the video area follows; set before the window is loaded.
    void setPlaybackSource(BRWindowPlaybackSource* source);
    // The sharing host as the window sees it: the selection it offers and the share menus (none:
    // no share items).
    void setSharing(std::shared_ptr<WindowSharing> sharing);
    WindowSharing* sharing() const { return m_sharing.get(); }
    // The engine and session that the embedded player shows (the shared ones unless others are
    // set); set before the window is loaded.
    void setPlayerEngine(PlaybackManager* engine, AudioSession* session);
    // The engine the embedded player, the show notes and the preview follow.
    PlaybackManager* playbackEngine() const;

    // The shown source (see BRWindowPanes).
    bool showsSubscriptions() const;
    bool showsPlaylists() const;
    void setShowsSubscriptions(bool shows);
    void setShowsPlaylists(bool shows);

    // Filter sets (see BRWindowFilterSets): a predefined set applied by name (none: the "default"
    // set, and no name); the filter state is kept across launches under "FilterSet".
    QString filterSetName() const;
    BRFilterBar* windowFilterbar() const { return m_filterSets->filterBar(); }
    bool filterButtonHidden() const { return filterSetName().isEmpty(); }
    void setFilterSetName(const QString& name);
    void clearFilterSet();
    void saveUserInterfaceState();
    void restoreUserInterfaceState();

    // Reveals the episode: the subscriptions, its feed selected, and a tenth of a second later
    // the episode selected, scrolled to and focused. showCurrentEpisode reveals the playing one.
    void showEpisode(CDEpisode* episode);
    void showCurrentEpisode();

    // The show-notes pane stands for an episode (else the window's show-notes button hides).
    bool showNotesWindowButtonHidden() const;
    // The first Close hides an episode's show notes (clears the shown episode list's selection),
    // the next one closes the window.
    void performClose();

    // The main context's undo manager, so that the window's Undo and Redo act on the store.
    QUndoStack* windowWillReturnUndoManager() const;

    // The video area (see BRWindowVideo).
    bool showingVideo() const;
    void hideVideo();
    QToolButton* videoHideButton() const;

    // Re-lays out the title bar: after resizes, toolbar changes and (de)activation.
    void adjustViewLayout();
    void toggleFullScreen();
    // Brings the window back: out of the minimised state, in front, key.
    void showWindow();

    // The parts.
    BRWindowChrome* chrome() const { return m_chrome; }
    BRWindowPanes* panes() const { return m_panes; }
    BRWindowVideo* video() const { return m_video; }
    BRWindowFilterSets* filterSets() const { return m_filterSets; }
    BRWindowFileCommands* fileCommands() const { return m_fileCommands; }
    BRWindowSelection* selection() const { return m_selection; }
    BRWindowPreview* preview() const { return m_preview; }
    BRWindowStoreChanges* storeChanges() const { return m_storeChanges; }
    BRWindowActivities* activities() const { return m_activities; }

    // The title bar's controls and the panes.
    BRWindowToolbar* windowToolbar() const { return m_windowToolbar; }
    BRWindowPlayerViewController* playerViewController() const { return m_playerViewController; }
    BRSubscriptionsViewController* sourcesViewController() const;
    BRFeedEpisodesViewController* episodesViewController() const;
    BRListedEpisodesViewController* listedEpisodesViewController() const;
    BRPlaylistsViewController* playlistsViewController() const;
    BRShowNotesViewController* showNotesViewController() const;
    // The subscriptions pane's feeds and the lists pane's lists.
    ArrayController* feedArrayController() const;
    ArrayController* listsArrayController() const;

Q_SIGNALS:
    void showsSourceChanged();
    void showingVideoChanged(bool showing);
    void filterSetNameChanged();
    void showNotesWindowButtonHiddenChanged();

private:
    void windowDidLoad();
    void closeShowNotes();

    // The services the panes talk through; the window's own episode services when the owner
    // handed none.
    std::unique_ptr<BREpisodeServices> m_standardEpisodeServices;
    BRWindowPorts m_ports;
    BRWindowChrome* m_chrome;
    BRWindowPanes* m_panes;
    BRWindowVideo* m_video;
    BRWindowFilterSets* m_filterSets;
    BRWindowFileCommands* m_fileCommands;
    BRWindowSelection* m_selection;
    BRWindowPreview* m_preview;
    BRWindowStoreChanges* m_storeChanges;
    BRWindowActivities* m_activities;

    bool m_initializing = true;

    BRWindowControllerDelegate* m_delegate = nullptr;
    QPointer<PlaybackManager> m_engine;
    QPointer<AudioSession> m_session;
    BRMainWindow* m_window = nullptr;
    BRWindowToolbar* m_windowToolbar = nullptr;
    BRWindowPlayerViewController* m_playerViewController = nullptr;
    std::shared_ptr<WindowSharing> m_sharing;
};
