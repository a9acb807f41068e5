/*
 * Paints a row's background and supplies the divider drawing that the pane's background and table
 * also use. Each paint works from the back forward: line colour, fill, divider.
 */
#include "BRActivityRowView.h"
#include "HVWindow.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

BRActivityRowView::BRActivityRowView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

QColor BRActivityRowView::lineColor(bool inBackground) {
    return inBackground ? QColor::fromRgbF(0.93f, 0.93f, 0.93f) : QColor::fromRgbF(0.867f, 0.886f, 0.914f);
}

QColor BRActivityRowView::fillColor(bool inBackground) {
    return inBackground ? QColor::fromRgbF(0.93f, 0.93f, 0.93f) : QColor(234, 238, 244);
}

void BRActivityRowView::drawSourceListDivider(QPainter& painter, int width, int height) {
    // Loaded on the first call and then shared by every caller.
    static const QImage divider(QStringLiteral(":/images/SourceListDividerR.png"));
    // The first two columns are skipped below, so an image this narrow would leave nothing to
    // draw.
    if (divider.isNull() || divider.width() <= 2)
        return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The remaining columns are squeezed into one at the right edge. At height 30 the image is
    // stretched over 430, from -200 to 230, so only its middle part shows.
    painter.drawImage(QRectF(width - 1, -200, 1, height + 400), divider,
                      QRectF(2, 0, divider.width() - 2, divider.height()));
    painter.restore();
}

void BRActivityRowView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const bool inBackground = HVWindowIsInBackground(this);
    painter.fillRect(event->rect(), lineColor(inBackground));
    // All but the bottom line: that line keeps the darker colour and separates the rows.
    painter.fillRect(event->rect().intersected(QRect(0, 0, width(), height() - 1)), fillColor(inBackground));
    drawSourceListDivider(painter, width(), height());
}
