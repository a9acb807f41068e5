#include "BRWindowController.h"

#include "AudioSession.h"
#include "BRFeedEpisodesViewController.h"
#include "BRFilterBar.h"
#include "BRListedEpisodesViewController.h"
#include "BRMainWindow.h"
#include "BRPlayerContentViewController.h"
#include "BRPlaylistsTableView.h"
#include "BRPlaylistsViewController.h"
#include "BRShowNotesViewController.h"
#include "BRSourceListDropTargetView.h"
#include "BRStandardEpisodeServices.h"
#include "BRSubscriptionsViewController.h"
#include "BRWindowActivities.h"
#include "BRWindowContentView.h"
#include "BRWindowControllerDelegate.h"
#include "BRWindowFileCommands.h"
#include "BRWindowFrameView.h"
#include "BRWindowLayout.h"
#include "BRWindowPlaybackSource.h"
#include "BRWindowPlayerView.h"
#include "BRWindowPlayerViewController.h"
#include "BRWindowPreview.h"
#include "BRWindowSelection.h"
#include "BRWindowStoreChanges.h"
#include "BRWindowToolbar.h"
#include "BRWindowView.h"

#include "ArrayController.h"
#include "DatabaseManager.h"
#include "HVPerform.h"
#include "MainThread.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "PlaybackManager.h"
#include "UIManager.h"
#include "UserDefaults.h"
#include "WindowSharing.h"

#include <QFrame>
#include <QIcon>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {
constexpr int kSearchDelayMilliseconds = 400;
constexpr double kTitleBarHeight = BRWindowLayout::kTitleBarHeight;

void fillContainer(QWidget* container, QWidget* child) {
    auto* layout = static_cast<QVBoxLayout*>(container->layout());
    if (!layout) {
        layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(child);
    child->show();
}

void removeFromContainer(QWidget* view) {
    if (view && view->parentWidget()) {
        view->hide();
        view->setParent(nullptr);
    }
}

QToolButton* selectorButton(const QString& name, const QString& title, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(title);
    button->setCheckable(true);
    button->setAutoRaise(true);
    return button;
}
} // namespace

BRWindowController::BRWindowController(const BRWindowPorts& ports, QObject* parent)
    : QObject(parent), m_windowFilterbar(new BRFilterBar(this)), m_filterState(m_windowFilterbar, nullptr),
      m_ports(ports) {
    m_initializing = true;
    if (!m_ports.episodes) {
        m_standardEpisodeServices = std::make_unique<BRStandardEpisodeServices>();
        m_ports.episodes = m_standardEpisodeServices.get();
    }
    if (!BRFilterBar::mainFilterBar())
        BRFilterBar::setMainFilterBar(m_windowFilterbar);
    m_windowToolbar = new BRWindowToolbar(m_ports.episodes, this);
    m_sourcesViewController = new BRSubscriptionsViewController(m_ports, this);
    m_episodesViewController = new BRFeedEpisodesViewController(m_ports, this);
    m_listedEpisodesViewController = new BRListedEpisodesViewController(m_ports, this);
    m_playlistsViewController = new BRPlaylistsViewController(this);
    m_showNotesViewController = new BRShowNotesViewController(m_ports, this);
    connect(m_showNotesViewController, &BRShowNotesViewController::representedObjectChanged, this,
            &BRWindowController::showNotesWindowButtonHiddenChanged);

    m_fileCommands = new BRWindowFileCommands(this);
    m_selection = new BRWindowSelection(this);
    m_preview = new BRWindowPreview(this);
    connect(m_selection, &BRWindowSelection::selectionApplied, m_preview, &BRWindowPreview::reload);
    m_storeChanges = new BRWindowStoreChanges(this);
    // A new feed shows all episodes again.
    connect(m_storeChanges, &BRWindowStoreChanges::feedInserted, this,
            [this] { setFilterSetName(QString()); });
    m_activities = new BRWindowActivities(this);
}

BRWindowController::~BRWindowController() {
    if (BRQuickLookPanel::panelController() == this)
        BRQuickLookPanel::setPanelController(nullptr);
    if (BRFilterBar::mainFilterBar() == m_windowFilterbar)
        BRFilterBar::setMainFilterBar(nullptr);
    if (m_videoFrameView && !m_videoFrameView->parentWidget())
        delete m_videoFrameView;
    // Pane views live in the window while shown; the window goes first so that each controller
    // then deletes only the views that were out of the window.
    if (m_window) {
        for (BRMainViewController* pane : std::initializer_list<BRMainViewController*>{
                 m_sourcesViewController, m_episodesViewController, m_listedEpisodesViewController,
                 m_playlistsViewController, m_showNotesViewController})
            removeFromContainer(pane->isViewLoaded() ? pane->view() : nullptr);
        delete m_window;
    }
    // The parts stop listening here, as the controller itself does, before the panes they listen
    // to go with the controller's other children.
    delete m_activities;
    delete m_storeChanges;
    delete m_preview;
    delete m_selection;
    delete m_fileCommands;
}

void BRWindowController::setSharing(std::shared_ptr<WindowSharing> sharing) {
    m_sharing = std::move(sharing);
    if (m_showNotesViewController)
        m_showNotesViewController->setSharing(m_sharing);
}

void BRWindowController::setPlayerEngine(PlaybackManager* engine, AudioSession* session) {
    m_engine = engine;
    m_session = session;
}

BRMainWindow* BRWindowController::window() {
    if (!m_window)
        windowDidLoad();
    return m_window;
}

QWidget* BRWindowController::episodeListView() const {
    return m_splitView ? m_splitView->subview(1) : nullptr;
}

QWidget* BRWindowController::showNotesView() const {
    return m_splitView ? m_splitView->subview(2) : nullptr;
}

void BRWindowController::buildWindow() {
    // What the window's interface file holds: the window, its content and the chrome.
    m_window = new BRMainWindow(this);
    m_window->setWindowTitle(QStringLiteral("Brimlet"));
    m_window->setWindowIcon(QIcon(QStringLiteral(":/images/Brimlet.png")));
    m_contentView = new BRWindowContentView;
    m_window->setCentralWidget(m_contentView);

    m_titleBar = new BRWindowView(m_contentView);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    m_topBorderView = new BRWindowFrameView(m_contentView);
    m_topBorderView->setObjectName(QStringLiteral("topBorderView"));

    m_windowSelectorBar = new QWidget(m_titleBar);
    m_windowSelectorBar->setObjectName(QStringLiteral("windowSelectorBar"));
    m_subscriptionsButton =
        selectorButton(QStringLiteral("subscriptionsButton"), tr("Subscriptions"), m_windowSelectorBar);
    m_playlistsButton = selectorButton(QStringLiteral("playlistsButton"), tr("Lists"), m_windowSelectorBar);
    m_windowButtonSeparator = new QFrame(m_windowSelectorBar);
    m_windowButtonSeparator->setObjectName(QStringLiteral("windowButtonSeparator"));
    m_windowButtonSeparator->setFrameShape(QFrame::VLine);
    m_windowButtonSeparator->setFrameShadow(QFrame::Sunken);
    m_windowButtonSeparator->setGeometry(0, 8, 2, 19);
    m_filterButton = selectorButton(QStringLiteral("filterButton"), QString(), m_windowSelectorBar);
    m_filterButton->setVisible(!filterButtonHidden());
    connect(m_filterButton, &QToolButton::clicked, this, [this] { clearFilterSet(); });
    connect(m_subscriptionsButton, &QToolButton::clicked, this, [this] {
        setShowsSubscriptions(true);
        m_subscriptionsButton->setChecked(m_showsSubscriptions);
    });
    connect(m_playlistsButton, &QToolButton::clicked, this, [this] {
        setShowsPlaylists(true);
        m_playlistsButton->setChecked(m_showsPlaylists);
    });

    m_splitView = new BRMainSplitView(m_contentView);
    m_splitView->setObjectName(QStringLiteral("splitView"));
    m_sourceListView = new BRSourceListDropTargetView;
    m_sourceListView->setObjectName(QStringLiteral("sourceListView"));
    fillContainer(m_splitView->subview(0), m_sourceListView);
    // The interface's first sizes, used until the user has resized the panes.
    m_splitView->resize(1100, 600);
    m_splitView->setFrames({QRectF(0, 0, 240, 600), QRectF(240, 0, 380, 600), QRectF(620, 0, 480, 600)});
    m_splitView->setDelegate(this);

    m_videoFrameView = new QWidget;
    m_videoFrameView->setObjectName(QStringLiteral("videoFrameView"));
    m_videoFrameView->setStyleSheet(QStringLiteral("#videoFrameView { background: black; }"));
    m_videoHideButton = new QToolButton(m_videoFrameView);
    m_videoHideButton->setObjectName(QStringLiteral("videoHideButton"));
    m_videoHideButton->setText(QStringLiteral("\u2715"));
    m_videoHideButton->setToolTip(tr("Hide Video"));
    m_videoHideButton->setGeometry(8, 8, 24, 24);
    connect(m_videoHideButton, &QToolButton::clicked, this, [this] { hideVideo(); });

    m_window->resize(1100, 700);
}

void BRWindowController::windowDidLoad() {
    buildWindow();
    // The selector bar's titles are translated where they are made (tr).
    setShowsSubscriptions(MainWindowSettings::subscriptionsSelected());
    setShowsPlaylists(MainWindowSettings::playlistsSelected());
    m_contentBorder = BRWindowLayout::kContentBorder;

    layoutTitleBar(false);
    m_playerViewController =
        BRWindowPlayerViewController::viewController(m_engine, m_session, m_ports.artwork, this);
    QWidget* player = m_playerViewController->view();
    player->setParent(m_titleBar);
    // Its bottom edge on the title bar's; a player taller than the bar keeps its top in the window.
    player->move(int(std::floor(m_titleBar->width() * 0.5 - std::floor(0.5f * float(player->width())))),
                 std::max(0, int(kTitleBarHeight) - player->height()));
    player->show();

    m_contentView->setController(this);
    layoutContent();
    adjustViewLayout();

    // The panes' controllers exist from here on, shown or not.
    m_sourcesViewController->view();
    m_playlistsViewController->view();
    m_filterState.setFeedArrayController(feedArrayController());
    m_filterState.setEpisodeArrayControllers({m_episodesViewController->episodesArrayController(),
                                              m_listedEpisodesViewController->episodesArrayController()});
    if (!m_filterState.uiManager())
        m_filterState.setUIManager(UIManager::sharedManager());
    m_playerViewController->setShowCurrentEpisodeHandler([this] { showCurrentEpisode(); });
    m_showNotesViewController->setPlaybackManager(playbackEngine());
    // The preview panel follows the playing episode's artwork and this window's selection.
    if (PlaybackManager* engine = playbackEngine()) {
        connect(engine, &PlaybackManager::currentArtworkChanged, m_preview, &BRWindowPreview::reload);
        connect(engine, &PlaybackManager::readyChanged, m_preview, &BRWindowPreview::reload);
    }
    BRQuickLookPanel::setPanelController(this);

    updateSourceListView();
    placePane(m_showNotesViewController ? showNotesView() : nullptr, m_showNotesViewController);
    m_selection->restoreSelection();
    if (m_showsSubscriptions)
        m_sourcesViewController->tableView()->setFocus();
    m_selection->installSelectionObservers();

    connect(m_windowToolbar, &BRWindowToolbar::downloadButtonHiddenChanged, this,
            [this] { adjustViewLayout(); });
    // The search field's text is the filter bar's search query, both ways: typing narrows the
    // lists, and a filter set applied or restored shows its query in the field.
    // Like a desktop search field, the search starts once typing pauses (a cleared field at
    // once), so a large library is not searched again for every letter.
    QLineEdit* searchField = m_windowToolbar->searchField();
    searchField->setText(m_windowFilterbar->searchQuery());
    auto* searchDelay = new QTimer(this);
    searchDelay->setSingleShot(true);
    searchDelay->setInterval(kSearchDelayMilliseconds);
    connect(searchDelay, &QTimer::timeout, this,
            [this, searchField] { m_windowFilterbar->setSearchQuery(searchField->text()); });
    connect(searchField, &QLineEdit::textEdited, this, [this, searchDelay](const QString& text) {
        if (text.isEmpty()) {
            searchDelay->stop();
            m_windowFilterbar->setSearchQuery(text);
        } else {
            searchDelay->start();
        }
    });
    connect(searchField, &QLineEdit::returnPressed, this, [this, searchField, searchDelay] {
        searchDelay->stop();
        m_windowFilterbar->setSearchQuery(searchField->text());
    });
    NotificationCenter::defaultCenter().addObserver(
        this, BRFilterBar::DidChangeFilterNotification, [this, searchField](const Notification& n) {
            if (n.object == m_windowFilterbar && searchField->text() != m_windowFilterbar->searchQuery())
                searchField->setText(m_windowFilterbar->searchQuery());
        });
    m_sourceListView->setDraggingEnteredBlock([this] {
        m_subscriptionsShownBeforeDrag = m_showsSubscriptions;
        if (m_showsSubscriptions) {
            removeFromContainer(m_sourcesViewController->view());
            placePane(m_sourceListView, m_playlistsViewController);
        }
    });
    m_sourceListView->setDraggingExitedBlock([this] {
        if (m_subscriptionsShownBeforeDrag) {
            removeFromContainer(m_playlistsViewController->view());
            placePane(m_sourceListView, m_sourcesViewController);
            m_subscriptionsShownBeforeDrag = false;
        }
    });
    if (m_playback) {
        connect(m_playback, &BRWindowPlaybackSource::pausedChanged, this, [this] {
            updateVideoDisplay();
            if (m_playback && !m_playback->isPaused() && m_playback->hasMovingVideo() &&
                !m_window->isVisible())
                showWindow();
        });
        connect(m_playback, &BRWindowPlaybackSource::movingVideoChanged, this,
                [this] { updateVideoDisplay(); });
        connect(m_playback, &BRWindowPlaybackSource::readyChanged, this, [this] { updateVideoDisplay(); });
    }

    restoreUserInterfaceState();
    restoreSplitViewFrames();
    m_initializing = false;
}

void BRWindowController::restoreSplitViewFrames() {
    BRWindowLayout::Frames frames;
    for (int i = 0; i < 3; ++i) {
        const auto rect = BRWindowLayout::rectFromString(MainWindowSettings::splitViewRect(i));
        if (!rect)
            return; // all three or none
        frames[i] = *rect;
    }
    for (int i = 0; i < 3; ++i)
        m_splitView->setFrame(i, frames[i]);
}

void BRWindowController::layoutContent() {
    if (!m_contentView)
        return;
    // The content view's frame: in full screen taller or shorter than the view (its height rule).
    const QRect frame = m_contentView->frameRect();
    const int width = frame.width();
    const int height = frame.height();
    const int top = int(kTitleBarHeight + m_contentBorder);
    m_titleBar->setGeometry(frame.x(), frame.y(), width, top);
    m_topBorderView->setGeometry(frame.x(), frame.y() + top, width, 1);
    const QRect splitFrame(frame.x(), frame.y() + top + 1, width, std::max(0, height - top - 1));
    m_splitView->setGeometry(splitFrame);
    if (m_showingVideo) {
        m_videoFrameView->setGeometry(splitFrame);
        if (m_playback && m_playback->playerView())
            m_playback->playerView()->setGeometry(0, 0, splitFrame.width(), splitFrame.height() - 1);
    }
    layoutTitleBar(m_fullScreen);
    adjustViewLayout();
}

void BRWindowController::layoutSelectorButtons() {
    for (QToolButton* button : {m_subscriptionsButton, m_playlistsButton, m_filterButton})
        button->adjustSize();
    m_subscriptionsButton->move(0, (int(kTitleBarHeight) - m_subscriptionsButton->height()) / 2);
    int x = m_subscriptionsButton->x() + m_subscriptionsButton->width() + 5;
    for (QWidget* element :
         std::initializer_list<QWidget*>{m_playlistsButton, m_windowButtonSeparator, m_filterButton}) {
        const int y = element == m_windowButtonSeparator ? element->y()
                                                         : (int(kTitleBarHeight) - element->height()) / 2;
        element->move(x, y);
        x += element->width() + 5;
    }
}

void BRWindowController::layoutTitleBar(bool fullScreen) {
    const QRect frame(0, 0, m_titleBar->width(), m_titleBar->height());
    QWidget* toolbarView = m_windowToolbar->view();
    if (toolbarView->parentWidget() != m_titleBar) {
        toolbarView->setParent(m_titleBar);
        toolbarView->show();
    }
    const int w = toolbarView->width();
    toolbarView->setGeometry(int(BRWindowLayout::toolbarX(frame.x(), frame.width(), w)), 0, w,
                             int(kTitleBarHeight));
    toolbarView->raise();
    layoutSelectorButtons();
    const double selectorX =
        fullScreen ? BRWindowLayout::kSelectorBarFullScreenX : BRWindowLayout::kSelectorBarX;
    m_windowSelectorBar->setGeometry(int(frame.x() + selectorX), 0, int(BRWindowLayout::kSelectorBarWidth),
                                     int(kTitleBarHeight));
}

void BRWindowController::moveWindowButtons() {
    // The window manager draws and places the standard window buttons on this platform.
    m_movingWindowButtons = true;
    m_movingWindowButtons = false;
}

double BRWindowController::leftPlayerLimit() const {
    // Whether a filter set is chosen or not, the player keeps its place: room for the filter
    // button with the longest set name is kept left of it.
    QWidget* edge = m_windowButtonSeparator;
    const QPoint right = edge->mapTo(m_contentView, QPoint(edge->width(), 0));
    return right.x() + 5 + widestFilterButtonWidth() + 10;
}

int BRWindowController::widestFilterButtonWidth() const {
    int widest = BRWindowLayout::kFilterButtonMinimumWidth;
    if (!m_filterButton)
        return widest;
    // Measured on a button made like the filter button, which keeps its own title.
    std::unique_ptr<QToolButton> probe(selectorButton(QString(), QString(), nullptr));
    probe->setFont(m_filterButton->font());
    for (const QString& title : BRWindowFilterState::localizedTitles()) {
        probe->setText(title);
        widest = std::max(widest, probe->sizeHint().width());
    }
    return widest;
}

void BRWindowController::fitFilterButton() {
    if (!m_filterButton || filterButtonHidden())
        return;
    const QString title = BRWindowFilterState::localizedTitleForSetName(filterSetName());
    m_filterButton->setText(title);
    m_filterButton->adjustSize();
    m_filterButton->setToolTip(QString());
    if (!m_playerViewController)
        return;
    QWidget* player = m_playerViewController->view();
    const int playerLeft = m_windowSelectorBar->mapFromGlobal(player->mapToGlobal(QPoint(0, 0))).x();
    const int room = playerLeft - 10 - m_filterButton->x();
    if (room <= 0 || m_filterButton->width() <= room)
        return;
    const QFontMetrics metrics = m_filterButton->fontMetrics();
    const int padding = m_filterButton->width() - metrics.horizontalAdvance(title);
    const QString shown = metrics.elidedText(title, Qt::ElideRight, std::max(0, room - padding));
    m_filterButton->setText(shown.isEmpty() ? QString(QChar(0x2026)) : shown);
    m_filterButton->resize(room, m_filterButton->height());
    m_filterButton->setToolTip(title);
}

double BRWindowController::rightPlayerLimit() const {
    QWidget* control = m_windowToolbar->downloadButtonHidden()
                           ? static_cast<QWidget*>(m_windowToolbar->searchField())
                           : static_cast<QWidget*>(m_windowToolbar->downloadsButton());
    return control->mapTo(m_contentView, QPoint(0, 0)).x();
}

double BRWindowController::freePlayerWidth() const {
    return BRWindowLayout::freePlayerWidth(leftPlayerLimit(), rightPlayerLimit());
}

void BRWindowController::updateWindowPlayConfigWithWindowWidth(double) {
    // The free width follows the controls' current places; the width passed in cancels out.
    if (!m_playerViewController)
        return;
    switch (BRWindowLayout::playerChange(freePlayerWidth(), m_playerViewController->showsMinimal())) {
    case BRWindowLayout::PlayerChange::ShowMinimal:
        m_playerViewController->setShowsMinimal(true);
        break;
    case BRWindowLayout::PlayerChange::ShowFull:
        m_playerViewController->setShowsMinimal(false);
        break;
    case BRWindowLayout::PlayerChange::None:
        break;
    }
}

void BRWindowController::adjustViewLayout() {
    if (!m_window || !m_contentView)
        return;
    moveWindowButtons();
    const double windowWidth = m_window->width();
    updateWindowPlayConfigWithWindowWidth(windowWidth);
    if (m_playerViewController) {
        QWidget* player = m_playerViewController->view();
        const double x = BRWindowLayout::playerX(windowWidth, player->width(), leftPlayerLimit());
        player->move(int(x), player->y());
    }
    fitFilterButton();
    const double selectorX =
        m_fullScreen ? BRWindowLayout::kSelectorBarFullScreenX : BRWindowLayout::kSelectorBarX;
    m_window->setMinimumWidth(
        int(std::ceil(BRWindowLayout::minimumWindowWidth(selectorX, m_windowToolbar->view()->width()))));
}

QSize BRWindowController::windowWillResize(const QSize& proposed) {
    updateWindowPlayConfigWithWindowWidth(proposed.width());
    const double selectorX = m_windowSelectorBar ? m_windowSelectorBar->x() : BRWindowLayout::kSelectorBarX;
    return BRWindowLayout::constrainWindowSize(QSizeF(proposed), selectorX, m_windowToolbar->view()->width())
        .toSize();
}

void BRWindowController::windowDidResize() {
    adjustViewLayout();
}

void BRWindowController::windowDidBecomeKey() {
    moveWindowButtons();
}

void BRWindowController::windowWillEnterFullScreen() {
    m_fullScreen = true;
    m_contentBorder = BRWindowLayout::kContentBorderFullScreen;
    if (m_contentView)
        m_contentView->setFrameSize(m_contentView->size()); // lays out
}

void BRWindowController::windowDidEnterFullScreen() {
    if (m_delegate)
        m_delegate->windowControllerDidEnterFullscreen(this);
}

void BRWindowController::windowWillExitFullScreen() {
    m_fullScreen = false;
    m_contentBorder = BRWindowLayout::kContentBorder;
    if (m_contentView)
        m_contentView->setFrameSize(m_contentView->size()); // lays out
    if (m_delegate)
        m_delegate->windowControllerWillExitFullscreen(this);
}

bool BRWindowController::windowShouldZoom(bool alternateHeld) {
    if (!alternateHeld)
        return true;
    if (m_delegate)
        m_delegate->showPlayer();
    if (m_window)
        m_window->close();
    return false;
}

void BRWindowController::windowWillClose() {
    if (m_playback && !m_playback->isPaused() && m_playback->hasMovingVideo())
        m_playback->pause();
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
    if (w->isMinimized())
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
}

void BRWindowController::splitViewResizeSubviews(BRMainSplitView* splitView, const QSize&) {
    const auto out = BRWindowLayout::resizeSubviews(splitView->preferredFrames(), QSizeF(splitView->size()));
    for (int i = 0; i < 3; ++i)
        splitView->subview(i)->setGeometry(out[i].toRect());
}

double BRWindowController::splitViewConstrainMinCoordinate(BRMainSplitView* splitView, double proposed,
                                                           int dividerIndex) {
    return BRWindowLayout::constrainMinCoordinate(proposed, dividerIndex, splitView->frames());
}

double BRWindowController::splitViewConstrainMaxCoordinate(BRMainSplitView* splitView, double proposed,
                                                           int dividerIndex) {
    return BRWindowLayout::constrainMaxCoordinate(proposed, dividerIndex, splitView->frames(),
                                                  splitView->width());
}

void BRWindowController::splitViewDidResizeSubviews(BRMainSplitView* splitView) {
    if (m_initializing)
        return;
    const auto frames = splitView->frames();
    for (int i = 0; i < 3; ++i)
        MainWindowSettings::setSplitViewRect(i, BRWindowLayout::stringFromRect(frames[i]));
}

void BRWindowController::updateVideoDisplay() {
    if (!m_playback)
        return;
    if (m_playback->isReady() && !m_playback->isPaused() && m_playback->hasMovingVideo() && !m_showingVideo)
        showVideo(true);
    else if (m_showingVideo && (!m_playback->isReady() || !m_playback->hasMovingVideo()))
        showVideo(false);
}

void BRWindowController::showVideo(bool show) {
    if (show == m_showingVideo)
        return;
    if (show) {
        m_splitView->hide();
        m_videoFrameView->setParent(m_contentView);
        m_videoFrameView->setGeometry(m_splitView->geometry());
        m_videoFrameView->show();
        if (QWidget* playerView = m_playback ? m_playback->playerView() : nullptr) {
            playerView->setGeometry(0, 0, m_splitView->width(), m_splitView->height() - 1);
            if (playerView->parentWidget() != m_videoFrameView) {
                playerView->setParent(m_videoFrameView);
                playerView->stackUnder(m_videoHideButton);
            }
            playerView->show();
        }
        m_showingVideo = true;
        m_contentView->setShowsVideo(true);
    } else {
        m_splitView->show();
        if (QWidget* playerView = m_playback ? m_playback->playerView() : nullptr) {
            if (playerView->parentWidget() == m_videoFrameView) {
                playerView->hide();
                playerView->setParent(nullptr);
            }
        }
        m_videoFrameView->hide();
        m_videoFrameView->setParent(nullptr);
        m_showingVideo = false;
        m_contentView->setShowsVideo(false);
    }
    Q_EMIT showingVideoChanged(m_showingVideo);
    if (m_delegate)
        m_delegate->windowControllerDidSwitchToVideoMode(this, m_showingVideo);
}

void BRWindowController::hideVideo() {
    if (m_playback)
        m_playback->pause();
    runAfter(this, 0.1, [this] { showVideo(false); });
}

void BRWindowController::setShowsSubscriptions(bool shows) {
    if (shows == m_showsSubscriptions)
        return;
    showSource(shows);
}

void BRWindowController::setShowsPlaylists(bool shows) {
    if (shows == m_showsPlaylists)
        return;
    showSource(!shows);
}

void BRWindowController::showSource(bool subscriptions) {
    m_showsSubscriptions = subscriptions;
    m_showsPlaylists = !subscriptions;
    MainWindowSettings::setSourceSelected(m_showsSubscriptions, m_showsPlaylists);
    if (m_window)
        updateSourceListView();
    Q_EMIT showsSourceChanged();
}

void BRWindowController::placePane(QWidget* container, BRMainViewController* pane) {
    if (!container || !pane)
        return;
    QWidget* view = pane->view();
    if (view->parentWidget() == container)
        return;
    removeFromContainer(view);
    fillContainer(container, view);
}

void BRWindowController::updateSourceListView() {
    if (!m_splitView)
        return;
    for (BRMainViewController* pane : std::initializer_list<BRMainViewController*>{
             m_sourcesViewController, m_playlistsViewController, m_episodesViewController,
             m_listedEpisodesViewController})
        if (pane->isViewLoaded())
            removeFromContainer(pane->view());
    if (m_showsSubscriptions) {
        placePane(m_sourceListView, m_sourcesViewController);
        m_sourcesViewController->tableView()->setFocus();
        placePane(episodeListView(), m_episodesViewController);
    } else if (m_showsPlaylists) {
        placePane(m_sourceListView, m_playlistsViewController);
        m_playlistsViewController->tableView()->setFocus();
        placePane(episodeListView(), m_listedEpisodesViewController);
    }
    m_subscriptionsButton->setChecked(m_showsSubscriptions);
    m_playlistsButton->setChecked(m_showsPlaylists);
    m_selection->updateInterfaceAfterSelectionChanged(false);
}

void BRWindowController::closeShowNotes() {
    ArrayController* episodes = nullptr;
    if (m_showsSubscriptions && m_episodesViewController)
        episodes = m_episodesViewController->episodesArrayController();
    else if (m_showsPlaylists && m_listedEpisodesViewController)
        episodes = m_listedEpisodesViewController->episodesArrayController();
    if (episodes)
        episodes->setSelectedObjects({});
}

void BRWindowController::performClose() {
    if (showNotesWindowButtonHidden())
        performCloseWindow();
    else
        closeShowNotes();
}

void BRWindowController::performCloseWindow() {
    if (isWindowLoaded())
        window()->close();
}
