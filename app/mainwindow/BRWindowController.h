#pragma once

#include "BRMainSplitView.h"
#include "BRSubscriptionsViewController.h"
#include "BRWindowPlaybackSource.h"

#include <QObject>
#include <QPointer>

class AudioSession;
class BRMainViewController;
class BRMainWindow;
class BRPlaceholderPaneController;
class BRSourceListDropTargetView;
class BRWindowContentView;
class BRWindowControllerDelegate;
class BRWindowFrameView;

class BRWindowPlayerViewController;
class BRWindowToolbar;
class BRWindowView;
class PlaybackManager;
class QFrame;
class QToolButton;
class QWidget;

// Owns the one main window: the title bar (selector bar, embedded player, toolbar), the
// three-pane split view with its limits and remembered pane frames, the switch between the panes
// and the video area, and the layout changes of full screen.
class BRWindowController : public QObject, public BRSplitViewDelegate {
    Q_OBJECT
    Q_PROPERTY(bool showsSubscriptions READ showsSubscriptions WRITE setShowsSubscriptions NOTIFY showsSourceChanged)
    Q_PROPERTY(bool showsPlaylists READ showsPlaylists WRITE setShowsPlaylists NOTIFY showsSourceChanged)
    Q_PROPERTY(bool showingVideo READ showingVideo NOTIFY showingVideoChanged)
public:
    static QString splitViewRectKey(int index) { return QStringLiteral("MainSplitViewRect%1").arg(index + 1); }

    explicit BRWindowController(QObject* parent = nullptr);
    ~BRWindowController() override;
    static BRWindowController* windowController(QObject* parent = nullptr) { return new BRWindowController(parent); }

    // The window, built on first use.
    BRMainWindow* window();
    bool isWindowLoaded() const { return m_window != nullptr; }

    BRWindowControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(BRWindowControllerDelegate* delegate) { m_delegate = delegate; }
    // The engine that the video area follows; set before the window is loaded.
    void setPlaybackSource(BRWindowPlaybackSource* source) { m_playback = source; }
    // The engine and session that the embedded player shows (the shared ones unless others are
    // set); set before the window is loaded.
    void setPlayerEngine(PlaybackManager* engine, AudioSession* session);

    // The shown source: exactly one of the two once a stored choice was applied.
    bool showsSubscriptions() const { return m_showsSubscriptions; }
    bool showsPlaylists() const { return m_showsPlaylists; }
    void setShowsSubscriptions(bool shows);
    void setShowsPlaylists(bool shows);

    QString filterSetName() const { return m_filterSetName; }
    bool filterButtonHidden() const { return m_filterSetName.isEmpty(); }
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
    // The window's minimum for a proposed size.
    QSize windowWillResize(const QSize& proposed);

    // Places the title bar, the content border, the split view and the video area.
    void layoutContent();

    // Split-view delegate.
    void splitViewResizeSubviews(BRMainSplitView* splitView, const QSize& oldSize) override;
    double splitViewConstrainMinCoordinate(BRMainSplitView* splitView, double proposed, int dividerIndex) override;
    double splitViewConstrainMaxCoordinate(BRMainSplitView* splitView, double proposed, int dividerIndex) override;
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
    BRPlaceholderPaneController* episodesViewController() const { return m_episodesViewController; }
    BRPlaceholderPaneController* listedEpisodesViewController() const { return m_listedEpisodesViewController; }
    BRPlaceholderPaneController* playlistsViewController() const { return m_playlistsViewController; }
    BRPlaceholderPaneController* showNotesViewController() const { return m_showNotesViewController; }
    double contentBorderThickness() const { return m_contentBorder; }

    // The free title-bar width that decides between the full and the minimal player.
    double freePlayerWidth() const;

Q_SIGNALS:
    void showsSourceChanged();
    void showingVideoChanged(bool showing);

private:
    void windowDidLoad();
    void buildWindow();
    void layoutTitleBar(bool fullScreen);
    void layoutSelectorButtons();
    double leftPlayerLimit() const;
    double rightPlayerLimit() const;
    void updateWindowPlayConfigWithWindowWidth(double width);
    void updateVideoDisplay();
    void showVideo(bool show);
    void updateSourceListView();
    void placePane(QWidget* container, BRMainViewController* pane);
    void restoreSplitViewFrames();

    bool m_initializing = true;
    bool m_showsSubscriptions = false;
    bool m_showsPlaylists = false;
    bool m_movingWindowButtons = false;
    bool m_subscriptionsShownBeforeDrag = false;
    bool m_showingVideo = false;
    bool m_fullScreen = false;
    double m_contentBorder = 10;
    QString m_filterSetName;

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
    BRPlaceholderPaneController* m_episodesViewController = nullptr;
    BRPlaceholderPaneController* m_listedEpisodesViewController = nullptr;
    BRPlaceholderPaneController* m_playlistsViewController = nullptr;
    BRPlaceholderPaneController* m_showNotesViewController = nullptr;
};
