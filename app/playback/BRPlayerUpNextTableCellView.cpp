/*
 * Paints an episode row on two lines: the title above, the feed's title and the remaining time
 * below, with a played-state mark at the left and a video mark before the time. The base delegate
 * has already filled the selection when paintContents() runs, and the positions are worked out
 * from the right edge inwards, starting with the measured width of the time.
 */
#include "BRPlayerUpNextTableCellView.h"

#include "BRPlayerImages.h"
#include "BRPlayerObjectListModel.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "ValueTransformer.h"

#include <QPainter>

#include <cmath>

BRPlayerUpNextTableCellView::BRPlayerUpNextTableCellView(std::function<bool()> hudStyle, QObject* parent)
    : BRPlayerTableRowView(std::move(hudStyle), parent) {}

QString BRPlayerUpNextTableCellView::consumeIndicatorImage(CDEpisode* episode, bool highlighted, bool hud) {
    if (!episode || episode->consumed())
        return {};
    const QString base =
        episode->position() > 0 ? QStringLiteral("ConsumeHalf") : QStringLiteral("ConsumeFull");
    // A begun episode in the dark style gives "ConsumeHalfH".
    return highlighted || hud ? base + QLatin1Char('H') : base;
}

QString BRPlayerUpNextTableCellView::durationText(CDEpisode* episode) {
    ValueTransformer* transformer =
        ValueTransformer::valueTransformerForName(QStringLiteral("BRRemainingDurationValueTransformer"));
    if (!transformer || !episode)
        return {};
    // The variant has to carry the base pointer type, as a QVariant is read back by its exact
    // type; paintContents() reads the model's objects the same way.
    return transformer->transformedValue(QVariant::fromValue(static_cast<ManagedObject*>(episode)))
        .toString();
}

QSize BRPlayerUpNextTableCellView::sizeHint(const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    // The fixed height gives the two text lines their room, since the vertical positions in
    // paintContents() derive from it.
    return QSize(BRPlayerTableRowView::sizeHint(option, index).width(), 38);
}

void BRPlayerUpNextTableCellView::paintContents(QPainter* painter, const QStyleOptionViewItem& option,
                                                const QModelIndex& index, bool selected,
                                                bool emphasized) const {
    // The cast is unchecked, so a model used with this delegate may hold nothing but episodes.
    auto* episode =
        static_cast<CDEpisode*>(index.data(BRPlayerObjectListModel::ObjectRole).value<ManagedObject*>());
    // A deleted episode's row shows just its background. Returning before save() keeps the
    // painter's state stack balanced.
    if (!episode || episode->isDeleted())
        return;
    const bool highlighted = selected && emphasized;
    const bool hud = hudStyle();
    const bool played = episode->consumed();
    const QRect cell = option.rect;
    painter->save();

    const QImage consume = BRPlayerImages::image(consumeIndicatorImage(episode, highlighted, hud));
    if (!consume.isNull())
        painter->drawImage(QPoint(cell.left() + 6, cell.top() + 8), consume);

    const QString feedTitle = episode->feed() ? episode->feed()->title() : QString();
    const QString duration = durationText(episode);
    QFont small = option.font;
    small.setPointSizeF(option.font.pointSizeF() * 0.85);
    const QFontMetrics smallMetrics(small);
    const int durationWidth = int(std::floor(smallMetrics.horizontalAdvance(duration)));
    // The remaining time ends 10 points from the right edge. In a cell from 0 to 299 with a time
    // 40 wide it starts at 249.
    const int durationX = cell.right() - 10 - durationWidth;

    QColor titleColour;
    // Played episodes are dimmed: half-transparent white lets the selection fill show through on a
    // highlighted row, mid grey serves elsewhere.
    if (highlighted)
        titleColour = played ? grey(1.0, 0.5) : grey(1.0);
    else
        titleColour = played ? grey(0.5) : hud ? grey(0.9) : grey(0.0);
    const QColor secondary = highlighted ? grey(1.0, 0.5) : grey(0.5);

    const int textLeft = cell.left() + 20;
    painter->setPen(titleColour);
    painter->setFont(option.font);
    const QRect titleRect(textLeft, cell.top() + 2, cell.right() - textLeft - 6, cell.height() / 2);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignBottom,
                      option.fontMetrics.elidedText(episode->cleanTitleUsingFeedTitle(feedTitle),
                                                    Qt::ElideRight, titleRect.width()));
    painter->setFont(small);
    painter->setPen(secondary);
    // At the height of 38 this line starts 20 below the top and is 16 high. With the time at 249
    // it runs from 20 for 215 points, leaving a gap of 14 before the time for the video mark.
    const QRect feedRect(textLeft, cell.top() + cell.height() / 2 + 1, durationX - textLeft - 14,
                         cell.height() / 2 - 3);
    painter->drawText(feedRect, Qt::AlignLeft | Qt::AlignTop,
                      smallMetrics.elidedText(feedTitle, Qt::ElideRight, feedRect.width()));
    painter->drawText(QRect(durationX, feedRect.top(), durationWidth + 1, feedRect.height()),
                      Qt::AlignLeft | Qt::AlignTop, duration);
    if (episode->video()) {
        // Centred 8 points left of the time, so within the gap the feed's title leaves free.
        const QImage video = BRPlayerImages::image(highlighted ? QStringLiteral("MiniVideoIndicatorHA")
                                                               : QStringLiteral("MiniVideoIndicator"));
        painter->drawImage(QPoint(durationX - 8 - video.width() / 2, feedRect.top() + 2), video);
    }
    painter->restore();
}
