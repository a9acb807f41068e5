/*
 * Paints the bar in two states: a flat palette colour while the window is in the background, a
 * gradient otherwise. The top line is drawn last, over either fill.
 */
#include "BRToolbar.h"
#include "HVWindow.h"
#include "HVWindowImageView.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

BRToolbar::BRToolbar(QWidget* parent) : HVToolbarView(parent) {
    leftSplitViewDivider()->setImage(QPixmap(QStringLiteral(":/images/BottombarSplitDividerL.png")));
    rightSplitViewDivider()->setImage(QPixmap(QStringLiteral(":/images/BottombarSplitDividerR.png")));
}

void BRToolbar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (HVWindowIsInBackground(this)) {
        painter.fillRect(event->rect(), palette().window());
    } else {
        painter.setClipRect(rect());
        // Lighter at the top, darker at the bottom, over the 35-point bar height.
        QLinearGradient gradient(QPointF(17.5, height()), QPointF(17.5, height() - 35.0));
        // Position 0 is the bottom edge and position 1 lies 35 above it, whatever the height. At
        // the hinted height of 23 these are y = 23 and y = -12, so the top row gets about two
        // thirds of the way to the top colour.
        gradient.setColorAt(0, gradientBottomColor());
        gradient.setColorAt(1, gradientTopColor());
        gradient.setSpread(QGradient::PadSpread);
        painter.fillRect(event->rect(), gradient);
    }
    painter.setClipping(false);
    painter.fillRect(QRect(0, 0, width(), 1), lineColor());
}
