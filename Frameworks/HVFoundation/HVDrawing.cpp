/*
 * Paints images stretched over a rectangle, fills or strokes rounded rectangles, and builds
 * tinted, shadowed and gradient images. The three-part and nine-part functions only work out
 * rectangles in points; a PieceState holds the painter's settings while they run, and drawPiece
 * turns each source rectangle into pixels and paints it. The versions without a fraction pass on
 * 1.0. A shadow is built in steps: the image is recoloured, the copy is blurred in place by
 * repeated box passes, and the image is drawn over it. A null image gives an empty result or draws
 * nothing.
 */
#include "HVDrawing.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The image's size in points.
QSizeF pointSize(const QImage& image) {
    return image.deviceIndependentSize();
}

// Draws the source rectangle (in points of the image) into the destination.
void drawPiece(QPainter* painter, const QImage& image, const QRectF& source, const QRectF& destination) {
    // The callers leave this check to drawPiece, so they may pass the zero or negative sizes that
    // come out when the insets or caps use up the whole rectangle.
    if (destination.width() <= 0 || destination.height() <= 0 || source.width() <= 0 || source.height() <= 0)
        return;
    const qreal ratio = image.devicePixelRatio();
    // QPainter takes the source rectangle in the image's pixels, not points. At a ratio of 2, a
    // source of (4, 0, 8, 10) points becomes (8, 0, 16, 20) pixels.
    const QRectF pixels(source.x() * ratio, source.y() * ratio, source.width() * ratio,
                        source.height() * ratio);
    painter->drawImage(destination, image, pixels);
}

// The painter set up for the pieces: source-over at the opacity, no smoothing hints.
class PieceState {
public:
    PieceState(QPainter* painter, float fraction) : m_painter(painter) {
        painter->save();
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Multiplies with the opacity the painter already has, so a fraction of 0.5 on a painter
        // at 0.5 draws at 0.25. Fractions outside 0 to 1 are brought to the nearer end.
        painter->setOpacity(painter->opacity() * std::clamp(double(fraction), 0.0, 1.0));
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    ~PieceState() { m_painter->restore(); }
    // A copy would restore the painter a second time and take off a state that belongs to the
    // caller.
    PieceState(const PieceState&) = delete;
    PieceState& operator=(const PieceState&) = delete;

private:
    QPainter* m_painter;
};

} // namespace

void HVDrawRoundedRectangle(QPainter* painter, bool stroke, const QRectF& rect, double radius) {
    if (!painter)
        return;
    // Half the shorter side is the largest radius whose arcs still fit: a rectangle of 100 by 20
    // with a radius of 30 gets 10, and its short sides become half circles.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    const double minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    // Around from the middle of one long side, each corner an arc of the radius.
    QPainterPath path;
    path.moveTo(rect.center().x(), maxY);
    // Qt counts angles counter-clockwise from three o'clock, so 270 is the bottom of the circle
    // and -90 sweeps clockwise to its left. arcTo first draws a line from the current point to the
    // arc's start, which is how the straight sides come about.
    path.arcTo(QRectF(minX, maxY - 2 * r, 2 * r, 2 * r), 270, -90);
    path.arcTo(QRectF(minX, minY, 2 * r, 2 * r), 180, -90);
    path.arcTo(QRectF(maxX - 2 * r, minY, 2 * r, 2 * r), 90, -90);
    path.arcTo(QRectF(maxX - 2 * r, maxY - 2 * r, 2 * r, 2 * r), 0, -90);
    path.closeSubpath();
    painter->save();
    if (stroke)
        painter->strokePath(path, painter->pen());
    else
        painter->fillPath(path, painter->brush());
    painter->restore();
}

void HVDrawThreePartImageWithFraction(QPainter* painter, const QImage& image, int capWidth,
                                      const QRectF& rect, float fraction) {
    if (!painter || image.isNull())
        return;
    const PieceState state(painter, fraction);
    const QSizeF size = pointSize(image);
    const double W = size.width(), H = size.height();
    const double c = capWidth;
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();

    drawPiece(painter, image, QRectF(0, 0, c, H), QRectF(x, y, c, h));
    // The whole points between the two caps. At zero or below only the caps are drawn.
    const long middle = long(std::trunc(w - 2 * c));
    if (middle > 0) {
        // At least 1, because the tile is also the loop's step: an image no wider than its two
        // caps would otherwise give a step of zero or less and the loop would not end.
        const long tile = std::max(1L, long(std::trunc(W - 2 * c)));
        const long start = long(std::trunc(x + c));
        // The last tile is not cut to fit. With a cap of 10, an image 50 wide and a rectangle 100
        // wide at x 0, tiles of 30 start at 10, 40 and 70 and the last one ends at 100; the right
        // cap, drawn afterwards, lies over its last 10 points.
        for (long position = start; position < start + middle; position += tile)
            drawPiece(painter, image, QRectF(c, 0, double(tile), H),
                      QRectF(double(position), y, double(tile), h));
    }
    drawPiece(painter, image, QRectF(W - c, 0, c, H), QRectF(x + w - c, y, c, h));
}

void HVDrawThreePartImage(QPainter* painter, const QImage& image, int capWidth, const QRectF& rect) {
    HVDrawThreePartImageWithFraction(painter, image, capWidth, rect, 1.0f);
}

void HVDrawNinePartImageWithFraction(QPainter* painter, const QImage& image, const QRectF& rect,
                                     const HVEdgeInsets& insets, float fraction) {
    if (!painter || image.isNull())
        return;
    const PieceState state(painter, fraction);
    const QSizeF size = pointSize(image);
    const double W = size.width(), H = size.height();
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const double top = insets.top, left = insets.left, bottom = insets.bottom, right = insets.right;
    // mw and mh measure the middle of the destination, sw and sh that of the image. With insets of
    // 10, an image of 30 by 30 and a rectangle of 100 by 50, a centre of 10 by 10 is stretched to
    // 80 by 30.
    const double mw = w - left - right, mh = h - top - bottom;
    const double sw = W - left - right, sh = H - top - bottom;
    const double bottomY = y + h - bottom, rightX = x + w - right;

    // Corners, then the edges, then the centre; y grows downward, so the image's bottom strip is
    // its last rows and goes to the destination's last rows.
    drawPiece(painter, image, QRectF(0, H - bottom, left, bottom), QRectF(x, bottomY, left, bottom));
    drawPiece(painter, image, QRectF(0, 0, left, top), QRectF(x, y, left, top));
    drawPiece(painter, image, QRectF(W - right, 0, right, top), QRectF(rightX, y, right, top));
    drawPiece(painter, image, QRectF(W - right, H - bottom, right, bottom),
              QRectF(rightX, bottomY, right, bottom));
    drawPiece(painter, image, QRectF(0, top, left, sh), QRectF(x, y + top, left, mh));
    drawPiece(painter, image, QRectF(left, 0, sw, top), QRectF(x + left, y, mw, top));
    drawPiece(painter, image, QRectF(W - right, top, right, sh), QRectF(rightX, y + top, right, mh));
    drawPiece(painter, image, QRectF(left, H - bottom, sw, bottom), QRectF(x + left, bottomY, mw, bottom));
    drawPiece(painter, image, QRectF(left, top, sw, sh), QRectF(x + left, y + top, mw, mh));
}

void HVDrawNinePartImage(QPainter* painter, const QImage& image, const QRectF& rect,
                         const HVEdgeInsets& insets) {
    HVDrawNinePartImageWithFraction(painter, image, rect, insets, 1.0f);
}

void savelyDraw(QPainter* painter, const std::function<void()>& block) {
    if (!painter)
        return;
    // The block has to pair its own save and restore calls, since the restore below takes off just
    // the topmost state.
    painter->save();
    if (block)
        block();
    painter->restore();
}

QImage imageWithColor(const QImage& image, const QColor& color) {
    if (image.isNull())
        return {};
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return {};
    // Must match the image's ratio before the painter is opened: both then have the same size in
    // points, and drawing at (0, 0) covers the result exactly. At a ratio of 1, an image of ratio
    // 2 would cover a quarter of it.
    result.setDevicePixelRatio(image.devicePixelRatio());
    result.fill(color);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Keeps the colour where the image is opaque, in proportion to its opacity.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationAtop);
    painter.drawImage(QPointF(0, 0), image);
    return result;
}

namespace {

// One pass of a box blur of the given radius along rows (horizontal) or columns, on premultiplied
// pixels, edges clamped.
void boxBlur(QImage& image, int radius, bool horizontal) {
    // Reads the rows as 32-bit QRgb values, so the image must be in a 32-bit format. As the pixels
    // are premultiplied and every division rounds down, no colour value ends up above its alpha.
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w, length = horizontal ? w : h;
    // Holds the line as it was before the pass. The results go straight into the image, and
    // without this copy blurred pixels would be summed again for their neighbours.
    std::vector<QRgb> line(static_cast<size_t>(length));
    const int span = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = at(i);
        long sum[4] = {0, 0, 0, 0};
        auto add = [&](QRgb p, int sign) {
            sum[0] += sign * qAlpha(p);
            sum[1] += sign * qRed(p);
            sum[2] += sign * qGreen(p);
            sum[3] += sign * qBlue(p);
        };
        auto pixel = [&](int i) { return line[size_t(std::clamp(i, 0, length - 1))]; };
        for (int i = -radius; i <= radius; ++i)
            add(pixel(i), 1);
        // The sum covers the pixels from i - radius to i + radius and slides by one after each
        // write, so the cost per pixel does not grow with the radius. With radius 1, the values 0
        // 0 90 0 0 become 0 30 30 30 0.
        for (int i = 0; i < length; ++i) {
            at(i) = qRgba(int(sum[1] / span), int(sum[2] / span), int(sum[3] / span), int(sum[0] / span));
            add(pixel(i - radius), -1);
            add(pixel(i + radius + 1), 1);
        }
    }
}

} // namespace

QImage imageWithShadow(const QImage& image, const HVShadow& shadow) {
    if (image.isNull())
        return {};
    const qreal ratio = image.devicePixelRatio();
    QImage cast = imageWithColor(image, shadow.color);
    // Three box passes come close to the Gaussian a shadow's blur radius stands for.
    const int radius = int(std::lround(shadow.blurRadius * ratio / 2));
    if (radius > 0) {
        cast.setDevicePixelRatio(1);
        for (int pass = 0; pass < 3; ++pass) {
            boxBlur(cast, radius, true);
            boxBlur(cast, radius, false);
        }
        // Needed before drawing, so that the blurred copy has the same size in points as the image
        // again.
        cast.setDevicePixelRatio(ratio);
    }
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return {};
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // The shadow goes first so that the image lies over it. The painter works in points here,
    // which is why the offset needs no scaling.
    painter.drawImage(shadow.offset, cast);
    painter.drawImage(QPointF(0, 0), image);
    return result;
}

QImage HVSelectionImage(bool inBackground) {
    // A vertical gradient with a lighter line at its top, drawn at twice its size in points.
    const QColor top = inBackground ? QColor(0xb6, 0xbb, 0xc3) : QColor(0x6c, 0xa0, 0xe2);
    const QColor bottom = inBackground ? QColor(0x92, 0x98, 0xa1) : QColor(0x3a, 0x70, 0xc4);
    const QColor line = inBackground ? QColor(0xc8, 0xcc, 0xd2) : QColor(0x8c, 0xb6, 0xec);
    constexpr qreal scale = 2;
    QImage image(int(8 * scale), int(32 * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // With the ratio set, coordinates are in points: the gradient runs over all 32 of them, which
    // is 64 pixel rows, and the 1-point line below covers the top two rows.
    QLinearGradient gradient(0, 0, 0, 32);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillRect(QRectF(0, 0, 8, 32), gradient);
    p.fillRect(QRectF(0, 0, 8, 1), line);
    return image;
}
