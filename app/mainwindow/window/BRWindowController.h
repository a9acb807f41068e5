#pragma once

#include "BRActivityManager.h"
#include "BRMainSplitView.h"
#include "BRQuickLookPanel.h"
#include "BRSubscriptionsViewController.h"
#include "BRWindowFileCommands.h"
#include "BRWindowFilterState.h"
#include "BRWindowPlaybackSource.h"
#include "BRWindowPorts.h"
#include "MainWindowSettings.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class ArrayController;
class AudioSession;
class BRFeedEpisodesViewController;
class BRFilterBar;
class BRListedEpisodesViewController;
class BRMainViewController;
class BRMainWindow;
class BRShowNotesViewController;
class BRPlaylistsViewController;
class BRSourceListDropTargetView;
class BRWindowContentView;
class BRWindowControllerDelegate;
class BRWindowFrameView;

class BRWindowPlayerViewController;
class BRWindowToolbar;
class BRWindowView;
class BRWindowActivities;
class BRWindowPreview;
class BRWindowSelection;
class BRWindowStoreChanges;
class CDEpisode;
class Url;
class CDFeed;
class CDList;
class ManagedObject;
class PlaybackManager;
class UIManager;
class WindowSharing;
struct Notification;
class QFrame;
class QToolButton;
class QUndoStack;
class QWidget;

// Owns the one main window: the title bar (selector bar, embedded player, toolbar), the
// three-pane split view with its limits and remembered pane frames, the switch between the panes
// and the video area, and the layout changes of full screen. Its other concerns are parts it owns
// (file commands, selection, preview, store changes and undo, activities); it stays their front
// for the menus, the application delegate and the window.
class BRWindowController : public QObject, public BRSplitViewDelegate, public BRQuickLookPanelController {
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

    BRWindowControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(BRWindowControllerDelegate* delegate) { m_delegate = delegate; }
    // The engine that the video area follows; set before the window is loaded.
    void setPlaybackSource(BRWindowPlaybackSource* source) { m_playback = source; }
    // The sharing host as the window sees it: the selection it offers and the share menus (none:
    // no share items).
    void setSharing(std::shared_ptr<WindowSharing> sharing);
    WindowSharing* sharing() const { return m_sharing.get(); }
    // The engine and session that the embedded player shows (the shared ones unless others are
    // set); set before the window is loaded.
    void setPlayerEngine(PlaybackManager* engine, AudioSession* session);

    // The shown source: exactly one of the two once a stored choice was applied.
    bool showsSubscriptions() const { return m_showsSubscriptions; }
    bool showsPlaylists() const { return m_showsPlaylists; }
    void setShowsSubscriptions(bool shows);
    void setShowsPlaylists(bool shows);

    // Filter sets: a predefined set applied by name (none: the "default" set, and no name), or a
    // set applied as it is; the filter state is kept across launches under "FilterSet".
    QString filterSetName() const { return m_filterState.filterSetName(); }
    bool filterButtonHidden() const { return filterSetName().isEmpty(); }
    void setFilterSetName(const QString& name);
    void setFilterSet(const BRViewFilterSet& set);
    void clearFilterSet();
    void saveUserInterfaceState();
    void restoreUserInterfaceState();
    // The predefined sets; the shared interface manager unless another is set before the window loads.
    void setUIManager(UIManager* manager) { m_filterState.setUIManager(manager); }

    // Reveals the episode: the subscriptions, its feed selected, and a tenth of a second later
    // the episode selected, scrolled to and focused. showCurrentEpisode reveals the playing one.
    void showEpisode(CDEpisode* episode);
    void showCurrentEpisode();

    // The show-notes pane stands for an episode (else the window's show-notes button hides).
    bool showNotesWindowButtonHidden() const;

    // File commands (see BRWindowFileCommands).
    BRWindowFileCommands* fileCommands() const { return m_fileCommands; }
    void importOPML() { m_fileCommands->importOPML(); }
    void exportOPML() { m_fileCommands->exportOPML(); }
    void sendOPMLAsEmail() { m_fileCommands->sendOPMLAsEmail(); }
    void importXPFF() { m_fileCommands->importXPFF(); }
    void exportXPFF() { m_fileCommands->exportXPFF(); }
    void exportItemXPFF() { m_fileCommands->exportItemXPFF(); }
    void sendXPFFAsEmail() { m_fileCommands->sendXPFFAsEmail(); }
    void sendItemXPFFAsEmail() { m_fileCommands->sendItemXPFFAsEmail(); }
    void importXPFFFileAtURL(const QString& fileURL, std::function<void()> completion = {}) {
        m_fileCommands->importXPFFFileAtURL(fileURL, std::move(completion));
    }
    // The first Close hides an episode's show notes (clears the shown episode list's selection),
    // the next one closes the window.
    void closeShowNotes();
    void performClose();
    void performCloseWindow();

    using OPMLImportHandler = BRWindowFileCommands::OPMLImportHandler;
    void setOPMLImportHandler(OPMLImportHandler handler) {
        m_fileCommands->setOPMLImportHandler(std::move(handler));
    }
    using FileDialogMode = BRWindowFileCommands::FileDialogMode;
    using FileChooser = BRWindowFileCommands::FileChooser;
    void setFileChooser(FileChooser chooser) { m_fileCommands->setFileChooser(std::move(chooser)); }
    using MailComposer = BRWindowFileCommands::MailComposer;
    void setMailComposer(MailComposer composer) { m_fileCommands->setMailComposer(std::move(composer)); }
    static QString mailAttachmentFolder() { return BRWindowFileCommands::mailAttachmentFolder(); }
    static bool writeFileAtomically(const QString& path, const QByteArray& data) {
        return BRWindowFileCommands::writeFileAtomically(path, data);
    }

    // Store changes and undo (see BRWindowStoreChanges): the main context's undo manager, so that
    // the window's Undo and Redo act on the store.
    QUndoStack* windowWillReturnUndoManager() const;
    void undoManagerDidUndoChangeNotification();

    // The running refresh and sync as activities (see BRWindowActivities).
    BRWindowActivities* activities() const { return m_activities; }
    void setActivityManager(BRActivityManager* manager);
    BRActivityManager* activityManager() const;
    BRActivityPtr refreshActivity() const;
    BRActivityPtr syncingActivity() const;
    void setSyncingActivityDelay(double seconds);
    bool showingVideo() const { return m_showingVideo; }
    bool hidesContentWidgets() const { return m_showingVideo; }
    bool isInitializing() const { return m_initializing; }

    // Re-lays out the title bar: after resizes, toolbar changes and (de)activation.
    void adjustViewLayout();
    void moveWindowButtons();
    void hideVideo();
    void toggleFullScreen();
    // Brings the window back: out of the minimised state, in front, key.
    void showWindow();

    // Window-delegate calls (from the window).
    void windowDidResize();
    void windowDidBecomeKey();
    void windowWillEnterFullScreen();
    void windowDidEnterFullScreen();
    void windowWillExitFullScreen();
    void windowWillClose();
    // Maximising with Alt held shows the separate player and closes this window instead (false:
    // the zoom is refused); otherwise the zoom goes ahead.
    bool windowShouldZoom(bool alternateHeld);
    // The window's minimum for a proposed size.
    QSize windowWillResize(const QSize& proposed);

    // Places the title bar, the content border, the split view and the video area.
    void layoutContent();

    // Split-view delegate.
    void splitViewResizeSubviews(BRMainSplitView* splitView, const QSize& oldSize) override;
    double splitViewConstrainMinCoordinate(BRMainSplitView* splitView, double proposed,
                                           int dividerIndex) override;
    double splitViewConstrainMaxCoordinate(BRMainSplitView* splitView, double proposed,
                                           int dividerIndex) override;
    void splitViewDidResizeSubviews(BRMainSplitView* splitView) override;

    // Outlets and owned parts.
    BRMainSplitView* splitView() const { return m_splitView; }
    BRSourceListDropTargetView* sourceListView() const { return m_sourceListView; }
    QWidget* episodeListView() const;
    QWidget* showNotesView() const;
    QWidget* videoFrameView() const { return m_videoFrameView; }
    QToolButton* videoHideButton() const { return m_videoHideButton; }
    BRWindowView* titleBarView() const { return m_titleBar; }
    QWidget* windowSelectorBar() const { return m_windowSelectorBar; }
    QToolButton* subscriptionsButton() const { return m_subscriptionsButton; }
    QToolButton* playlistsButton() const { return m_playlistsButton; }
    QToolButton* filterButton() const { return m_filterButton; }
    QFrame* windowButtonSeparator() const { return m_windowButtonSeparator; }
    BRWindowFrameView* topBorderView() const { return m_topBorderView; }
    BRWindowContentView* windowContentView() const { return m_contentView; }
    BRWindowToolbar* windowToolbar() const { return m_windowToolbar; }
    BRWindowPlayerViewController* playerViewController() const { return m_playerViewController; }
    BRSubscriptionsViewController* sourcesViewController() const { return m_sourcesViewController; }
    BRFeedEpisodesViewController* episodesViewController() const { return m_episodesViewController; }
    BRListedEpisodesViewController* listedEpisodesViewController() const {
        return m_listedEpisodesViewController;
    }
    BRPlaylistsViewController* playlistsViewController() const { return m_playlistsViewController; }
    BRShowNotesViewController* showNotesViewController() const { return m_showNotesViewController; }
    BRFilterBar* windowFilterbar() const { return m_windowFilterbar; }
    // The lists pane's lists.
    ArrayController* listsArrayController() const;
    double contentBorderThickness() const { return m_contentBorder; }

    // The preview panel, while the controller drives it: the playing episode's artwork, else the
    // selected episodes' (or the selected feeds') pictures; reloaded when the selection or the
    // engine's artwork changes.
    BRQuickLookPanel* previewPanel() const;
    void beginPreviewPanelControl(BRQuickLookPanel* panel) override;
    void endPreviewPanelControl(BRQuickLookPanel* panel) override;
    int numberOfPreviewItems(BRQuickLookPanel* panel) override;
    BRPreviewItemPtr previewItemAtIndex(BRQuickLookPanel* panel, int index) override;
    // The selected episodes of the shown source's episode list (none with no source shown).
    QList<CDEpisode*> _selectedEpisodes() const;
    BRWindowSelection* selection() const { return m_selection; }
    // The subscriptions pane's feeds.
    ArrayController* feedArrayController() const;
    // The engine the embedded player, the show notes and the preview follow.
    PlaybackManager* playbackEngine() const;

    // The free title-bar width that decides between the full and the minimal player.
    double freePlayerWidth() const;

Q_SIGNALS:
    void showsSourceChanged();
    void showingVideoChanged(bool showing);
    void filterSetNameChanged();
    void showNotesWindowButtonHiddenChanged();

private:
    void windowDidLoad();
    void buildWindow();
    void layoutTitleBar(bool fullScreen);
    void layoutSelectorButtons();
    double leftPlayerLimit() const;
    // The filter button's width with the longest of the filter sets' names.
    int widestFilterButtonWidth() const;
    // The filter button's name, cut with an ellipsis where the player leaves too little room.
    void fitFilterButton();
    double rightPlayerLimit() const;
    void updateWindowPlayConfigWithWindowWidth(double width);
    void updateVideoDisplay();
    void showVideo(bool show);
    void showSource(bool subscriptions);
    void updateSourceListView();
    void updateFilterButton();
    void placePane(QWidget* container, BRMainViewController* pane);
    void restoreSplitViewFrames();

    BRWindowFileCommands* m_fileCommands;
    BRWindowSelection* m_selection;
    BRWindowPreview* m_preview;
    BRWindowStoreChanges* m_storeChanges;
    BRWindowActivities* m_activities;

    bool m_initializing = true;
    bool m_showsSubscriptions = false;
    bool m_showsPlaylists = false;
    bool m_movingWindowButtons = false;
    bool m_subscriptionsShownBeforeDrag = false;
    bool m_showingVideo = false;
    bool m_fullScreen = false;
    double m_contentBorder = 10;
    BRFilterBar* m_windowFilterbar = nullptr;
    BRWindowFilterState m_filterState;
    std::unique_ptr<BREpisodeServices> m_standardEpisodeServices; // when the owner handed none
    BRWindowPorts m_ports;

    BRWindowControllerDelegate* m_delegate = nullptr;
    QPointer<BRWindowPlaybackSource> m_playback;
    QPointer<PlaybackManager> m_engine;
    QPointer<AudioSession> m_session;

    BRMainWindow* m_window = nullptr;
    BRWindowContentView* m_contentView = nullptr;
    BRWindowView* m_titleBar = nullptr;
    BRWindowFrameView* m_topBorderView = nullptr;
    BRMainSplitView* m_splitView = nullptr;
    BRSourceListDropTargetView* m_sourceListView = nullptr;
    QWidget* m_videoFrameView = nullptr;
    QToolButton* m_videoHideButton = nullptr;
    QWidget* m_windowSelectorBar = nullptr;
    QToolButton* m_subscriptionsButton = nullptr;
    QToolButton* m_playlistsButton = nullptr;
    QFrame* m_windowButtonSeparator = nullptr;
    QToolButton* m_filterButton = nullptr;

    BRWindowToolbar* m_windowToolbar = nullptr;
    BRWindowPlayerViewController* m_playerViewController = nullptr;
    BRSubscriptionsViewController* m_sourcesViewController = nullptr;
    BRFeedEpisodesViewController* m_episodesViewController = nullptr;
    BRListedEpisodesViewController* m_listedEpisodesViewController = nullptr;
    BRPlaylistsViewController* m_playlistsViewController = nullptr;
    BRShowNotesViewController* m_showNotesViewController = nullptr;
    std::shared_ptr<WindowSharing> m_sharing;
};
