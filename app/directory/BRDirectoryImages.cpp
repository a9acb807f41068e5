/*
 * Draws the directory's small pictures with QPainter and keeps each result by name. image() looks
 * in its table first and calls draw() on a miss; draw() picks the drawing function by exact name
 * or by the "DS" prefix and turns a trailing "H" into the variant's colours. The drawing functions
 * start from canvas(), so their coordinates are in points and the image has twice as many pixels
 * each way.
 */
#include "BRDirectoryImages.h"

#include "HVDrawing.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Drawn at twice their size in points, for sharp edges on dense screens.
constexpr qreal kScale = 2;

// A 20 by 20 canvas has 40 by 40 pixels, yet the device pixel ratio lets painters go on working in
// points. The fill is needed because a new QImage holds undefined pixels.
QImage canvas(int width, int height) {
    QImage image(int(width * kScale), int(height * kScale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    image.fill(Qt::transparent);
    return image;
}

// The sources' icons: 20 by 20 points, one colour.
QImage sourceIcon(const QString& name, const QColor& color) {
    QImage image = canvas(20, 20);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("DSAudio")) {
        // A note: two heads joined by a beam.
        p.setBrush(color);
        p.drawEllipse(QPointF(6, 15), 2.6, 2.1);
        p.drawEllipse(QPointF(14, 13), 2.6, 2.1);
        p.drawLine(QPointF(8.4, 15), QPointF(8.4, 4.5));
        p.drawLine(QPointF(16.4, 13), QPointF(16.4, 2.5));
        p.drawLine(QPointF(8.4, 4.5), QPointF(16.4, 2.5));
    } else if (name == QLatin1String("DSVideo")) {
        // A screen with a play mark.
        p.drawRoundedRect(QRectF(2, 4, 16, 12), 2, 2);
        // Without a pen the triangle keeps its exact size; the outline pen would widen it by 0.9
        // points on each side.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(8, 7), QPointF(13.5, 10), QPointF(8, 13)}));
    } else if (name == QLatin1String("DSEnhanced")) {
        // A five-pointed star.
        QPolygonF star;
        // Ten corners, 36 degrees apart, alternate between the outer radius 8.2 and the inner 3.6.
        // As y grows downwards, -90 degrees points up: corner 0 lies at (10, 2.4), the tip.
        for (int i = 0; i < 10; ++i) {
            const double radius = i % 2 ? 3.6 : 8.2;
            const double angle = (-90 + i * 36) * M_PI / 180;
            star << QPointF(10 + radius * std::cos(angle), 10.6 + radius * std::sin(angle));
        }
        p.drawPolygon(star);
    } else if (name == QLatin1String("DSGenres")) {
        // Four tiles.
        for (const QPointF& at : {QPointF(3, 3), QPointF(11, 3), QPointF(3, 11), QPointF(11, 11)})
            p.drawRoundedRect(QRectF(at, QSizeF(6, 6)), 1.5, 1.5);
    } else if (name == QLatin1String("DSSearch")) {
        // A magnifying glass.
        p.drawEllipse(QPointF(8.5, 8.5), 5, 5);
        pen.setWidthF(2.6);
        // The painter holds a copy of the pen, so the new width counts only once it is set again.
        p.setPen(pen);
        p.drawLine(QPointF(12.3, 12.3), QPointF(17, 17));
    } else if (name == QLatin1String("DSFeed")) {
        // A feed: a dot and two waves.
        p.setBrush(color);
        p.drawEllipse(QPointF(4.5, 15.5), 1.8, 1.8);
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree, from three o'clock counter-clockwise, so this is
        // the upper right quarter. Both arcs have their centre at (4, 15), with radii 8 and 14;
        // the parts of the rectangles outside the canvas are not drawn on.
        p.drawArc(QRectF(-4, 7, 16, 16), 0, 90 * 16);
        p.drawArc(QRectF(-10, 1, 28, 28), 0, 90 * 16);
    } else {
        return {};
    }
    return image;
}

// A rounded button face, stretched between caps of 4 points.
QImage headerButton(bool pressed) {
    QImage image = canvas(24, 22);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, 22);
    gradient.setColorAt(0, pressed ? QColor(0xc4, 0xc7, 0xcc) : QColor(0xfb, 0xfb, 0xfc));
    gradient.setColorAt(1, pressed ? QColor(0xa9, 0xad, 0xb3) : QColor(0xdd, 0xdf, 0xe3));
    p.setBrush(gradient);
    p.setPen(QPen(QColor(0x8a, 0x8e, 0x95), 1));
    // The half-point inset keeps the 1-point border whole: it covers 0 to 24 across the width.
    p.drawRoundedRect(QRectF(0.5, 0.5, 23, 20.5), 4, 4);
    return image;
}

// The video badge: a small frame with a play mark.
QImage videoBadge(const QColor& color) {
    QImage image = canvas(22, 14);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.2));
    // Inset by half the pen's width: 0.6 + 20.8 + 0.6 gives the full 22 points.
    p.drawRoundedRect(QRectF(0.6, 0.6, 20.8, 12.8), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF({QPointF(8.5, 3.8), QPointF(14, 7), QPointF(8.5, 10.2)}));
    return image;
}

// The selection names must be tested before the "DS" prefix, or they would reach sourceIcon, which
// has no drawing for them.
QImage draw(const QString& name) {
    if (name == QLatin1String("DSSelection") || name == QLatin1String("DSSelectionH"))
        return HVSelectionImage(name.endsWith(u'H'));
    if (name == QLatin1String("NavHeaderButton"))
        return headerButton(false);
    if (name == QLatin1String("NavHeaderButtonH"))
        return headerButton(true);
    if (name == QLatin1String("EpisodesVideo"))
        return videoBadge(QColor(0x78, 0x7c, 0x84));
    if (name == QLatin1String("EpisodesVideoH"))
        return videoBadge(Qt::white);
    if (name.startsWith(QLatin1String("DS"))) {
        // "DSAudioH" becomes "DSAudio" in white. The test is case-sensitive, so the small h of
        // "DSSearch" does not make it a selected variant.
        const bool selected = name.endsWith(u'H');
        return sourceIcon(selected ? name.chopped(1) : name,
                          selected ? QColor(Qt::white) : QColor(0x4a, 0x4f, 0x57));
    }
    return {};
}

} // namespace

QImage BRDirectoryImages::image(const QString& name) {
    static QHash<QString, QImage> drawn;
    const auto found = drawn.constFind(name);
    if (found != drawn.constEnd())
        return *found;
    const QImage image = draw(name);
    // An empty image for an unknown name is kept too, so a repeated request for it does not draw
    // again. Callers get copies that share their pixels with the table until one is changed.
    drawn.insert(name, image);
    return image;
}
