/*
 * Paints a bookmark row as an elided title on the left and its time on the right. The time is
 * measured first, and the title gets the width that remains.
 */
#include "BRPlayerBookmarksRowView.h"

#include "BRPlayerObjectListModel.h"
#include "BRTimecodeValueTransformer.h"
#include "CDBookmark.h"

#include <QPainter>

QColor BRPlayerBookmarksRowView::dimmedTextColour(bool selectedAndEmphasized) {
    return selectedAndEmphasized ? grey(1.0, 0.5) : grey(0.5);
}

void BRPlayerBookmarksRowView::paintContents(QPainter* painter, const QStyleOptionViewItem& option,
                                             const QModelIndex& index, bool selected, bool emphasized) const {
    auto* bookmark =
        static_cast<CDBookmark*>(index.data(BRPlayerObjectListModel::ObjectRole).value<ManagedObject*>());
    // A row may still be painted after its bookmark was deleted, so nothing is read from it then.
    if (!bookmark || bookmark->isDeleted())
        return;
    const bool highlighted = selected && emphasized;
    const QRect cell = option.rect;
    const QString time =
        BRTimecodeValueTransformer::registeredOrDefault()->transformedValue(bookmark->position()).toString();
    // In a 300 pixel cell starting at 0, a 40 pixel time makes this 52: the title covers 8 to 241
    // and the time box starts at 247.
    const int timeWidth = option.fontMetrics.horizontalAdvance(time) + 12;
    painter->save();
    painter->setPen(highlighted ? grey(1.0) : hudStyle() ? grey(0.9) : grey(0.0));
    const QRect titleRect(cell.left() + 8, cell.top(), cell.width() - timeWidth - 14, cell.height());
    painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(bookmark->title(), Qt::ElideRight, titleRect.width()));
    painter->setPen(dimmedTextColour(highlighted));
    painter->drawText(QRect(cell.right() - timeWidth, cell.top(), timeWidth - 6, cell.height()),
                      Qt::AlignVCenter | Qt::AlignRight, time);
    painter->restore();
}
