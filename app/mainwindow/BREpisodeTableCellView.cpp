/*
 * Paints an episode row by hand into the rectangle the view supplies. The static helpers turn an
 * episode's state into positions, marker names, colours and times, and paint combines them with
 * the download state asked of the installed services. The first line holds the title and download
 * arrow, the second the played marker, the joined details and the progress pie.
 */
#include "BREpisodeTableCellView.h"

#include "ArrayController.h"
#include "BREpisodeServices.h"
#include "CDEpisode.h"
#include "CDFeed.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>

BREpisodeTableCellView::BREpisodeTableCellView(bool showsImage, QObject* parent)
    : QStyledItemDelegate(parent), m_showsImage(showsImage) {}

// The x values count from the cell's left edge. With a width of 300, no image, a downloaded marker
// and no progress, left is 10, the title gets 300 - 10 - 25 = 265 and the subtitle 300 - 10 - 10 =
// 280.
BREpisodeTableCellView::Layout BREpisodeTableCellView::layout(int cellWidth, bool showsImage, bool downloadedMarkerShown,
                                                              bool progressShown, bool consumeIndicatorShown) {
    Layout l;
    l.left = showsImage ? 82 : 10;
    l.titleWidth = cellWidth - l.left - (downloadedMarkerShown ? 25 : 10);
    l.subtitleWidth = cellWidth - l.left - (progressShown ? 25 : 10);
    l.consumeIndicatorX = l.left + 2;
    l.pubdateX = consumeIndicatorShown ? l.left + 15 : l.left;
    return l;
}

QString BREpisodeTableCellView::consumeIndicatorImage(const CDEpisode* episode, bool highlighted) {
    if (episode->consumed())
        return {};
    // Any position above 0 counts as started. paint uses the name only to choose a shape, and an
    // empty name as no marker.
    const bool started = episode->position() > 0;
    QString name = started ? QStringLiteral("ConsumeHalf") : QStringLiteral("ConsumeFull");
    if (highlighted)
        name += QLatin1Char('H');
    return name;
}

QColor BREpisodeTableCellView::titleColor(const CDEpisode* episode, bool highlighted) {
    if (highlighted)
        return Qt::white;
    return episode->consumed() ? QColor::fromRgbF(0.5, 0.5, 0.5, 1.0) : QColor(Qt::black);
}

QString BREpisodeTableCellView::remainingDurationString(const CDEpisode* episode) {
    // 3725 seconds with 60 played leave 3665, shown as 1:01:05; 65 left show as 1:05. A position
    // past the end gives 0:00, and a duration of 0 or less gives an empty string, which paint
    // drops.
    const qint64 remaining = qMax<qint64>(0, qint64(episode->duration()) - episode->position());
    if (episode->duration() <= 0)
        return {};
    const qint64 h = remaining / 3600, m = (remaining % 3600) / 60, s = remaining % 60;
    return h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'))
                 : QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QSize BREpisodeTableCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Only the height is fixed; 44 equals the default row height BREpisodeTableView sets.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), m_showsImage ? 80 : 44);
}

void BREpisodeTableCellView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    auto* episode = static_cast<CDEpisode*>(index.data(ArrayController::ObjectRole).value<ManagedObject*>());
    if (!episode)
        return;
    const bool selected = option.state & QStyle::State_Selected;
    const bool active = option.state & QStyle::State_Active;
    // Qt sets State_HasFocus on the current item only, so the view's own focus is checked too;
    // otherwise the other rows of a multiple selection would miss the highlighted colours.
    const bool focused = (option.state & QStyle::State_HasFocus) || (option.widget && option.widget->hasFocus());
    const bool highlighted = selected && active && focused;
    painter->save();
    if (selected)
        painter->fillRect(option.rect, active ? option.palette.highlight() : QBrush(QColor(212, 212, 212)));

    BREpisodeServices* services = BREpisodeServices::current();
    const bool downloaded = services && services->episodeIsCached(episode, true);
    const bool downloading = services && services->isCachingEpisode(episode);
    const QString marker = consumeIndicatorImage(episode, highlighted);
    const Layout l = layout(option.rect.width(), m_showsImage, downloaded, downloading, !marker.isEmpty());
    const QRect r = option.rect;
    const int line1 = r.top() + 4, line2 = r.top() + 24;

    const CDFeed* feed = episode->feed();
    QFont titleFont = option.font;
    titleFont.setBold(true);
    painter->setFont(titleFont);
    painter->setPen(titleColor(episode, highlighted));
    const QString title = episode->cleanTitleUsingFeedTitle(feed ? feed->title() : QString());
    painter->drawText(QRect(r.left() + l.left, line1, l.titleWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(title, Qt::ElideRight, l.titleWidth));
    if (downloaded)
        painter->drawText(QRect(r.right() - 20, line1, 16, 18), Qt::AlignCenter, QStringLiteral("\u2193"));

    painter->setFont(option.font);
    painter->setPen(highlighted ? QColor::fromRgbF(1, 1, 1, 0.5) : QColor::fromRgbF(0.5, 0.5, 0.5, 1));
    int x = r.left() + l.pubdateX;
    if (!marker.isEmpty()) {
        painter->setBrush(painter->pen().color());
        const QRect dot(r.left() + l.consumeIndicatorX, line2 + 5, 8, 8);
        // Angles count in sixteenths of a degree, anticlockwise from three o'clock: from the top
        // through 180 degrees fills the left half. The prefix also matches the highlighted name.
        if (marker.startsWith(QLatin1String("ConsumeHalf")))
            painter->drawPie(dot, 90 * 16, 180 * 16);
        else
            painter->drawEllipse(dot);
        // A brush left set would fill the progress circle's outline below.
        painter->setBrush(Qt::NoBrush);
    }
    QStringList details;
    if (episode->pubDate().isValid())
        details << QLocale().toString(episode->pubDate().toLocalTime().date(), QLocale::ShortFormat);
    if (!episode->consumed())
        details << remainingDurationString(episode);
    if (episode->starred())
        details << QStringLiteral("\u2605");
    if (episode->video())
        details << QStringLiteral("\u25B6");
    if (!episode->subtitle().isEmpty())
        details << episode->subtitle();
    details.removeAll(QString());
    // The text gives up the 15 pixels the marker pushed it right, so it still ends at the
    // subtitle's right limit.
    painter->drawText(QRect(x, line2, l.subtitleWidth - (x - r.left() - l.left), 18), Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(details.join(QStringLiteral("  ")), Qt::ElideRight,
                                                        l.subtitleWidth - (x - r.left() - l.left)));
    if (downloading) {
        const QRect pie(r.right() - 20, line2 + 2, 14, 14);
        // services is not null here, since downloading is false without it.
        const double progress = qBound(0.0, services->cacheProgressForEpisode(episode), 1.0);
        painter->setPen(selected ? QColor::fromRgbF(1, 1, 1, 0.5) : QColor::fromRgbF(0.5, 0.5, 0.5, 1));
        painter->drawEllipse(pie);
        painter->setBrush(painter->pen().color());
        // The negative span runs clockwise from the top: 0.25 gives -1440, a quarter turn.
        painter->drawPie(pie, 90 * 16, -int(progress * 360 * 16));
    }
    // The separator line at the right edge.
    painter->setPen(QColor::fromRgbF(0.9, 0.9, 0.9));
    painter->drawLine(r.right(), r.top(), r.right(), r.bottom());
    painter->restore();
}
