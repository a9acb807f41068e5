/*
 * Shows the cache manager's download queue as one row per episode, above a bar with pause and
 * cancel buttons. Each observed notification runs updateTableData, which merges the queue into
 * m_downloads, renews status and progress and refills the row widgets, and then layoutSubviews,
 * which works out the size and reports it. Row widget i shows m_downloads[i]; widgets belong to a
 * position, not to an episode. Cancelling only instructs the cache manager, and the rows follow at
 * the next updateTableData.
 */
#include "BRDownloadsPopoverViewController.h"

#include "BRDownloadsTableRowView.h"
#include "BRPopoverButtonCell.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CacheManager.h"
#include "CacheManagerNotifications.h"
#include "Localization.h"
#include "NotificationCenter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
CacheManager* cacheManager() {
    return CacheManager::sharedCacheManager();
}
// One decimal and powers of 1000: 1,500,000 bytes read as 1.5 MB in an English locale.
QString byteCount(qint64 bytes) {
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}
} // namespace

BRDownloadsPopoverViewController::BRDownloadsPopoverViewController(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(0);
    layout->addLayout(m_rowsLayout);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 4, 8, 4);
    m_pauseButton = new BRPopoverButtonCell(ls(QStringLiteral("Pause")), this);
    m_cancelAllButton = new BRPopoverButtonCell(ls(QStringLiteral("Cancel All")), this);
    buttons->addWidget(m_pauseButton);
    buttons->addStretch();
    buttons->addWidget(m_cancelAllButton);
    auto* bar = new QWidget(this);
    // layoutSubviews adds the same constant to the height of the rows, so the bar must keep
    // exactly this height.
    bar->setFixedHeight(kChromeHeight);
    bar->setLayout(buttons);
    layout->addWidget(bar);
    connect(m_pauseButton, &QPushButton::clicked, this, [this] { togglePause(); });
    connect(m_cancelAllButton, &QPushButton::clicked, this, [this] { cancelAll(); });

    NotificationCenter& center = NotificationCenter::defaultCenter();
    // All three notifications get the same full refresh, since each may change the queue or the
    // progress. The row count has to be current before layoutSubviews measures it.
    for (const QString& name :
         {CacheManagerNotifications::kDidUpdate, CacheManagerNotifications::kDidEndCaching,
          CacheManagerNotifications::kDidFinishCachingEpisode})
        center.addObserver(this, name, [this](const Notification&) {
            updateTableData();
            layoutSubviews();
        });
    // Fills the rows from downloads already queued, without waiting for the first notification.
    updateTableData();
    layoutSubviews();
}

BRDownloadsPopoverViewController::~BRDownloadsPopoverViewController() {
    // The observers capture this object, so a notification arriving after its destruction would
    // otherwise call into freed memory.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Fractions are cut off and minutes are not split into hours: 125.9 gives "2:05" and 3725 gives
// "62:05".
QString BRDownloadsPopoverViewController::timeLeftText(double seconds) {
    const qint64 s = qint64(seconds);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString BRDownloadsPopoverViewController::statusForEpisode(CDEpisode* episode) const {
    CacheManager* manager = cacheManager();
    const qint64 expected = manager->expectedContentLengthForEpisode(episode);
    QString status;
    // Suspension is tested first, so a suspended episode shows as waiting even if the manager also
    // counts it as loading.
    if (manager->isLoadingEpisodeSuspended(episode)) {
        status = ls(QStringLiteral("Waiting…"));
    } else if (manager->isLoadingEpisode(episode)) {
        // The byte count is derived from the progress fraction: 0.25 of 40,000,000 expected bytes
        // is 10,000,000. A result of zero, as with no progress or an expected length of zero,
        // shows the loading text instead.
        const qint64 done = qint64(manager->cacheProgressForEpisode(episode) * double(expected));
        status = done != 0 ? ls(QStringLiteral("%1 of %2")).arg(byteCount(done), byteCount(expected))
                           : ls(QStringLiteral("Loading…"));
    } else {
        status = ls(QStringLiteral("Waiting to download…"));
    }
    const double timeLeft = manager->cacheTimeLeftForEpisode(episode);
    // The remaining time is added in all three states, but only when both it and the expected
    // length are positive.
    if (timeLeft > 0 && expected > 0)
        status += QStringLiteral(" – %1").arg(ls(QStringLiteral("%1 left")).arg(timeLeftText(timeLeft)));
    return status;
}

void BRDownloadsPopoverViewController::updateTableData() {
    CacheManager* manager = cacheManager();
    const QList<CDEpisode*> queue = manager->cachingEpisodes();
    // New episodes go to the end, so rows already shown keep their order even if the queue's order
    // changes. The title is built once here; status and progress are renewed on every call.
    for (CDEpisode* episode : queue) {
        const bool listed = std::any_of(m_downloads.cbegin(), m_downloads.cend(),
                                        [episode](const BRDownload& row) { return row.episode == episode; });
        if (listed)
            continue;
        BRDownload row;
        row.episode = episode;
        const QString feedTitle = episode->feed() ? episode->feed()->title() : QString();
        row.title = QStringLiteral("%1 - %2").arg(feedTitle, episode->cleanTitleUsingFeedTitle(feedTitle));
        m_downloads << row;
    }
    // Erasing returns the following element, so the iterator advances only when a row is kept. An
    // episode that has left the queue is only compared, never asked for its status.
    for (auto it = m_downloads.begin(); it != m_downloads.end();) {
        if (!queue.contains(it->episode)) {
            it = m_downloads.erase(it);
            continue;
        }
        it->status = statusForEpisode(it->episode);
        it->progress = float(manager->cacheProgressForEpisode(it->episode));
        ++it;
    }
    updateRowWidgets();
}

void BRDownloadsPopoverViewController::updateRowWidgets() {
    // Widgets are added and removed only at the end, until there are as many as downloads; the
    // loop at the bottom then refills all of them.
    while (m_rowWidgets.size() < m_downloads.size()) {
        RowWidgets widgets;
        widgets.row = new BRDownloadsTableRowView(this);
        widgets.row->setFixedHeight(kRowHeight);
        auto* outer = new QVBoxLayout(widgets.row);
        outer->setContentsMargins(8, 4, 8, 0);
        outer->setSpacing(2);
        auto* line = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        widgets.title = new QLabel(widgets.row);
        widgets.progress = new QProgressBar(widgets.row);
        widgets.progress->setTextVisible(false);
        widgets.progress->setFixedHeight(8);
        widgets.status = new QLabel(widgets.row);
        QFont small = widgets.status->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        widgets.status->setFont(small);
        texts->addWidget(widgets.title);
        texts->addWidget(widgets.progress);
        texts->addWidget(widgets.status);
        line->addLayout(texts, 1);
        auto* cancel = new QToolButton(widgets.row);
        cancel->setText(QStringLiteral("✕"));
        cancel->setToolTip(ls(QStringLiteral("Cancel")));
        cancel->setAutoRaise(true);
        // The size before the append is the new row's position: with two rows present the third
        // gets 2. It stays right because rows are never removed from the middle, so a click
        // cancels whichever download is shown there at that moment.
        const int index = int(m_rowWidgets.size());
        connect(cancel, &QToolButton::clicked, this, [this, index] { cancelDownload(index); });
        line->addWidget(cancel);
        outer->addLayout(line);
        m_rowsLayout->addWidget(widgets.row);
        m_rowWidgets << widgets;
    }
    // Deleting the row also deletes its labels, progress bar and button, which are its children,
    // and takes it out of the layout.
    while (m_rowWidgets.size() > m_downloads.size())
        delete m_rowWidgets.takeLast().row;
    for (int i = 0; i < m_downloads.size(); ++i) {
        const BRDownload& download = m_downloads[i];
        const RowWidgets& widgets = m_rowWidgets[i];
        widgets.title->setText(download.title);
        widgets.status->setText(download.status);
        // Qt shows a progress bar whose minimum and maximum are both 0 as a busy indicator.
        if (download.indeterminate()) {
            widgets.progress->setRange(0, 0);
        } else {
            // The range is set each time because a reused widget may still have the busy one. A
            // progress of 0.25 becomes 250 of 1000.
            widgets.progress->setRange(0, 1000);
            widgets.progress->setValue(int(download.progress * 1000));
        }
        // Depends on the position in the list, so it is renewed for every row once the count may
        // have changed.
        widgets.row->setDrawsSeparator(drawsSeparator(i));
    }
}

void BRDownloadsPopoverViewController::layoutSubviews() {
    // Three rows give 3 × kRowHeight + kChromeHeight; an empty list leaves the height of the
    // button bar alone.
    const auto count = unsigned(m_downloads.size());
    m_contentSize = QSize(width(), kRowHeight * int(count) + kChromeHeight);
    // The label follows the manager's state, not the last click, so it is also right when caching
    // was paused elsewhere.
    m_pauseButton->setText(cacheManager()->isCachingSuspended() ? ls(QStringLiteral("Resume"))
                                                                : ls(QStringLiteral("Pause")));
    // The callback is optional and runs last, when m_contentSize already holds the new size.
    if (m_contentSizeChanged)
        m_contentSizeChanged(count, m_contentSize);
}

void BRDownloadsPopoverViewController::togglePause() {
    CacheManager* manager = cacheManager();
    if (manager->isCachingSuspended())
        manager->resumeCaching();
    else
        manager->pauseCaching();
    // Updates the button label at once, without waiting for a notification.
    layoutSubviews();
}

void BRDownloadsPopoverViewController::cancelAll() {
    // The loop runs over its own copy of the list, so cancelling an episode cannot disturb the
    // iteration if the manager's queue changes.
    const QList<CDEpisode*> queue = cacheManager()->cachingEpisodes();
    for (CDEpisode* episode : queue)
        cacheManager()->cancelCachingEpisode(episode, true);
}

void BRDownloadsPopoverViewController::cancelDownload(int row) {
    // The index was fixed when the button was made, so it is checked against the present list, and
    // one out of range is ignored.
    if (row >= 0 && row < m_downloads.size())
        cacheManager()->cancelCachingEpisode(m_downloads[row].episode, true);
}
