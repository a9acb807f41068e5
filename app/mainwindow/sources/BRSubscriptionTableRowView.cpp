/*
 * Paints one list row in layers: a tiled pattern or a flat selection colour, then a one-pixel
 * pattern line at the bottom and a divider strip at the right. drawRow runs the steps in that
 * order under a clip, and the smaller methods can also be called alone, as the table does to fill
 * the area around its rows.
 */
#include "BRSubscriptionTableRowView.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

QColor BRSubscriptionTableRowView::selectionColor(bool inBackground) {
    return inBackground ? QColor::fromRgbF(0.87f, 0.87f, 0.87f) : QColor(207, 214, 222);
}

void BRSubscriptionTableRowView::fillPattern(QPainter& painter, const QRect& rect, bool inBackground) {
    const QPixmap pattern(inBackground ? QStringLiteral(":/images/SourcesBackgroundPatternD.png")
                                       : QStringLiteral(":/images/SourcesBackgroundPattern.png"));
    if (pattern.isNull())
        painter.fillRect(rect, inBackground ? QColor(238, 238, 238) : QColor(230, 234, 239));
    else
        painter.fillRect(rect, QBrush(pattern));
}

void BRSubscriptionTableRowView::drawDivider(QPainter& painter, const QRect& rect) {
    // Loaded once, at the first call. A QImage, unlike a QPixmap, may outlive the application
    // object, so it can be a static.
    static const QImage divider(QStringLiteral(":/images/SourceListDividerR.png"));
    if (!divider.isNull())
        painter.drawImage(rect, divider);
}

void BRSubscriptionTableRowView::drawBackground(QPainter& painter, const QRect& rect, bool selected,
                                                bool inBackground) {
    if (!selected)
        fillPattern(painter, rect, inBackground);
}

void BRSubscriptionTableRowView::drawSelection(QPainter& painter, const QRect& rect, bool inBackground) {
    painter.fillRect(rect, selectionColor(inBackground));
}

void BRSubscriptionTableRowView::drawSeparator(QPainter& painter, const QRect& bounds, bool inBackground) {
    fillPattern(painter, QRect(bounds.left(), bounds.top() + bounds.height() - 1, bounds.width(), 1),
                inBackground);
    // The strip is 100 pixels tall whatever the row's height; the clip set in drawRow cuts off
    // what hangs below the row.
    drawDivider(painter, QRect(bounds.left() + bounds.width() - 3, bounds.top(), 3, 100));
}

void BRSubscriptionTableRowView::drawRow(QPainter& painter, const QRect& bounds, bool selected,
                                         bool inBackground) {
    painter.save();
    painter.setClipRect(bounds);
    drawBackground(painter, bounds, selected, inBackground);
    if (selected)
        drawSelection(painter, bounds, inBackground);
    drawSeparator(painter, bounds, inBackground);
    painter.restore();
}
