/*
 * Builds the title-bar strip on first request and keeps its downloads button, activity entry and
 * popover in step with the download manager. Three cache notifications drive it: the start adds an
 * activity, updates retitle and fill it, and the end removes it. These handlers read their figures
 * through downloadState(), so a provider set from outside replaces the shared manager for them.
 * They also work before the strip exists, because the button's hidden flag is remembered and
 * applied when the view is loaded.
 */
#include "BRWindowToolbar.h"

#include "BRActivityManager.h"
#include "BRDownloadsPopoverViewController.h"
#include "BREpisodeServices.h"
#include "BRWindowPlayButtonCell.h"
#include "BRWindowSearchFieldCell.h"
#include "CacheManager.h"
#include "CacheManagerNotifications.h"
#include "FormattedText.h"
#include "HVWindow.h"
#include "Localization.h"
#include "MainThread.h"
#include "NotificationCenter.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QWidget>

#include <algorithm>

namespace {
constexpr int kHeight = 35;
constexpr int kButtonWidth = 28;
constexpr int kButtonHeight = 24;
constexpr int kGap = 6;
constexpr int kPopoverWidth = 360;
} // namespace

BRWindowButton::BRWindowButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
}

void BRWindowButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    // Set before drawing, since the painter's opacity applies only to what is drawn after it.
    painter.setOpacity(opacity(isEnabled(), !HVWindowIsInBackground(this)));
    QStyleOptionToolButton option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void BRWindowButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // The opacity depends on whether the window is active, so activation has to trigger a repaint.
    if (event->type() == QEvent::ActivationChange)
        update();
}

BRWindowToolbar::BRWindowToolbar(BREpisodeServices* episodes, QObject* parent)
    : QObject(parent), m_episodes(episodes) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, CacheManagerNotifications::kDidStartCaching,
                       [this](const Notification&) { cacheManagerDidStartCachingNotification(); });
    center.addObserver(this, CacheManagerNotifications::kDidEndCaching,
                       [this](const Notification&) { cacheManagerDidEndCachingNotification(); });
    center.addObserver(this, CacheManagerNotifications::kDidUpdate,
                       [this](const Notification&) { cacheManagerDidUpdateNotification(); });
}

BRWindowToolbar::~BRWindowToolbar() {
    NotificationCenter::defaultCenter().removeObserver(this);
    // The activity list lives outside this object; an entry left behind would stay there with
    // nobody updating it.
    if (m_downloadActivity)
        activityManager()->removeActivity(m_downloadActivity);
    if (m_downloadsPopover)
        delete m_downloadsPopover.data();
    // A view placed in a window belongs to its Qt parent, so only one without a parent is deleted
    // here.
    if (m_view && !m_view->parentWidget())
        delete m_view;
}

QWidget* BRWindowToolbar::view() {
    if (!m_view)
        loadView();
    return m_view;
}

QLineEdit* BRWindowToolbar::searchField() {
    // Called for its side effect: m_searchField stays null until the view has been loaded.
    view();
    return m_searchField;
}

QToolButton* BRWindowToolbar::downloadsButton() {
    view();
    return m_downloadsButton;
}

QToolButton* BRWindowToolbar::playerButton() {
    view();
    return m_playerButton;
}

void BRWindowToolbar::loadView() {
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("windowToolbar"));
    m_view->resize(kWidth, kHeight);
    // From the right: the player button, the search field (140 by 21), the downloads button.
    m_playerButton = new BRWindowPlayButtonCell(m_view);
    m_playerButton->setObjectName(QStringLiteral("playerButton"));
    m_playerButton->setText(QStringLiteral("\u25B6"));
    m_playerButton->setToolTip(tr("Show Player"));
    // As wide as the button cell asks (two points wider than a plain one), at least the others'.
    const int playerWidth = std::max(kButtonWidth, m_playerButton->sizeHint().width());
    // Integer division centres the buttons: (35 - 24) / 2 puts them 5 from the top. The search
    // field lands at (35 - 21) / 2 = 7.
    m_playerButton->setGeometry(kWidth - playerWidth, (kHeight - kButtonHeight) / 2, playerWidth,
                                kButtonHeight);
    QObject::connect(m_playerButton, &QToolButton::clicked, this, [this] { showPlayer(); });
    m_searchField = new BRWindowSearchFieldCell(m_view);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(tr("Search"));
    m_searchField->setClearButtonEnabled(true);
    // Positions follow from the right edge. With a player button 30 wide, the field starts at 250
    // - 30 - 6 - 140 = 74 and the downloads button at 74 - 6 - 28 = 40.
    const int searchX = kWidth - playerWidth - kGap - kSearchFieldWidth;
    m_searchField->setGeometry(searchX, (kHeight - kSearchFieldHeight) / 2, kSearchFieldWidth,
                               kSearchFieldHeight);
    m_downloadsButton = new BRWindowButton(m_view);
    m_downloadsButton->setObjectName(QStringLiteral("downloadsButton"));
    m_downloadsButton->setText(QStringLiteral("\u2193"));
    m_downloadsButton->setToolTip(tr("Downloads"));
    m_downloadsButton->setGeometry(searchX - kGap - kButtonWidth, (kHeight - kButtonHeight) / 2, kButtonWidth,
                                   kButtonHeight);
    // A start notification may have changed the flag before the button existed; this is where it
    // catches up.
    m_downloadsButton->setVisible(!m_downloadButtonHidden);
    QObject::connect(m_downloadsButton, &QToolButton::clicked, this, [this] { popoverDownloads(); });
    // Downloads that started before the window (those resumed at launch) show at once.
    const bool running =
        m_state ? m_state().caching : (m_episodes && !m_episodes->cachingEpisodes().isEmpty());
    // Can repeat an earlier start: the handler adds no second activity when one is already held.
    if (running)
        cacheManagerDidStartCachingNotification();
}

void BRWindowToolbar::setDownloadButtonHidden(bool hidden) {
    // Returning here keeps the change signal for real changes, although each start and end
    // notification calls this setter.
    if (hidden == m_downloadButtonHidden)
        return;
    m_downloadButtonHidden = hidden;
    // Before the view is loaded only the flag changes, and the signal is still sent.
    if (m_downloadsButton)
        m_downloadsButton->setVisible(!hidden);
    Q_EMIT downloadButtonHiddenChanged(hidden);
}

BRWindowToolbar::DownloadState BRWindowToolbar::downloadState() const {
    if (m_state)
        return m_state();
    const CacheManager* manager = CacheManager::sharedCacheManager();
    DownloadState state;
    state.caching = manager->isCaching();
    state.suspended = manager->isCachingSuspended();
    state.episodes = int(manager->cachingEpisodes().size());
    state.progress = manager->cacheProgress();
    return state;
}

BRActivityManager* BRWindowToolbar::activityManager() const {
    return m_activityManager ? m_activityManager.data() : BRActivityManager::sharedManager();
}

void BRWindowToolbar::cacheManagerDidStartCachingNotification() {
    // The button follows the state as it is now, not the notification's name: if caching is
    // already over when the notice arrives, the button stays hidden.
    setDownloadButtonHidden(!downloadState().caching);
    // The held activity marks a run in progress, so repeated start notices share one entry until
    // the end notice resets it.
    if (m_downloadActivity)
        return;
    m_downloadActivity = std::make_shared<BRActivity>();
    m_downloadActivity->setTitle(ls(QStringLiteral("Downloading…")));
    activityManager()->addActivity(m_downloadActivity);
}

void BRWindowToolbar::cacheManagerDidEndCachingNotification() {
    setDownloadButtonHidden(!downloadState().caching);
    if (!m_downloadActivity)
        return;
    activityManager()->removeActivity(m_downloadActivity);
    m_downloadActivity.reset();
}

void BRWindowToolbar::cacheManagerDidUpdateNotification() {
    // Without a start there is no entry to fill, so a stray update is ignored.
    if (!m_downloadActivity)
        return;
    const DownloadState state = downloadState();
    QString title;
    // Paused wins over the count: with three episodes queued and caching suspended, the title
    // speaks only of the pause.
    if (state.suspended) {
        title = ls(QStringLiteral("Downloads paused"));
    } else if (state.episodes == 1) {
        title = ls(QStringLiteral("Downloading 1 episode…"));
    } else {
        const QString format = QStringLiteral("Downloading %d episodes…");
        // The plural form serves every count but one, so zero also comes here; three gives
        // "Downloading 3 episodes…" before translation.
        title = FormattedText::format(format, ls(format), {state.episodes});
    }
    m_downloadActivity->setTitle(title);
    m_downloadActivity->setProgress(state.progress);
}

void BRWindowToolbar::popoverDownloads() {
    // An open popover is kept as it is; a second call neither moves nor replaces it.
    if (m_downloadsPopover)
        return;
    // The accessor loads the view if needed, so the anchor exists even when the popover is asked
    // for first.
    QWidget* anchor = downloadsButton();
    auto* popover = BRDownloadsPopoverViewController::viewController(anchor->window());
    popover->setWindowFlags(Qt::Popup);
    // Deletion on close also clears m_downloadsPopover, which is what isShowingDownloads() reads
    // and what lets the next call open a new popover.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // The size callback is handed to the popover and its delayed part runs later still, so both
    // objects are held weakly and tested before use.
    QPointer<BRWindowToolbar> self(this);
    QPointer<BRDownloadsPopoverViewController> open(popover);
    // Hangs from the button's lower edge, its right end under the button's right end.
    auto place = [anchor](QWidget* p, const QSize& size) {
        // The button's lower right corner on the screen. If it is at x = 1000, the popover runs
        // from 640 to 1000; only its height comes from the content.
        const QPoint corner = anchor->mapToGlobal(QPoint(anchor->width(), anchor->height()));
        p->setGeometry(
            QRect(QPoint(corner.x() - kPopoverWidth, corner.y()), QSize(kPopoverWidth, size.height())));
    };
    // Installed before layoutSubviews() is called below, so that the size reported there already
    // finds it.
    popover->setContentSizeChanged([self, open, place](unsigned count, QSize size) {
        if (!open)
            return;
        if (count > 0) {
            place(open, size);
            return;
        }
        // Empty: it goes a tenth of a second later, whichever popover is open then.
        if (self)
            runAfter(self, 0.1, [self] {
                // Tested again because the popover may have been closed by a click during the
                // delay.
                if (self && self->m_downloadsPopover)
                    self->m_downloadsPopover->close();
            });
    });
    m_downloadsPopover = popover;
    place(popover, popover->contentSize());
    popover->show();
    popover->layoutSubviews(); // the real size at once, or an empty popover closes shortly
}

BRDownloadsPopoverViewController* BRWindowToolbar::downloadsPopover() const {
    return m_downloadsPopover.data();
}

void BRWindowToolbar::showPlayer() {
    // A handler replaces the default entirely: the episode services are not asked when one is set.
    if (m_showPlayer) {
        m_showPlayer();
        return;
    }
    // No one set a handler: the session's episode, from where it was left; none, nothing.
    BREpisodeServices* services = m_episodes;
    if (CDEpisode* current = services ? services->currentEpisode() : nullptr)
        services->playEpisode(current, 0);
}
