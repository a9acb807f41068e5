/*
 * Paints the backdrop in three layers: the tiled pattern, the line under the heading, then the
 * divider shared with the activity rows. Pattern and line colour both depend on whether the window
 * is in the background.
 */
#include "BRActivityBackgroundView.h"
#include "HVWindow.h"

#include "BRActivityRowView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

BRActivityBackgroundView::BRActivityBackgroundView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

QColor BRActivityBackgroundView::headingLineColor(bool inBackground) {
    return inBackground ? QColor::fromRgbF(0.86f, 0.86f, 0.86f) : QColor(217, 221, 226);
}

void BRActivityBackgroundView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const bool inBackground = HVWindowIsInBackground(this);
    const QPixmap pattern(inBackground ? QStringLiteral(":/images/SourcesBackgroundPatternD.png")
                                       : QStringLiteral(":/images/SourcesBackgroundPattern.png"));
    // The offset ties the tiles to the widget's origin: a repaint starting at x = 40 starts 40
    // pixels into the pattern, so partial repaints join without a seam.
    if (!pattern.isNull())
        painter.drawTiledPixmap(event->rect(), pattern, event->rect().topLeft());
    painter.save();
    painter.fillRect(QRect(0, kHeadingHeight - 1, width(), 1), headingLineColor(inBackground));
    painter.restore();
    BRActivityRowView::drawSourceListDivider(painter, width(), height());
}
