/*
 * Paints a circle whose inside shows either a pie for m_progress or a single hand for
 * m_animationIndex, as m_indeterminate decides. setProgress() asks for a repaint itself; the
 * setters for the colours, the mode and the index only store their value, so their caller has to
 * call update().
 */
#include "BRSpinProgessView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

BRSpinProgessView::BRSpinProgessView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void BRSpinProgessView::setProgress(double progress) {
    // NaN compares unequal even to itself; the explicit tests spell out that it counts as a
    // change.
    const bool differs = std::isnan(progress) || std::isnan(m_progress) || progress != m_progress;
    m_progress = progress;
    if (differs)
        update();
}

void BRSpinProgessView::drawRoundedRectangle(QPainter& painter, const QRectF& rect, float radius,
                                             bool stroke) {
    painter.save();
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    if (stroke)
        painter.strokePath(path, painter.pen());
    else
        painter.fillPath(path, painter.brush().style() == Qt::NoBrush ? QBrush(painter.pen().color())
                                                                      : painter.brush());
    painter.restore();
}

void BRSpinProgessView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const float lineWidth = std::max(1.5f, 0.02f * float(bounds.width()));
    const float side = float(std::min(bounds.width(), bounds.height()));
    // Inset by a whole line width, because the pen spreads half its width to each side of the
    // circle.
    const QRectF circle =
        QRectF(bounds.topLeft(), QSizeF(side, side)).adjusted(lineWidth, lineWidth, -lineWidth, -lineWidth);

    painter.setBrush(m_fillColor);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(m_strokeColor, lineWidth));
    painter.drawEllipse(circle);

    if (m_indeterminate) {
        constexpr float pi = std::numbers::pi_v<float>;
        // Twelve steps make a turn: index 0 gives -pi, a hand pointing straight down, and index 3
        // gives -pi/2, pointing left, so a rising index turns it clockwise.
        const float angle = float(m_animationIndex) / 12.0f * 2.0f * pi - pi;
        const float radius = float(bounds.width()) / 2.0f;
        const QPointF centre = bounds.center();
        painter.drawLine(
            centre, QPointF(centre.x() + radius * std::sin(angle), centre.y() - radius * std::cos(angle)));
        return;
    }
    // Clockwise on screen from twelve o'clock: Qt's arc angles grow counter-clockwise.
    QPainterPath pie;
    pie.moveTo(circle.center().x(), circle.top());
    // A progress of 0.25 sweeps -90 degrees, from the top to three o'clock.
    pie.arcTo(circle, 90.0, -360.0 * m_progress);
    pie.lineTo(circle.center());
    pie.closeSubpath();
    painter.fillPath(pie, m_strokeColor);
}
