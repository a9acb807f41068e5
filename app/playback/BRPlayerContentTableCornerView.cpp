/*
 * Paints over the panel's bottom edge in two passes: the dark style first fills a frame shape,
 * then both styles erase the areas outside the rounded corners. Erasing comes last so that it also
 * cuts the frame's own outer corners.
 */
#include "BRPlayerContentTableCornerView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

BRPlayerContentTableCornerView::BRPlayerContentTableCornerView(QWidget* parent) : QWidget(parent) {
    // The view lies over the list, so clicks must pass through to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BRPlayerContentTableCornerView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double W = width();
    const double H = height();
    // The paths are given with y upwards from the bottom edge; flip them into the widget.
    painter.translate(0, H);
    painter.scale(1, -1);
    // The dirty rectangle is flipped too: at height 12, one at y 2 with height 4 moves to y 6.
    const QRectF dirty(event->rect().x(), H - event->rect().y() - event->rect().height(),
                       event->rect().width(), event->rect().height());
    if (m_hudStyle) {
        painter.save();
        QPainterPath frame;
        frame.moveTo(0, 0);
        frame.lineTo(0, H);
        frame.lineTo(1, H);
        frame.lineTo(1, 11);
        frame.cubicTo(1, 1, 1, 1, 11, 1);
        frame.lineTo(W - 11, 1);
        frame.cubicTo(W - 1, 1, W - 1, 1, W - 1, 11);
        frame.lineTo(W - 1, H);
        frame.lineTo(W, H);
        frame.lineTo(W, 0);
        frame.closeSubpath();
        painter.setClipPath(frame);
        QColor dark;
        dark.setRgbF(0.05f, 0.05f, 0.05f, 1.0f);
        painter.fillRect(dirty, dark);
        painter.restore();
    }
    painter.save();
    QPainterPath corners;
    corners.moveTo(0, 0);
    // Runs up the side and back down to 10, enclosing no area there, so only the two slivers
    // outside the curves are left to clear.
    corners.lineTo(0, H);
    corners.lineTo(0, 10);
    corners.cubicTo(0, 0, 0, 0, 10, 0);
    corners.lineTo(W - 10, 0);
    corners.cubicTo(W, 0, W, 0, W, 10);
    corners.lineTo(W, H);
    corners.lineTo(W, 0);
    corners.closeSubpath();
    painter.setClipPath(corners);
    // Clear zeroes colour and alpha whatever the brush.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(dirty, Qt::transparent);
    painter.restore();
}
