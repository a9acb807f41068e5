/*
 * Runs the small player window: a strip of transport controls with a contents panel that can open
 * beneath it. Nothing is built until window() is first called; loadWindow then creates the views,
 * connects them to the engine and the view model, and restores the saved frame. Clicks go out to
 * the engine or the session, and what they change comes back through signals that end in
 * updateTexts, restyleImages or reloadArtwork. A change of panel state is written to m_windowMode
 * first and then applied by layoutWindowWithOldWindowMode, which sets the size limits before it
 * places the views. Full-screen mode adds an application-wide event filter and a timer that hides
 * the window and the pointer, and windowWillClose takes down what outlives the window.
 */
#include "BRPlayerWindowController.h"

#include "AudioSession.h"
#include "BRPlayerBookmarksViewController.h"
#include "BRPlayerChaptersViewController.h"
#include "BRPlayerContentViewController.h"
#include "BRPlayerImages.h"
#include "BRPlayerSliderControl.h"
#include "BRPlayerUpNextViewController.h"
#include "BRPlayerWindowViews.h"
#include "BRWindowPlayerViewModel.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "HVWindowController.h"
#include "Localization.h"
#include "NotificationCenter.h"
#include "PlaybackManager.h"
#include "PlaybackNotifications.h"
#include "PlaybackSettings.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScreen>
#include <QSizeGrip>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {

// Height of the whole window, strip included, used when no panel height has been saved. A saved
// height covers the panel alone and gets kStripHeight added.
constexpr int kDefaultPanelWindowHeight = 260;
constexpr int kFullscreenHideMs = 5000;
constexpr int kFaceFadeMs = 250;

// The buttons take no keyboard focus, so a click leaves it where it was. The style's icon is what
// shows until setButtonImages finds a player image to replace it.
QToolButton* makeButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& tooltip = QString()) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setFocusPolicy(Qt::NoFocus);
    if (!tooltip.isEmpty())
        button->setToolTip(tooltip);
    return button;
}

// A player image: "PB" + base name + "Hud" in full-screen mode + "H" for the highlighted variant.
QImage playerImage(const QString& base, bool hud, bool highlighted) {
    // For the base "Play" this gives "PBPlay" in normal use and "PBPlayHudH" for the highlighted
    // variant in full-screen mode.
    return BRPlayerImages::image(QStringLiteral("PB%1%2%3")
                                     .arg(base, hud ? QStringLiteral("Hud") : QString(),
                                          highlighted ? QStringLiteral("H") : QString()));
}

// The button shows its image, and the highlighted one while it is held down.
void setButtonImages(QToolButton* button, const QString& base, bool hud) {
    const QImage image = playerImage(base, hud, false);
    // Without a player image the button keeps the icon it has, at first the one from the style.
    if (image.isNull())
        return;
    // Both variants are stored on the button itself. The handlers in followPressedImage read them
    // at the moment of the press, so a restyle only has to replace these properties and needs no
    // new connections.
    button->setProperty("image", QIcon(QPixmap::fromImage(image)));
    button->setProperty("alternateImage", QIcon(QPixmap::fromImage(playerImage(base, hud, true))));
    button->setIconSize(image.size());
    // A restyle can arrive while the button is held, for instance when the engine pauses, so the
    // highlighted image is kept until the release.
    button->setIcon(button->property(button->isDown() ? "alternateImage" : "image").value<QIcon>());
}

// To be called once per button; a second call would only double the connections. The images are
// looked up on each press and release, not captured here.
void followPressedImage(QToolButton* button) {
    QObject::connect(button, &QToolButton::pressed, button,
                     [button] { button->setIcon(button->property("alternateImage").value<QIcon>()); });
    QObject::connect(button, &QToolButton::released, button,
                     [button] { button->setIcon(button->property("image").value<QIcon>()); });
}

// Titles and feeds are read only from an episode that passes this test: it exists, is not marked
// deleted and still belongs to a context. For others the texts stay empty.
bool usable(CDEpisode* episode) {
    return episode && !episode->isDeleted() && episode->managedObjectContext();
}

} // namespace

// Without a parent the caller owns the controller; with one, Qt deletes it along with the parent.
BRPlayerWindowController* BRPlayerWindowController::windowControllerWithName(const QString& name,
                                                                             PlaybackManager* engine,
                                                                             AudioSession* session,
                                                                             QObject* parent) {
    return new BRPlayerWindowController(name, engine, session, parent);
}

BRPlayerWindowController::BRPlayerWindowController(const QString& name, PlaybackManager* engine,
                                                   AudioSession* session, QObject* parent)
    : QObject(parent), m_name(name) {
    // The model is built first and the engine and session are then taken back from it, not from
    // the arguments, so that the window and its model work with the same pair. Either may be null
    // and is tested before it is called.
    m_model = new BRWindowPlayerViewModel(engine, session, this);
    m_engine = m_model->playbackManager();
    m_session = m_model->audioSession();
    // One restartable timer for the full-screen fade.
    m_fullscreenHideTimer = new QTimer(this);
    // Starting a running timer restarts it, so each new start puts the hiding off by the full
    // interval.
    m_fullscreenHideTimer->setSingleShot(true);
    m_fullscreenHideTimer->setInterval(kFullscreenHideMs);
    connect(m_fullscreenHideTimer, &QTimer::timeout, this, [this] { setWindowShownForFullscreen(false); });
}

// A window that still exists gets the same cleanup as on closing. The connection is cut first so
// that deleting the window cannot start it again, and m_closed is set beforehand so that
// windowWillClose skips the did-close block. The cleanup may already have run at an earlier close;
// it is written to bear a second run.
BRPlayerWindowController::~BRPlayerWindowController() {
    if (m_window) {
        disconnect(m_willCloseConnection);
        m_closed = true;
        windowWillClose();
        delete m_window;
    }
}

// The window is made on first use. Methods that must have it call this one, while the others test
// m_window and do nothing before it is loaded.
BRPlayerWindow* BRPlayerWindowController::window() {
    if (!m_window)
        loadWindow();
    return m_window;
}

void BRPlayerWindowController::show() {
    BRPlayerWindow* w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

// The cleanup is not called here: it hangs on the window's willClose signal, so it is the same
// whichever way the window is closed.
void BRPlayerWindowController::close() {
    if (m_window)
        m_window->close();
}

void BRPlayerWindowController::setPlayerAlwaysInFront(bool inFront) {
    if (inFront == m_playerAlwaysInFront)
        return;
    m_playerAlwaysInFront = inFront;
    if (m_window) {
        // Qt hides a visible window when its flags change, so the visibility is read before the
        // change and the window shown again after it. A hidden window stays hidden.
        const bool visible = m_window->isVisible();
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, inFront);
        if (visible)
            m_window->show();
    }
}

// Before the window is loaded only the flag is stored; loadWindow reads it and catches up with the
// styling, the mouse tracking and the event filter.
void BRPlayerWindowController::setFullscreenMode(bool fullscreen) {
    if (fullscreen == m_fullscreenMode)
        return;
    m_fullscreenMode = fullscreen;
    if (!m_window)
        return;
    if (m_contents)
        m_contents->setHudStyle(fullscreen);
    m_controllerView->setHudStyle(fullscreen);
    // With tracking on, mouse moves are reported without a button held down.
    m_window->setMouseTracking(fullscreen);
    // The filter sits on the application because movement over its other windows must bring the
    // controls back too. It has to go again on leaving, or each event of the application would
    // keep passing through here.
    if (fullscreen)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    // Relies on m_fullscreenMode being set already: on entering it may start the countdown, on
    // leaving it only stops a pending one.
    scheduleFullscreenHide();
    restyleImages();
    // Entering puts the controls up at once. Leaving asks for the info face, which appears only if
    // the session has an episode.
    showController(fullscreen, false);
}

// ---------------------------------------------------------------------------------------------
// Loading

void BRPlayerWindowController::loadWindow() {
    // The window has no parent, so the destructor of this controller deletes it.
    m_window = new BRPlayerWindow();
    m_windowObject = m_window.data();
    m_window->setObjectName(m_name);
    // The borderless window moves by its background and is listed in the Window menu as the
    // player, whatever its own title.
    delete m_windowChrome;
    m_windowChrome = new HVWindowController(this);
    m_windowChrome->setWindowTitleForWindowMenu(ls(QStringLiteral("Player")));
    m_windowChrome->windowDidLoad(m_window);
    // Held until the end of loadWindow. The moves and resizes caused by building the window would
    // otherwise reach saveFrame through the event filter and overwrite the stored frame before
    // restoreFrame has read it.
    m_windowResizesProgrammatically = true;
    m_window->setMouseTracking(m_fullscreenMode);
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, m_playerAlwaysInFront);

    m_windowContentView = new BRPlayerWindowContentView(m_window);
    m_controllerView = new BRPlayerControllerBackgroundView(m_windowContentView);
    m_controllerView->setHudStyle(m_fullscreenMode);
    // Full-screen mode may have been switched on before there was a window; setFullscreenMode then
    // returned before installing the filter.
    if (m_fullscreenMode)
        qApp->installEventFilter(this);
    m_contentView = new QWidget(m_windowContentView);
    // Makes the panel paint its own background in the colour that restyleImages puts in its
    // palette.
    m_contentView->setAutoFillBackground(true);

    // The strip's controls face.
    m_controlsView = new QWidget(m_controllerView);
    m_imageView = new QLabel(m_controlsView);
    // Artwork of any size is stretched to the label's 48 by 48 square.
    m_imageView->setScaledContents(true);
    m_rewindButton = makeButton(m_controlsView, QStyle::SP_MediaSeekBackward);
    m_playButton = makeButton(m_controlsView, QStyle::SP_MediaPlay);
    m_forwardButton = makeButton(m_controlsView, QStyle::SP_MediaSeekForward);
    m_titleLabel = new QLabel(m_controlsView);
    m_subtitleLabel = new QLabel(m_controlsView);
    m_airplayButton = makeButton(m_controlsView, QStyle::SP_MediaVolume, ls(QStringLiteral("Output Device")));
    m_contentsButton =
        makeButton(m_controlsView, QStyle::SP_FileDialogListView, ls(QStringLiteral("Contents")));
    m_mainWindowButton =
        makeButton(m_controlsView, QStyle::SP_TitleBarNormalButton, ls(QStringLiteral("Main Window")));
    m_closeButton = makeButton(m_controlsView, QStyle::SP_TitleBarCloseButton, ls(QStringLiteral("Close")));
    // m_mainWindowButton stays out of this list: restyleImages never gives it the two image
    // properties, so a press would replace its style icon with an empty one.
    for (QToolButton* button :
         {m_rewindButton, m_playButton, m_forwardButton, m_airplayButton, m_contentsButton, m_closeButton})
        followPressedImage(button);
    m_dividerLeft = new QLabel(m_controlsView);
    m_dividerRight = new QLabel(m_controlsView);
    m_timeLabel = new QLabel(m_controlsView);
    m_remainingLabel = new QLabel(m_controlsView);
    m_remainingLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_positionControl = new BRPlayerSliderControl(m_controlsView);
    m_volumeControl = new BRPlayerSliderControl(m_controlsView);
    for (QLabel* label : {m_timeLabel, m_remainingLabel, m_subtitleLabel}) {
        QFont font = label->font();
        font.setPointSize(8);
        label->setFont(font);
    }
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);

    // The info face: title, subtitle and time.
    m_infoView = new QWidget(m_controllerView);
    m_infoView->hide();
    // The faces cross-fade when the pointer leaves the window.
    m_controlsOpacity = new QGraphicsOpacityEffect(m_controlsView);
    m_controlsOpacity->setOpacity(1);
    m_controlsView->setGraphicsEffect(m_controlsOpacity);
    m_infoOpacity = new QGraphicsOpacityEffect(m_infoView);
    m_infoOpacity->setOpacity(1);
    m_infoView->setGraphicsEffect(m_infoOpacity);
    // Each animation is a child of the face it fades and is deleted with it.
    m_controlsFade = new QPropertyAnimation(m_controlsOpacity, "opacity", m_controlsView);
    m_infoFade = new QPropertyAnimation(m_infoOpacity, "opacity", m_infoView);
    for (QPropertyAnimation* animation : {m_controlsFade.data(), m_infoFade.data()})
        animation->setDuration(kFaceFadeMs);
    // Only the end of the controls' fade matters: that is when the faded-out face has to be
    // hidden. The info face needs no step after its own fade.
    connect(m_controlsFade, &QPropertyAnimation::finished, this,
            &BRPlayerWindowController::controlsFadeFinished);
    // The info face is created after the controls and lies over them. Letting the mouse through
    // keeps it from taking clicks and moves during the cross-fade.
    m_infoView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_infoTitleLabel = new QLabel(m_infoView);
    m_infoTitleLabel->setFont(bold);
    m_infoSubtitleLabel = new QLabel(m_infoView);

    // 2. The volume slider.
    m_volumeControl->setStyle(1);
    m_volumeControl->setLoadValue(0);
    m_volumeControl->setEditable(true);
    // The volume can be changed whether or not something is loaded, while the position slider's
    // enabled state follows the engine's ready property below.
    m_volumeControl->setControlEnabled(true);

    connect(m_rewindButton, &QToolButton::clicked, this, &BRPlayerWindowController::backward);
    connect(m_forwardButton, &QToolButton::clicked, this, &BRPlayerWindowController::forward);
    connect(m_playButton, &QToolButton::clicked, this, &BRPlayerWindowController::pausePlay);
    connect(m_contentsButton, &QToolButton::clicked, this, &BRPlayerWindowController::toggleContents);
    connect(m_closeButton, &QToolButton::clicked, this, &BRPlayerWindowController::closePlayer);
    connect(m_mainWindowButton, &QToolButton::clicked, this, &BRPlayerWindowController::openMainWindow);
    connect(m_airplayButton, &QToolButton::clicked, this, &BRPlayerWindowController::changeOutputDevice);

    // 6. The contents panel.
    m_contents = new BRPlayerContentViewController(m_engine, m_session, this);
    m_contents->setHudStyle(m_fullscreenMode);
    QWidget* panel = m_contents->view();
    // The panel's view becomes a child of m_contentView, and placeStripAndPanel keeps it at the
    // full size of that parent.
    panel->setParent(m_contentView);
    panel->setGeometry(m_contentView->rect());
    // The grip resizes the top-level window it sits in, which gives the borderless window a corner
    // to pull.
    auto* grip = new QSizeGrip(m_contentView);
    // placeStripAndPanel finds the grip by this name, so the two strings must stay the same.
    grip->setObjectName(QStringLiteral("sizeGrip"));

    // 8, 9. Follow the engine.
    m_positionControl->setEditable(true);
    // windowWillClose undoes the three bindings by property name. One that is added here needs its
    // unbind there.
    m_positionControl->bind(QStringLiteral("positionValue"), m_model, QStringLiteral("positionValue"));
    m_positionControl->bind(QStringLiteral("enabled"), m_engine, QStringLiteral("ready"));
    m_volumeControl->bind(QStringLiteral("positionValue"), m_engine, QStringLiteral("volume"),
                          {{BRPlayerSliderControl::kContinuouslyUpdatesValueOption, true}});
    connect(m_positionControl, &BRPlayerSliderControl::draggedPositionChanged, m_model,
            &BRWindowPlayerViewModel::setDraggedPosition);
    if (m_engine) {
        connect(m_engine, &PlaybackManager::playablePositionChanged, this, [this] {
            m_positionControl->setLoadValue(m_engine->playablePosition());
            m_volumeControl->setLoadValue(m_engine->playablePosition());
        });
        connect(m_engine, &PlaybackManager::readyChanged, this, &BRPlayerWindowController::reloadArtwork);
        connect(m_engine, &PlaybackManager::currentArtworkChanged, this,
                &BRPlayerWindowController::reloadArtwork);
        connect(m_engine, &PlaybackManager::pausedChanged, this, &BRPlayerWindowController::restyleImages);
        // A new chapter moves the mark in the chapters list and changes the subtitle, which shows
        // the chapter's title when there is one.
        connect(m_engine, &PlaybackManager::currentChapterChanged, this, [this] {
            if (m_contents && m_contents->chaptersViewController())
                m_contents->chaptersViewController()->setCurrentChapter(m_engine->currentChapter());
            updateTexts();
        });
        connect(m_engine, &PlaybackManager::chaptersChanged, this, &BRPlayerWindowController::updateTexts);
        connect(m_engine, &PlaybackManager::audioEndpointChanged, this,
                &BRPlayerWindowController::restyleImages);
    }
    connect(m_model, &BRWindowPlayerViewModel::episodeChanged, this,
            &BRPlayerWindowController::reloadArtwork);
    // The loop works because these signals share one member type. A signal with other parameters
    // would need a connect of its own.
    for (auto signal :
         {&BRWindowPlayerViewModel::timeValuesChanged, &BRWindowPlayerViewModel::titleChanged,
          &BRWindowPlayerViewModel::canPlayChanged, &BRWindowPlayerViewModel::skipTooltipsChanged,
          &BRWindowPlayerViewModel::playlistChanged, &BRWindowPlayerViewModel::episodeChanged})
        connect(m_model, signal, this, &BRPlayerWindowController::updateTexts);
    connect(m_model, &BRWindowPlayerViewModel::playlistChanged, this,
            &BRPlayerWindowController::restyleImages);

    // 10. The window closes when playback ends for good.
    QPointer<BRPlayerWindowController> self(this);
    // The returned token is kept so that windowWillClose can remove the observer; zero means that
    // none is registered.
    m_didEndObserver = NotificationCenter::defaultCenter().addObserver(this, PlaybackNotifications::kDidEnd,
                                                                       [self](const Notification&) {
                                                                           if (self)
                                                                               self->close();
                                                                       });

    // 11. Episode drags open the panel on Up Next.
    connect(m_windowContentView, &BRPlayerWindowContentView::draggingEntered, this, [this] {
        if (m_contents && m_contents->upNextViewController())
            m_contents->selectTabItemWithViewController(m_contents->upNextViewController());
        // Remembered so that a drag which leaves again without a drop can restore the strip. It is
        // recorded even when the panel was open, which tells the exit handler to leave it alone.
        m_windowModeBeforeDragging = m_windowMode;
        if (m_windowMode != WithContents) {
            m_windowMode = WithContents;
            layoutWindowWithOldWindowMode(m_windowModeBeforeDragging);
        }
    });
    connect(m_windowContentView, &BRPlayerWindowContentView::draggingExited, this, [this] {
        // Only a panel that the drag itself opened is folded away again.
        if (m_windowModeBeforeDragging != WithContents && m_windowMode == WithContents) {
            const WindowMode old = m_windowMode;
            m_windowMode = StripOnly;
            layoutWindowWithOldWindowMode(old);
        }
    });

    // The first close ends the window's life with this controller.
    m_willCloseConnection = connect(m_window, &BRPlayerWindow::willClose, this, [this] {
        disconnect(m_willCloseConnection);
        windowWillClose();
    });
    connect(m_window, &BRPlayerWindow::mouseInside, this, [this](bool inside) {
        // Entering shows the controls; leaving keeps them in full-screen mode, else shows the info.
        if (inside)
            showController(true, false);
        else if (!m_fullscreenMode)
            showController(false, true);
    });
    connect(m_window, &BRPlayerWindow::mouseMoved, this, &BRPlayerWindowController::windowMouseMoved);
    // This filter sees the window's moves and resizes in both modes; the one on the application is
    // there only in full-screen mode.
    m_window->installEventFilter(this);

    // 3. Images, the saved frame, the layout.
    restyleImages();
    restoreFrame();
    // 4. The face the pointer asks for.
    const bool inside = m_window->frameGeometry().contains(QCursor::pos());
    // In full-screen mode the controls come first wherever the pointer is. Otherwise a pointer
    // away from the window asks for the info face.
    showController(inside || m_fullscreenMode, false);
    // 5.
    m_windowResizesProgrammatically = false;
    reloadArtwork();
    // Comes after restoreFrame because the title is shortened to the width its label has been
    // given there.
    updateTexts();
}

// ---------------------------------------------------------------------------------------------
// Layout

void BRPlayerWindowController::layoutWindowWithOldWindowMode(WindowMode oldMode) {
    // The mode to lay out is read from m_windowMode, so callers store the new mode before they
    // call and pass the previous one along. Only the height changes; the left edge, top edge and
    // width are kept within the size limits.
    if (!m_window)
        return;
    const bool panel = m_windowMode == WithContents;
    const bool oldPanel = oldMode == WithContents;
    int height = kStripHeight;
    if (panel) {
        const auto saved = rectFromString(UserDefaults::standardUserDefaults().stringForKey(
            defaultKeyForKey(PlaybackSettings::kPlayerWindowContentFrame)));
        // A saved panel of "{{0, 0}, {360, 200}}" gives a window of 200 plus kStripHeight. With
        // nothing readable saved, the window is 260 high in all.
        height = saved && saved->height() > 0 ? saved->height() + kStripHeight : kDefaultPanelWindowHeight;
    }
    QRect frame = m_window->geometry();
    // The top edge stays where it is (the origin is the top left here).
    frame.setHeight(height);
    m_contentView->setHidden(!panel);
    m_controllerView->setRoundedTop(true);
    // The strip's lower corners are round only while it forms the bottom edge of the window. With
    // the panel below they are square so that the two meet.
    m_controllerView->setRoundedBottom(!panel);
    Q_UNUSED(oldPanel);
    // Sizes first, so that the new frame is allowed.
    m_window->setMinimumSize(300, panel ? 160 : kStripHeight);
    m_window->setMaximumSize(1000, panel ? 1000 : kStripHeight);
    m_window->setGeometry(frame);
    // Called directly because a window that is not visible gets its resize event only when it is
    // shown.
    placeStripAndPanel();
    restyleImages();
}

// Places every view by hand from the window's current size; no Qt layout is involved. It may run
// as often as needed, since it reads the size and writes only child geometry.
void BRPlayerWindowController::placeStripAndPanel() {
    if (!m_window)
        return;
    const int width = m_window->width();
    const int height = m_window->height();
    m_windowContentView->setGeometry(0, 0, width, height);
    m_controllerView->setGeometry(0, 0, width, kStripHeight);
    m_controllerView->update();
    if (m_windowMode == WithContents) {
        m_contentView->setGeometry(0, kStripHeight, width, std::max(0, height - kStripHeight));
        if (m_contents && m_contents->view())
            m_contents->view()->setGeometry(0, 0, m_contentView->width(), m_contentView->height());
        if (m_contents)
            m_contents->layoutSubviews();
        // The grip covers the lower right 14 by 14 pixels and is raised above the panel's view,
        // which fills the same parent. The comma keeps the raise under the condition, so both
        // calls are skipped when no grip is found.
        if (auto* grip = m_contentView->findChild<QSizeGrip*>(QStringLiteral("sizeGrip")))
            grip->setGeometry(m_contentView->width() - 14, m_contentView->height() - 14, 14, 14),
                grip->raise();
    }
    // The strip's two faces.
    const int w = width;
    m_controlsView->setGeometry(0, 0, w, kStripHeight);
    m_infoView->setGeometry(0, 0, w, kStripHeight);
    m_imageView->setGeometry(8, 6, 48, 48);
    m_rewindButton->setGeometry(62, 4, 26, 26);
    m_playButton->setGeometry(88, 4, 26, 26);
    m_forwardButton->setGeometry(114, 4, 26, 26);
    // Everything on the right is measured from this edge and keeps its distance to it as the
    // window widens; the title, subtitle and position slider take up the difference.
    const int right = w - 6;
    m_closeButton->setGeometry(right - 20, 6, 20, 20);
    m_mainWindowButton->setGeometry(right - 42, 6, 20, 20);
    m_contentsButton->setGeometry(right - 64, 6, 20, 20);
    m_airplayButton->setGeometry(right - 86, 6, 20, 20);
    m_dividerLeft->setGeometry(142, 10, 2, 40);
    m_dividerRight->setGeometry(right - 90, 10, 2, 40);
    // The width runs from x 146 to just short of the right divider. In a window 360 wide, right is
    // 354 and the label gets 354 - 92 - 146 = 116 pixels.
    m_titleLabel->setGeometry(146, 4, std::max(0, right - 92 - 146), 15);
    m_subtitleLabel->setGeometry(146, 18, std::max(0, right - 92 - 146), 13);
    m_timeLabel->setGeometry(62, 36, 48, 18);
    const int volumeWidth = 64;
    m_remainingLabel->setGeometry(right - volumeWidth - 6 - 52, 36, 52, 18);
    // Fills the gap between the two time labels. At a width of 360 this is 354 - 64 - 6 - 52 - 112
    // - 2 = 118 pixels, and at the minimum width of 300 it is 58.
    m_positionControl->setGeometry(112, 37, std::max(20, right - volumeWidth - 6 - 52 - 112 - 2), 16);
    m_volumeControl->setGeometry(right - volumeWidth, 37, volumeWidth, 16);
    m_infoTitleLabel->setGeometry(62, 10, std::max(0, w - 70), 18);
    m_infoSubtitleLabel->setGeometry(62, 30, std::max(0, w - 70), 18);
}

bool BRPlayerWindowController::eventFilter(QObject* watched, QEvent* event) {
    // In full-screen mode Escape in the window leaves full screen, as a video player's does.
    // The window is compared as a QObject, as below: it may be on its way out.
    if (m_fullscreenMode && m_windowObject && event->type() == QEvent::KeyPress) {
        // An application filter sees a key event at Qt's native window object as well as at the
        // widget. Taking widgets only makes one press count once, and comparing widget->window()
        // lets Escape work from any child of the player.
        auto* widget = qobject_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (widget && static_cast<QObject*>(widget->window()) == m_windowObject.data() &&
            key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            Q_EMIT exitFullScreenRequested();
            // The key is used up here and goes no further.
            return true;
        }
    }
    // Compared as a QObject: the window's own events arrive while it is being destroyed too, when
    // it is no longer a BRPlayerWindow.
    if (watched && watched == m_windowObject.data()) {
        // A move or resize after loading is stored at once, so there is no separate save on
        // closing. During loading the views are still placed on a resize, but nothing is saved.
        if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) &&
            !m_windowResizesProgrammatically) {
            if (event->type() == QEvent::Resize)
                placeStripAndPanel();
            saveFrame();
        } else if (event->type() == QEvent::Resize) {
            placeStripAndPanel();
        }
        // The window's own mouse moves do not get to the check below; they arrive through its
        // mouseMoved signal instead.
        return false;
    }
    // In full-screen mode every mouse movement over the application shows the controls again.
    if (m_fullscreenMode && event->type() == QEvent::MouseMove)
        if (m_window)
            windowMouseMoved();
    return false;
}

// Shows the window and restarts the countdown on every movement. Outside full-screen mode it does
// nothing.
void BRPlayerWindowController::windowMouseMoved() {
    if (m_fullscreenMode) {
        setWindowShownForFullscreen(true);
        scheduleFullscreenHide();
    }
}

// ---------------------------------------------------------------------------------------------
// Saving and restoring

QString BRPlayerWindowController::stringFromRect(const QRect& rect) {
    // A rectangle at 10, 20 of 360 by 200 becomes "{{10, 20}, {360, 200}}", the form that
    // rectFromString reads back.
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

std::optional<QRect> BRPlayerWindowController::rectFromString(const QString& text) {
    // Accepts spaces between the parts and decimal fractions. The origin may be negative, as on a
    // screen to the left of the primary one, but a size with a sign does not match. Being static,
    // the expression is built once.
    static const QRegularExpression form(QStringLiteral(
        R"(^\s*\{\s*\{\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*\}\s*,\s*\{\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = match.captured(i + 1).toDouble(&ok);
        // The limit of one million keeps the rounded values well inside the range of int, however
        // many digits the text holds.
        if (!ok || !std::isfinite(values[i]) || std::abs(values[i]) > 1e6)
            return std::nullopt;
    }
    // Fractions are rounded to the nearest pixel, halves away from zero: 10.5 becomes 11 and -10.5
    // becomes -11.
    const QRect rect(int(std::lround(values[0])), int(std::lround(values[1])), int(std::lround(values[2])),
                     int(std::lround(values[3])));
    // Tested after the rounding, so a width of 0.4, which rounds to 0, is refused too.
    if (rect.width() <= 0 || rect.height() <= 0)
        return std::nullopt;
    return rect;
}

// Returns the frame unchanged if one screen's available area holds it entirely; otherwise it is
// moved, never resized. This covers a saved frame whose screen is gone or has become smaller.
QRect BRPlayerWindowController::fittedFrame(const QRect& frame) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        if (screen->availableGeometry().contains(frame))
            return frame;
    QRect area;
    // There is no early exit, so of several screens that the frame touches the last in the list is
    // taken.
    for (QScreen* screen : screens)
        if (screen->geometry().intersects(frame))
            area = screen->geometry();
    if (area.isNull() && QGuiApplication::primaryScreen())
        area = QGuiApplication::primaryScreen()->availableGeometry();
    // With no screen at all there is nothing to fit to, and the frame is returned as it came.
    if (area.isNull())
        return frame;
    // On an area of 1440 by 900 at the origin, a frame of 360 by 260 goes to x = 1080 * 0.5 = 540
    // and y = 640 * 0.25 = 160, which leaves 480 below it.
    QRect fitted = frame;
    // Centred across, with three quarters of the free height below it.
    fitted.moveTo(area.x() + int((area.width() - frame.width()) * 0.5),
                  area.y() + int((area.height() - frame.height()) * 0.25));
    return fitted;
}

void BRPlayerWindowController::saveFrame() {
    if (!m_window)
        return;
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setString(defaultKeyForKey(PlaybackSettings::kPlayerWindowFrame),
                       stringFromRect(m_window->geometry()));
    defaults.setInteger(defaultKeyForKey(PlaybackSettings::kPlayerWindowMode), m_windowMode);
    // The panel's size is written only while the panel is open. Folding it away thus leaves the
    // last height stored, and layoutWindowWithOldWindowMode uses it the next time the panel opens.
    if (m_windowMode == WithContents && m_contentView->height() > 0) {
        const QRect content(0, 0, m_contentView->width(), m_window->height() - kStripHeight);
        defaults.setString(defaultKeyForKey(PlaybackSettings::kPlayerWindowContentFrame),
                           stringFromRect(content));
    }
}

// Expects to run while m_windowResizesProgrammatically is set, since the steps in between pass
// through frames that must not be saved.
void BRPlayerWindowController::restoreFrame() {
    auto& defaults = UserDefaults::standardUserDefaults();
    // A frame that cannot be read or has no size counts as never saved.
    const auto saved =
        rectFromString(defaults.stringForKey(defaultKeyForKey(PlaybackSettings::kPlayerWindowFrame)));
    if (!saved) {
        m_windowMode = StripOnly;
        // The size is settled before the move below, because centring needs the final width and
        // height.
        m_window->resize(360, kStripHeight);
        layoutWindowWithOldWindowMode(StripOnly);
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            m_window->move(area.center().x() - m_window->width() / 2,
                           area.center().y() - m_window->height() / 2);
        }
        return;
    }
    const QRect fitted = fittedFrame(*saved);
    const WindowMode old = m_windowMode;
    // Keeping the lowest bit confines any stored number to 0 or 1, so that a stray 3 is read as 1.
    m_windowMode =
        WindowMode(defaults.integerForKey(defaultKeyForKey(PlaybackSettings::kPlayerWindowMode)) & 1);
    // Only the position and width are applied at this point. The height has to wait until the
    // layout call has set the limits that belong to the restored mode.
    m_window->setGeometry(QRect(fitted.topLeft(), QSize(fitted.width(), m_window->height())));
    layoutWindowWithOldWindowMode(old);
    QRect frame = fitted;
    if (m_windowMode != WithContents)
        frame.setHeight(kStripHeight);
    // Puts back the saved height in place of the one the layout call worked out. In strip mode the
    // height is kStripHeight whatever was saved.
    m_window->setGeometry(frame);
    placeStripAndPanel();
}

// ---------------------------------------------------------------------------------------------
// The strip's faces, full-screen fading, images, texts

void BRPlayerWindowController::showController(bool controls, bool animated) {
    // Recorded even without a window or an episode: updateTexts uses it to ask for the same face
    // again, and controlsFadeFinished to see whether the controls were wanted back.
    m_controllerVisible = controls;
    if (!m_window)
        return;
    // Without an episode there is nothing to tell: the controls stay.
    const bool info = !controls && m_session && m_session->episode();
    if (!info) {
        if (controls && animated)
            return;
        // The info face goes at once, without a fade, and is left at full opacity for its next
        // appearance.
        m_infoFade->stop();
        m_infoOpacity->setOpacity(1);
        m_infoView->hide();
        // Controls that are fully hidden return at full opacity. Controls caught in the middle of
        // fading out rise again from the opacity they have reached, which avoids a jump.
        if (m_controlsView->isHidden()) {
            m_controlsFade->stop();
            m_controlsOpacity->setOpacity(1);
            m_controlsView->show();
        } else if (m_controlsOpacity->opacity() < 1 ||
                   m_controlsFade->state() == QAbstractAnimation::Running) {
            fade(m_controlsFade, 1);
        }
        return;
    }
    // The info face is up or already fading in. updateTexts calls this method without animation
    // whenever the time changes, and going on from here would cut a running cross-fade short.
    if (!m_infoView->isHidden())
        return;
    if (!animated) {
        m_controlsFade->stop();
        // The opacity is put back to 1 so that the controls are not invisible when they are next
        // shown.
        m_controlsOpacity->setOpacity(1);
        m_controlsView->hide();
        m_infoOpacity->setOpacity(1);
        m_infoView->show();
        return;
    }
    // Set before the face is shown, otherwise it would appear for a moment at full strength.
    m_infoOpacity->setOpacity(0);
    m_infoView->show();
    fade(m_controlsFade, 0);
    fade(m_infoFade, 1);
}

// Starts from the opacity of the moment, so a fade can be reversed halfway. The cast relies on the
// animation's target being an opacity effect, as it is for both faces.
void BRPlayerWindowController::fade(QPropertyAnimation* animation, double to) {
    animation->stop();
    animation->setStartValue(static_cast<QGraphicsOpacityEffect*>(animation->targetObject())->opacity());
    animation->setEndValue(to);
    animation->start();
}

void BRPlayerWindowController::controlsFadeFinished() {
    // The controls leave the strip once faded out, unless they were asked back meanwhile.
    if (m_controlsFade->endValue().toDouble() > 0 || m_controllerVisible)
        return;
    m_controlsView->hide();
    m_controlsOpacity->setOpacity(1);
}

bool BRPlayerWindowController::isHiddenForFullscreen() const {
    return m_window && m_hiddenForFullscreen;
}

void BRPlayerWindowController::scheduleFullscreenHide() {
    // Stopping comes first, so a call outside full-screen mode still cancels a hide that is
    // pending. With the pointer over the window no countdown starts; the next movement outside it
    // does that through the event filter.
    m_fullscreenHideTimer->stop();
    if (!m_fullscreenMode || !m_window)
        return;
    // Never while the pointer rests over the window.
    if (!m_window->frameGeometry().contains(QCursor::pos()))
        m_fullscreenHideTimer->start();
}

void BRPlayerWindowController::setWindowShownForFullscreen(bool shown) {
    if (!m_window)
        return;
    // Used for the video's close button only, which fades in place; the player window itself is
    // hidden or shown.
    const double opacity = shown ? 1.0 : 0.0;
    // Hidden rather than made transparent: without a compositing window manager a window's
    // opacity is not drawn.
    if (shown && m_hiddenForFullscreen)
        m_window->show();
    else if (!shown && !m_hiddenForFullscreen)
        m_window->hide();
    m_hiddenForFullscreen = !shown;
    if (m_videoCloseButton) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_videoCloseButton->graphicsEffect());
        // The effect is made on the first call and reused afterwards. The button owns it.
        if (!effect) {
            effect = new QGraphicsOpacityEffect(m_videoCloseButton);
            m_videoCloseButton->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    }
    // The pointer hides with the controls and comes back with them.
    if (shown && m_cursorHidden)
        QGuiApplication::restoreOverrideCursor();
    else if (!shown && !m_cursorHidden)
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    // Qt keeps override cursors on a stack, so every set needs exactly one restore. This flag
    // keeps repeated calls from pushing or popping a second time.
    m_cursorHidden = !shown;
}

// Repeats all styling that depends on the full-screen mode, the paused state or the model's button
// images. It can be called at any time and does nothing until the window exists.
void BRPlayerWindowController::restyleImages() {
    if (!m_window)
        return;
    // Without an engine the button offers to play.
    const bool paused = !m_engine || m_engine->isPaused();
    const bool hud = m_fullscreenMode;
    setButtonImages(m_playButton, paused ? QStringLiteral("Play") : QStringLiteral("Pause"), hud);
    m_playButton->setToolTip(m_model->playButtonTooltip());
    setButtonImages(m_rewindButton, QStringLiteral("Rewind"), hud);
    setButtonImages(m_forwardButton, QStringLiteral("Forward"), hud);
    setButtonImages(m_closeButton, QStringLiteral("Close"), hud);
    // The model names them as the embedded player does ("PBContents"...): the base follows "PB".
    setButtonImages(m_contentsButton, m_model->listsButtonImage().mid(2), hud);
    setButtonImages(m_airplayButton, m_model->airPlayButtonImage().mid(2), hud);
    const QPixmap divider = QPixmap::fromImage(playerImage(QStringLiteral("PlayerDivider"), hud, false));
    m_dividerLeft->setPixmap(divider);
    m_dividerRight->setPixmap(divider);
    m_positionControl->setHudStyle(m_fullscreenMode);
    m_volumeControl->setHudStyle(m_fullscreenMode);
    QPalette palette = m_window->palette();
    const QColor text = m_fullscreenMode ? QColor(230, 230, 230) : QColor(30, 30, 30);
    for (QLabel* label : {m_titleLabel, m_subtitleLabel, m_timeLabel, m_remainingLabel, m_infoTitleLabel,
                          m_infoSubtitleLabel}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, text);
        label->setPalette(p);
    }
    palette.setColor(QPalette::Window, m_fullscreenMode ? QColor(30, 30, 30) : QColor(240, 240, 240));
    m_contentView->setPalette(palette);
}

// The title of the current chapter comes first, as long as the index lies within the list: with
// five chapters, -1 and 5 both fall through. Next comes the feed's title, and without a usable
// episode and feed the result is empty.
QString BRPlayerWindowController::displaySubtitle() const {
    if (m_engine && !m_engine->chapters().isEmpty() && m_engine->currentChapter() >= 0 &&
        m_engine->currentChapter() < m_engine->chapters().size())
        return m_engine->chapters().at(m_engine->currentChapter()).title;
    CDEpisode* episode = m_session ? m_session->episode() : nullptr;
    if (usable(episode) && episode->feed())
        return episode->feed()->title();
    return {};
}

void BRPlayerWindowController::updateTexts() {
    if (!m_window)
        return;
    CDEpisode* episode = m_session ? m_session->episode() : nullptr;
    QString title;
    if (usable(episode)) {
        const QString feedTitle = episode->feed() ? episode->feed()->title() : QString();
        title = episode->cleanTitleUsingFeedTitle(feedTitle);
    }
    const QString subtitle = displaySubtitle();
    const QFontMetrics metrics(m_titleLabel->font());
    // Only what is displayed gets shortened. The tooltip and the info face receive the whole
    // title.
    m_titleLabel->setText(metrics.elidedText(title, Qt::ElideRight, std::max(0, m_titleLabel->width())));
    m_titleLabel->setToolTip(title);
    m_subtitleLabel->setText(subtitle);
    m_infoTitleLabel->setText(title);
    // The two spaces separate the subtitle from the time; without a subtitle the time stands
    // alone.
    m_infoSubtitleLabel->setText(subtitle + (subtitle.isEmpty() ? QString() : QStringLiteral("  ")) +
                                 m_model->timeValue());
    m_timeLabel->setText(m_model->timeValue());
    m_remainingLabel->setText(m_model->remainingTimeValue());
    m_playButton->setEnabled(m_model->canPlay());
    m_rewindButton->setToolTip(m_model->skipBackwardTooltip());
    m_forwardButton->setToolTip(m_model->skipForwardTooltip());
    // The episode may have come or gone since the last update. The face asked for is requested
    // again, and with no episode left the controls return in place of an empty info face.
    showController(m_controllerVisible, false);
}

void BRPlayerWindowController::reloadArtwork() {
    if (!m_window)
        return;
    // Artwork supplied by the engine wins over the episode's own. An index outside the list, such
    // as -1, means that there is none at the moment.
    if (m_engine && m_engine->currentArtwork() >= 0 &&
        m_engine->currentArtwork() < m_engine->artworks().size()) {
        const QImage image(m_engine->artworks().at(m_engine->currentArtwork()).previewItemURL.toLocalFile());
        // Counted up here too, so that an answer still on its way for the episode's artwork does
        // not replace this image.
        ++m_artworkGeneration;
        m_imageView->setPixmap(QPixmap::fromImage(image));
        return;
    }
    // The placeholder goes up first and stays if there is no URL or the image cannot be loaded.
    m_imageView->setPixmap(QPixmap::fromImage(BRPlayerImages::image(QStringLiteral("PodcastNoArtwork20"))));
    // Each reload gets its own number, and an answer counts only while its number is the latest.
    // If reload 6 starts while 5 is still loading, the image that arrives for 5 is dropped.
    const quint64 generation = ++m_artworkGeneration;
    const Url artwork = m_model->artworkURL();
    if (artwork.isEmpty())
        return;
    QPointer<BRPlayerWindowController> self(this);
    // May be called long after this method has returned, so it first checks that the controller
    // and the window still exist. A null image leaves the placeholder in place.
    auto show = [self, generation](const QImage& image) {
        if (self && self->m_window && generation == self->m_artworkGeneration && !image.isNull())
            self->m_imageView->setPixmap(QPixmap::fromImage(image));
    };
    // Without a requester only local files can be shown; for other URLs the placeholder remains.
    if (m_artworkRequester)
        m_artworkRequester(artwork, 320, this, show);
    else if (artwork.scheme() == QLatin1String("file"))
        show(QImage(artwork.toLocalFile()));
}

// ---------------------------------------------------------------------------------------------
// Actions

void BRPlayerWindowController::pausePlay() {
    // With an episode in the engine the button switches between pause and play. Otherwise it
    // starts the session's episode, failing that the first in the queue, and with an empty queue
    // it does nothing.
    if (m_engine && m_engine->playingEpisode()) {
        if (m_engine->isPaused())
            m_engine->play();
        else
            m_engine->pause();
        return;
    }
    if (!m_session)
        return;
    if (m_session->episode())
        m_session->playEpisode(m_session->episode());
    else if (!m_session->playlist().isEmpty())
        m_session->playEpisode(m_session->playlist().first());
}

void BRPlayerWindowController::forward() {
    if (m_engine)
        m_engine->seekForward();
}

void BRPlayerWindowController::backward() {
    if (m_engine)
        m_engine->seekBackward();
}

void BRPlayerWindowController::toggleContents() {
    if (!m_window)
        return;
    const WindowMode old = m_windowMode;
    m_windowMode = m_windowMode == WithContents ? StripOnly : WithContents;
    layoutWindowWithOldWindowMode(old);
    // Saves the new mode even if no resize event arrives, as for a window that is not visible.
    if (!m_windowResizesProgrammatically)
        saveFrame();
}

void BRPlayerWindowController::closePlayer() {
    close();
}

void BRPlayerWindowController::openMainWindow() {
    Q_EMIT showMainWindowRequested();
    close();
}

void BRPlayerWindowController::changeOutputDevice() {
    // The menu is rebuilt on every click, so it lists the devices available now. It is a member
    // because popup returns at once and the menu has to live on after this method.
    delete m_outputMenu;
    m_outputMenu = new QMenu(m_window);
    if (m_engine) {
        const BRAudioEndpoint current = m_engine->audioEndpoint();
        for (const BRAudioEndpoint& endpoint : m_engine->availableAudioEndpoints()) {
            QAction* item = m_outputMenu->addAction(endpoint.displayName());
            item->setCheckable(true);
            // With no current endpoint nothing is checked.
            item->setChecked(!current.isNull() && endpoint.isEqualToAudioEndpoint(current));
            QPointer<PlaybackManager> engine(m_engine);
            // The endpoint is captured by value, because the list it comes from is gone by the
            // time an item is chosen.
            connect(item, &QAction::triggered, this, [engine, endpoint] {
                if (engine)
                    engine->setAudioEndpoint(endpoint);
            });
        }
    }
    // An empty menu is not opened. Otherwise it appears two pixels below the button.
    if (!m_outputMenu->isEmpty() && m_airplayButton)
        m_outputMenu->popup(m_airplayButton->mapToGlobal(QPoint(0, m_airplayButton->height() + 2)));
}

void BRPlayerWindowController::selectAndShowBookmark(CDBookmark* bookmark) {
    // Loads the window if need be, so the contents and their bookmarks list can be there to test.
    // It does not show the window.
    window();
    if (!m_contents || !m_contents->bookmarksViewController())
        return;
    if (m_windowMode != WithContents)
        toggleContents();
    m_contents->selectTabItemWithViewController(m_contents->bookmarksViewController());
    QPointer<BRPlayerWindowController> self(this);
    // Editing starts from the event loop, once the tab change and the new layout have been
    // handled. The bookmark is passed on as a plain pointer, so it has to exist until then.
    QMetaObject::invokeMethod(
        this,
        [self, bookmark] {
            if (self && self->m_contents && self->m_contents->bookmarksViewController())
                self->m_contents->bookmarksViewController()->startEditingBookmark(bookmark);
        },
        Qt::QueuedConnection);
}

// Undoes what reaches beyond the window: the observer, the bindings, the application's event
// filter and the pointer. It can run twice, at the close and again from the destructor, so each
// step has to tolerate being repeated.
void BRPlayerWindowController::windowWillClose() {
    if (m_didEndObserver) {
        NotificationCenter::defaultCenter().removeObserver(m_didEndObserver);
        m_didEndObserver = 0;
    }
    m_positionControl->unbind(QStringLiteral("positionValue"));
    m_positionControl->unbind(QStringLiteral("enabled"));
    m_volumeControl->unbind(QStringLiteral("positionValue"));
    // The button does not belong to this window and would stay invisible if the player closed
    // while it was faded out.
    if (m_videoCloseButton)
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_videoCloseButton->graphicsEffect()))
            effect->setOpacity(1.0);
    m_fullscreenHideTimer->stop();
    qApp->removeEventFilter(this);
    if (m_cursorHidden)
        QGuiApplication::restoreOverrideCursor();
    // Cleared so that a second run does not restore a cursor that was never set.
    m_cursorHidden = false;
    // The did-close block runs at most once, and not at all when the destructor has set the flag
    // beforehand.
    if (m_closed)
        return;
    m_closed = true;
    if (m_windowDidCloseBlock) {
        // The block is moved into a local variable before it is called, so it stays alive even if
        // it lets go of this controller. No member may be used after the call.
        auto block = std::move(m_windowDidCloseBlock);
        m_windowDidCloseBlock = nullptr;
        block();
    }
}
