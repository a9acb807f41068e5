/*
 * Paints a plain grey strip whose shade follows the window's active state: paintEvent picks the
 * colour, and changeEvent asks for a repaint.
 */
#include "BRWindowFrameView.h"
#include "HVWindow.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

BRWindowFrameView::BRWindowFrameView(QWidget* parent) : QWidget(parent) {}

QColor BRWindowFrameView::fillColor(bool windowActive) {
    return QColor::fromRgbF(windowActive ? 0.5f : 0.55f, windowActive ? 0.5f : 0.55f,
                            windowActive ? 0.5f : 0.55f);
}

void BRWindowFrameView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only the exposed area is filled, which suffices for a uniform colour.
    painter.fillRect(event->rect(), fillColor(!HVWindowIsInBackground(this)));
}

// The shade is read only while painting, so an activation change must request a new paint.
void BRWindowFrameView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange)
        update();
    QWidget::changeEvent(event);
}
