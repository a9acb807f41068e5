/*
 * Draws a push button by hand, without the style's painting: paintEvent passes the widget's
 * rectangle to drawBezel and then to drawTitle, so the text lies on top of the bezel. Both get
 * their geometry from that frame through fillRect, strokeRect and titleRect. The size hint, the
 * title's rectangle and its drawing share titleFont, so the measured width fits the drawn text.
 */
#include "BRPopoverButtonCell.h"

#include "HVDrawing.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr double kRadius = 4;

QColor white(double level, double alpha = 1.0) {
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

QPainterPath rounded(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, kRadius, kRadius);
    return path;
}
} // namespace

BRPopoverButtonCell::BRPopoverButtonCell(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setFont(titleFont());
    setFlat(true);
}

QFont BRPopoverButtonCell::titleFont() {
    QFont font = QApplication::font();
    font.setPointSizeF(11);
    return font;
}

QSize BRPopoverButtonCell::sizeHint() const {
    const double width = QFontMetricsF(titleFont()).horizontalAdvance(text());
    return QSize(int(std::ceil(width)) + 20, 32);
}

QRectF BRPopoverButtonCell::fillRect(const QRectF& frame) {
    // Leaves 4 points at the left, 6 at the right, 3 above and 8 below, where the light edge
    // shows. A frame of 100 by 32 at the origin gives a bezel at (4, 3) of 90 by 21.
    return QRectF(frame.x() + 4, frame.y() + 3, frame.width() - 10, frame.height() - 11);
}

QRectF BRPopoverButtonCell::strokeRect(const QRectF& frame) {
    return fillRect(frame).translated(0.5, 0.5);
}

QRectF BRPopoverButtonCell::titleRect(const QRectF& frame) const {
    const QFontMetricsF metrics(titleFont());
    const float textWidth = float(metrics.horizontalAdvance(text()));
    const float textHeight = float(metrics.height());
    // Moving back 2 points balances the 4 added to the width, so the text stays centred. In a
    // frame 100 wide at x = 0, a text of 61 gives floor(19.5) - 2 = 17 and a rectangle 65 wide.
    const float x = std::floor(float(frame.x()) + (float(frame.width()) - textWidth) / 2.0f) - 2.0f;
    const float y = std::floor(float(frame.y()) + (float(frame.height()) - textHeight) / 2.0f) + 1.0f;
    return QRectF(x, y, textWidth + 4, textHeight);
}

void BRPopoverButtonCell::drawBezel(QPainter* painter, const QRectF& frame) const {
    const QRectF fill = fillRect(frame);
    const QRectF stroke = strokeRect(frame);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // The light edge: the bezel's shape two points lower, showing below it.
    painter->setBrush(white(1.0, 0.7));
    painter->drawPath(rounded(fill.translated(0, 2)));
    static const QGradientStops stops{{0.0, white(1.0)}, {1.0, white(0.95)}};
    QLinearGradient gradient(fill.topLeft(), fill.bottomLeft());
    gradient.setStops(stops);
    painter->setBrush(gradient);
    painter->drawPath(rounded(fill));
    if (isDown()) {
        // The outline cast as a shadow one point down, inside the outline only: pressed in.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Sized in device pixels to stay sharp on dense screens: a frame of 100 by 32 at a ratio
        // of 2 needs 200 by 64 pixels.
        QImage outline((frame.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        outline.setDevicePixelRatio(ratio);
        outline.fill(Qt::transparent);
        {
            // This painter lives in its own block so that it has finished with the image before
            // imageWithShadow reads it.
            QPainter image(&outline);
            image.setRenderHint(QPainter::Antialiasing);
            // The stroke is in the frame's coordinates, so the frame's corner is moved to the
            // image's origin.
            image.translate(-frame.topLeft());
            image.setPen(QPen(white(0.7), 1));
            image.setBrush(Qt::NoBrush);
            image.drawPath(rounded(stroke));
        }
        static const HVShadow shadow{QColor::fromRgbF(0, 0, 0, 0.3f), QPointF(0, 1), 2};
        painter->setClipPath(rounded(stroke), Qt::IntersectClip);
        painter->drawImage(frame.topLeft(), imageWithShadow(outline, shadow));
        // Lifted before the outline is stroked, as the clip runs along the middle of that line and
        // would cut off its outer half.
        painter->setClipping(false);
    }
    painter->setPen(QPen(white(0.7), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(rounded(stroke));
    painter->restore();
}

QRectF BRPopoverButtonCell::drawTitle(QPainter* painter, const QRectF& frame) const {
    const QRectF rect = titleRect(frame);
    painter->save();
    painter->setFont(titleFont());
    painter->setPen(white(0.4));
    painter->drawText(rect, Qt::AlignHCenter | Qt::AlignTop, text());
    painter->restore();
    return rect;
}

void BRPopoverButtonCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF frame(rect());
    drawBezel(&painter, frame);
    drawTitle(&painter, frame);
}
