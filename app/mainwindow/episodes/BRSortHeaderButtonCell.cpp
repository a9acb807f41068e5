/*
 * Measures and paints the sort button without keeping any state: the caller passes the painter,
 * frame, title and both mouse flags each time. Measuring and drawing use the same font, so a cell
 * sized for a title has room for it.
 */
#include "BRSortHeaderButtonCell.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

QFont BRSortHeaderButtonCell::titleFont() {
    QFont font(QStringLiteral("Helvetica"));
    font.setBold(true);
    font.setPointSizeF(11);
    return font;
}

QSize BRSortHeaderButtonCell::cellSize(const QString& title) {
    const int titleWidth = QFontMetrics(titleFont()).horizontalAdvance(title);
    // The drawing relies on this sum: 8 before the title, 4 between, 7 for the triangle, 6 after
    // it. A title 60 wide gives a cell 85 wide, with the triangle from x = 72 to 79.
    return {titleWidth + 8 + 4 + 7 + 6, 14};
}

// Fills with the painter's current brush, so the caller sets that first; the pen plays no part.
void BRSortHeaderButtonCell::drawDisclosureInRect(QPainter& painter, const QRectF& rect) {
    painter.save();
    QPainterPath path;
    path.moveTo(rect.x(), rect.y());
    path.lineTo(rect.x() + rect.width(), rect.y());
    path.lineTo(rect.x() + rect.width() / 2, rect.y() + rect.height());
    path.closeSubpath();
    painter.fillPath(path, painter.brush());
    painter.restore();
}

void BRSortHeaderButtonCell::drawWithFrame(QPainter& painter, const QRect& frame, const QString& title,
                                           bool mouseInside, bool highlighted) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(titleFont());
    const QRect titleRect = frame.adjusted(8, 0, -8, 0);
    // QRect::right() is one less than left plus width, hence the + 1.
    const QRectF triangle(frame.right() + 1 - 13, 5, 7, 5);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (!mouseInside) {
        const QColor grey = QColor::fromRgbF(0.57f, 0.57f, 0.57f);
        painter.setPen(grey);
        painter.drawText(titleRect, flags, title);
        painter.setBrush(grey);
        drawDisclosureInRect(painter, triangle);
        painter.restore();
        return;
    }
    // Half the height rounds the ends into half circles: 7 for a frame 14 high.
    const qreal radius = frame.height() / 2.0;
    const float fill = highlighted ? 0.6f : 0.74f;
    QPainterPath pill;
    pill.addRoundedRect(QRectF(frame), radius, radius);
    painter.fillPath(pill, QColor::fromRgbF(fill, fill, fill));
    // An engraved look: a light copy one point above.
    const QColor shadow = QColor::fromRgbF(0.7f, 0.7f, 0.7f);
    // The copy is drawn first so that the white title and triangle land on top of it.
    painter.setPen(shadow);
    painter.drawText(titleRect.translated(0, -1), flags, title);
    painter.setBrush(shadow);
    drawDisclosureInRect(painter, triangle.translated(0, -1));
    painter.setPen(Qt::white);
    painter.drawText(titleRect, flags, title);
    painter.setBrush(Qt::white);
    drawDisclosureInRect(painter, triangle);
    painter.restore();
}
