/*
 * Builds the window's title bar and content, and keeps the player, selector buttons, toolbar and
 * split view in place as the window changes. build comes first and placePlayer second;
 * layoutContent relies on what both have stored. layoutContent sets the large frames, then
 * layoutTitleBar places the controls, and adjustViewLayout fits the player and the filter button
 * between them. Resizes and a new filter set come in through adjustViewLayout, full-screen changes
 * through the content view's frame. The full-screen flag and the border height are shared by these
 * steps.
 */
#include "BRWindowChrome.h"

#include "BRMainSplitView.h"
#include "BRMainWindow.h"
#include "BRWindowContentView.h"
#include "BRWindowFilterState.h"
#include "BRWindowFrameView.h"
#include "BRWindowLayout.h"
#include "BRWindowPlayerViewController.h"
#include "BRWindowToolbar.h"
#include "BRWindowVideo.h"
#include "BRWindowView.h"

#include "BRPlayerContentViewController.h"
#include "BRWindowPlayerView.h"

#include <QFrame>
#include <QIcon>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
constexpr double kChromeTitleBarHeight = BRWindowLayout::kTitleBarHeight;

QToolButton* chromeSelectorButton(const QString& name, const QString& title, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(title);
    button->setCheckable(true);
    button->setAutoRaise(true);
    return button;
}
} // namespace

BRWindowChrome::BRWindowChrome(QObject* parent) : QObject(parent) {}

void BRWindowChrome::build(BRMainWindow* window, BRWindowToolbar* toolbar) {
    // What the window's interface file holds: the window, its content and the chrome.
    m_window = window;
    m_toolbar = toolbar;
    m_window->setWindowTitle(QStringLiteral("Brimlet"));
    m_window->setWindowIcon(QIcon(QStringLiteral(":/images/Brimlet.png")));
    m_contentView = new BRWindowContentView;
    // The window takes ownership of its central widget, and the views made below are children of
    // it or of the title bar, so nothing here is deleted by hand.
    m_window->setCentralWidget(m_contentView);

    m_titleBar = new BRWindowView(m_contentView);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    m_topBorderView = new BRWindowFrameView(m_contentView);
    m_topBorderView->setObjectName(QStringLiteral("topBorderView"));

    m_windowSelectorBar = new QWidget(m_titleBar);
    m_windowSelectorBar->setObjectName(QStringLiteral("windowSelectorBar"));
    m_subscriptionsButton =
        chromeSelectorButton(QStringLiteral("subscriptionsButton"), tr("Subscriptions"), m_windowSelectorBar);
    m_playlistsButton =
        chromeSelectorButton(QStringLiteral("playlistsButton"), tr("Lists"), m_windowSelectorBar);
    m_windowButtonSeparator = new QFrame(m_windowSelectorBar);
    m_windowButtonSeparator->setObjectName(QStringLiteral("windowButtonSeparator"));
    m_windowButtonSeparator->setFrameShape(QFrame::VLine);
    m_windowButtonSeparator->setFrameShadow(QFrame::Sunken);
    // The x is provisional: layoutSelectorButtons moves the line sideways and keeps this y.
    m_windowButtonSeparator->setGeometry(0, 8, 2, 19);
    m_filterButton = chromeSelectorButton(QStringLiteral("filterButton"), QString(), m_windowSelectorBar);
    // updateFilterButton may have been called before the button existed, in which case it only
    // stored the name. The button's visibility picks that name up here, and fitFilterButton sets
    // its title later.
    m_filterButton->setVisible(!m_filterSetName.isEmpty());
    connect(m_filterButton, &QToolButton::clicked, this, &BRWindowChrome::filterButtonClicked);
    connect(m_subscriptionsButton, &QToolButton::clicked, this, &BRWindowChrome::subscriptionsButtonClicked);
    connect(m_playlistsButton, &QToolButton::clicked, this, &BRWindowChrome::playlistsButtonClicked);
    m_contentBorder = BRWindowLayout::kContentBorder;
}

void BRWindowChrome::placePlayer(BRWindowPlayerViewController* playerController, BRMainSplitView* splitView,
                                 BRWindowVideo* video) {
    m_player = playerController;
    m_splitView = splitView;
    m_video = video;
    layoutTitleBar(false);
    QWidget* player = m_player->view();
    // The x set next is a first centring that adjustViewLayout replaces; the y stays, since later
    // moves reuse it.
    player->setParent(m_titleBar);
    // Its bottom edge on the title bar's; a player taller than the bar keeps its top in the window.
    player->move(int(std::floor(m_titleBar->width() * 0.5 - std::floor(0.5f * float(player->width())))),
                 std::max(0, int(kChromeTitleBarHeight) - player->height()));
    // Qt hides a widget when its parent changes, so the player has to be shown again.
    player->show();

    // The controller is handed over only now, since layoutContent uses the split view and the
    // video without a null check.
    m_contentView->setController(this);
    layoutContent();
    adjustViewLayout();
}

void BRWindowChrome::layoutContent() {
    if (!m_contentView)
        return;
    // The content view's frame: in full screen taller or shorter than the view (its height rule).
    const QRect frame = m_contentView->frameRect();
    const int width = frame.width();
    const int height = frame.height();
    const int top = int(kChromeTitleBarHeight + m_contentBorder);
    // A frame taller than the view (full screen with video) reaches above the window's top edge:
    // the title bar keeps its toolbar whole there and gives the overhang up from its lower border.
    const int overhang = std::clamp(-frame.y(), 0, top - int(kChromeTitleBarHeight));
    // Start and height change by the same overhang, so the lower edge stays at frame.y() + top,
    // where the border line begins. With frame.y() at -4 and a border of at least 4, the bar
    // starts at y = 0 and is 4 shorter.
    m_titleBar->setGeometry(frame.x(), frame.y() + overhang, width, top - overhang);
    m_topBorderView->setGeometry(frame.x(), frame.y() + top, width, 1);
    // The split view starts below the one-pixel border line; a frame lower than the title bar
    // gives it height 0, not a negative one.
    const QRect splitFrame(frame.x(), frame.y() + top + 1, width, std::max(0, height - top - 1));
    m_splitView->setGeometry(splitFrame);
    m_video->layout(splitFrame);
    // This needs the title bar's new width, and adjustViewLayout after it measures where the
    // controls have ended up.
    layoutTitleBar(m_fullScreen);
    adjustViewLayout();
}

// Lines the controls up from the left with gaps of 5. With buttons 90 and 50 wide, the second
// starts at 95, the 2-wide separator at 150 and the filter button at 157. The filter button gets
// its place even while it is hidden.
void BRWindowChrome::layoutSelectorButtons() {
    for (QToolButton* button : {m_subscriptionsButton, m_playlistsButton, m_filterButton})
        button->adjustSize();
    m_subscriptionsButton->move(0, (int(kChromeTitleBarHeight) - m_subscriptionsButton->height()) / 2);
    int x = m_subscriptionsButton->x() + m_subscriptionsButton->width() + 5;
    for (QWidget* element :
         std::initializer_list<QWidget*>{m_playlistsButton, m_windowButtonSeparator, m_filterButton}) {
        const int y = element == m_windowButtonSeparator
                          ? element->y()
                          : (int(kChromeTitleBarHeight) - element->height()) / 2;
        element->move(x, y);
        x += element->width() + 5;
    }
}

void BRWindowChrome::layoutTitleBar(bool fullScreen) {
    const QRect frame(0, 0, m_titleBar->width(), m_titleBar->height());
    QWidget* toolbarView = m_toolbar->view();
    // The toolbar's view moves into the title bar on the first layout only; later calls find it
    // there.
    if (toolbarView->parentWidget() != m_titleBar) {
        toolbarView->setParent(m_titleBar);
        toolbarView->show();
    }
    // The toolbar keeps its own width; its x follows from that and the title bar's width.
    const int w = toolbarView->width();
    toolbarView->setGeometry(int(BRWindowLayout::toolbarX(frame.x(), frame.width(), w)), 0, w,
                             int(kChromeTitleBarHeight));
    toolbarView->raise();
    layoutSelectorButtons();
    const double selectorX =
        fullScreen ? BRWindowLayout::kSelectorBarFullScreenX : BRWindowLayout::kSelectorBarX;
    m_windowSelectorBar->setGeometry(int(frame.x() + selectorX), 0, int(BRWindowLayout::kSelectorBarWidth),
                                     int(kChromeTitleBarHeight));
}

void BRWindowChrome::moveWindowButtons() {
    // The window manager draws and places the standard window buttons on this platform.
    m_movingWindowButtons = true;
    m_movingWindowButtons = false;
}

double BRWindowChrome::leftPlayerLimit() const {
    // Whether a filter set is chosen or not, the player keeps its place: room for the filter
    // button with the longest set name is kept left of it.
    QWidget* edge = m_windowButtonSeparator;
    const QPoint right = edge->mapTo(m_contentView, QPoint(edge->width(), 0));
    // The 5 is the gap before the filter button and the 10 the gap before the player. A separator
    // that ends at 232 and a widest button of 80 give 232 + 5 + 80 + 10 = 327.
    return right.x() + 5 + widestFilterButtonWidth() + 10;
}

int BRWindowChrome::widestFilterButtonWidth() const {
    int widest = BRWindowLayout::kFilterButtonMinimumWidth;
    if (!m_filterButton)
        return widest;
    // Measured on a button made like the filter button, which keeps its own title.
    std::unique_ptr<QToolButton> probe(chromeSelectorButton(QString(), QString(), nullptr));
    // The size hint depends on the font, so the probe takes the real button's. It is never shown
    // and goes away with the pointer.
    probe->setFont(m_filterButton->font());
    for (const QString& title : BRWindowFilterState::localizedTitles()) {
        probe->setText(title);
        widest = std::max(widest, probe->sizeHint().width());
    }
    return widest;
}

// Starts again from the full title each time, so that a button shortened earlier gets its words
// back and loses its tool tip once there is room.
void BRWindowChrome::fitFilterButton() {
    if (!m_filterButton || m_filterSetName.isEmpty())
        return;
    const QString title = BRWindowFilterState::localizedTitleForSetName(m_filterSetName);
    m_filterButton->setText(title);
    m_filterButton->adjustSize();
    m_filterButton->setToolTip(QString());
    if (!m_player)
        return;
    QWidget* player = m_player->view();
    // The player and the filter button have different parents, so the player's left edge is
    // brought into the selector bar's coordinates, in which the button's x is given.
    const int playerLeft = m_windowSelectorBar->mapFromGlobal(player->mapToGlobal(QPoint(0, 0))).x();
    // With the player at 300 and the button at 157, the room is 300 - 10 - 157 = 133.
    const int room = playerLeft - 10 - m_filterButton->x();
    if (room <= 0 || m_filterButton->width() <= room)
        return;
    const QFontMetrics metrics = m_filterButton->fontMetrics();
    // The padding is what the button needs beyond its text. A button 150 wide with a text of 110
    // has 40 of it, so a room of 133 leaves 93 for the shortened title.
    const int padding = m_filterButton->width() - metrics.horizontalAdvance(title);
    const QString shown = metrics.elidedText(title, Qt::ElideRight, std::max(0, room - padding));
    // When not even one letter fits and nothing is left, a lone ellipsis keeps the button from
    // being blank.
    m_filterButton->setText(shown.isEmpty() ? QString(QChar(0x2026)) : shown);
    m_filterButton->resize(room, m_filterButton->height());
    m_filterButton->setToolTip(title);
}

double BRWindowChrome::rightPlayerLimit() const {
    // The limit is the left edge of the first toolbar control to the player's right: the downloads
    // button, or the search field when that button is hidden.
    QWidget* control = m_toolbar->downloadButtonHidden()
                           ? static_cast<QWidget*>(m_toolbar->searchField())
                           : static_cast<QWidget*>(m_toolbar->downloadsButton());
    return control->mapTo(m_contentView, QPoint(0, 0)).x();
}

double BRWindowChrome::freePlayerWidth() const {
    return BRWindowLayout::freePlayerWidth(leftPlayerLimit(), rightPlayerLimit());
}

void BRWindowChrome::updateWindowPlayConfigWithWindowWidth(double) {
    // The free width follows the controls' current places; the width passed in cancels out.
    if (!m_player)
        return;
    // The player's present mode goes into the decision, and None leaves it alone, so the player is
    // switched only on a real change.
    switch (BRWindowLayout::playerChange(freePlayerWidth(), m_player->showsMinimal())) {
    case BRWindowLayout::PlayerChange::ShowMinimal:
        m_player->setShowsMinimal(true);
        break;
    case BRWindowLayout::PlayerChange::ShowFull:
        m_player->setShowsMinimal(false);
        break;
    case BRWindowLayout::PlayerChange::None:
        break;
    }
}

// The order matters: the player's mode is settled before its width is read, the player is moved
// before the filter button is fitted against its left edge, and the minimum width comes last.
// Before build this does nothing.
void BRWindowChrome::adjustViewLayout() {
    if (!m_window || !m_contentView)
        return;
    moveWindowButtons();
    const double windowWidth = m_window->width();
    updateWindowPlayConfigWithWindowWidth(windowWidth);
    if (m_player) {
        QWidget* player = m_player->view();
        const double x = BRWindowLayout::playerX(windowWidth, player->width(), leftPlayerLimit());
        player->move(int(x), player->y());
    }
    fitFilterButton();
    const double selectorX =
        m_fullScreen ? BRWindowLayout::kSelectorBarFullScreenX : BRWindowLayout::kSelectorBarX;
    // Rounded up, so that the whole-pixel minimum is never a fraction too narrow.
    m_window->setMinimumWidth(
        int(std::ceil(BRWindowLayout::minimumWindowWidth(selectorX, m_toolbar->view()->width()))));
}

void BRWindowChrome::updateSelectorButtons(bool subscriptions, bool lists) {
    m_subscriptionsButton->setChecked(subscriptions);
    m_playlistsButton->setChecked(lists);
}

void BRWindowChrome::updateFilterButton(const QString& filterSetName) {
    m_filterSetName = filterSetName;
    if (!m_filterButton)
        return;
    m_filterButton->setText(BRWindowFilterState::localizedTitleForSetName(m_filterSetName));
    // Clicking a checkable button toggles it, so the check is set again here; a button shown for a
    // chosen set then appears as on.
    m_filterButton->setChecked(true);
    m_filterButton->setVisible(!m_filterSetName.isEmpty());
    // The new title changes the button's width, so the row is laid out before the player and the
    // title are fitted.
    layoutSelectorButtons();
    adjustViewLayout();
}

// Answers a proposed size with the one the layout rules allow. The selector bar's current x goes
// into the rule, so the result follows its full-screen or normal place. The toolbar must have been
// set by build.
QSize BRWindowChrome::windowWillResize(const QSize& proposed) {
    updateWindowPlayConfigWithWindowWidth(proposed.width());
    const double selectorX = m_windowSelectorBar ? m_windowSelectorBar->x() : BRWindowLayout::kSelectorBarX;
    return BRWindowLayout::constrainWindowSize(QSizeF(proposed), selectorX, m_toolbar->view()->width())
        .toSize();
}

void BRWindowChrome::windowDidResize() {
    adjustViewLayout();
}

void BRWindowChrome::windowDidBecomeKey() {
    moveWindowButtons();
}

void BRWindowChrome::windowWillEnterFullScreen() {
    m_fullScreen = true;
    m_contentBorder = BRWindowLayout::kContentBorderFullScreen;
    // The flag and the border are set first because the layout reads both. The size passed is the
    // current one: the call is made for the layout it brings about.
    if (m_contentView)
        m_contentView->setFrameSize(m_contentView->size()); // lays out
}

void BRWindowChrome::windowDidEnterFullScreen() {
    Q_EMIT didEnterFullScreen();
}

void BRWindowChrome::windowWillExitFullScreen() {
    m_fullScreen = false;
    m_contentBorder = BRWindowLayout::kContentBorder;
    if (m_contentView)
        m_contentView->setFrameSize(m_contentView->size()); // lays out
    // Sent after the layout, so that receivers find the flag, the border and the frames already
    // back to normal.
    Q_EMIT willExitFullScreen();
}

// With the Alt key held, a zoom asks for the separate player and closes this window instead. The
// false returned makes BRMainWindow put the former window state back.
bool BRWindowChrome::windowShouldZoom(bool alternateHeld) {
    if (!alternateHeld)
        return true;
    Q_EMIT separatePlayerRequested();
    // Closing leads through the window's closeEvent to windowWillClose, which pauses the video, so
    // the request above is sent before that happens.
    if (m_window)
        m_window->close();
    return false;
}

// Takes Escape only in full screen with a video showing. In every other case false lets the window
// handle the key as usual.
bool BRWindowChrome::cancelOperation() {
    if (!m_window || !m_window->isFullScreen() || !m_video || !m_video->isShowing())
        return false;
    m_window->showNormal();
    return true;
}

// Called before the window handles its close event. The video may be missing, since placePlayer is
// what sets it.
void BRWindowChrome::windowWillClose() {
    if (m_video)
        m_video->pauseMovingVideo();
}
