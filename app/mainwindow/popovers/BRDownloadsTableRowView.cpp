/*
 * Paints the separator line of a downloads row. Switching the flag schedules a repaint, and the
 * paint handler then reads the flag to decide whether it draws, so the flag is the one piece of
 * state the two share.
 */
#include "BRDownloadsTableRowView.h"

#include <QLinearGradient>
#include <QPainter>

namespace {
// Light grey, clear at both ends and solid in the middle; made once.
const QGradientStops& separatorStops() {
    static const QGradientStops stops{{0.0, QColor::fromRgbF(0.8f, 0.8f, 0.8f, 0.0f)},
                                      {0.5, QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f)},
                                      {1.0, QColor::fromRgbF(0.8f, 0.8f, 0.8f, 0.0f)}};
    return stops;
}
} // namespace

BRDownloadsTableRowView::BRDownloadsTableRowView(QWidget* parent) : QWidget(parent) {}

void BRDownloadsTableRowView::setDrawsSeparator(bool draws) {
    if (draws == m_drawsSeparator)
        return;
    m_drawsSeparator = draws;
    update();
}

void BRDownloadsTableRowView::drawSeparatorInRect(QPainter* painter, const QRect& bounds) const {
    if (!m_drawsSeparator)
        return;
    // The line is the last pixel row inside the bounds: for a row of height 57 at y 0 it lies at y
    // 56.
    const QRectF line(bounds.x(), bounds.y() + bounds.height() - 1, bounds.width(), 1);
    QLinearGradient gradient(line.topLeft(), line.topRight());
    gradient.setStops(separatorStops());
    painter->fillRect(line, gradient);
}

void BRDownloadsTableRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawSeparatorInRect(&painter, rect());
}
