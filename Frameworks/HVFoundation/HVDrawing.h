#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include <functional>

class QPainter;

// Drawing of stretchable images and rounded shapes for the application's own controls, and tinted
// and shadowed copies of images. Everything draws with the given painter in its coordinate system.
// Images are measured in points (their pixel size over their device pixel ratio) and are drawn
// upright: the image's top strip lands at the destination's top, its bottom strip at the bottom.

// Insets of a nine-part image, in points.
struct HVEdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

// Fills (stroke false, with the painter's brush) or strokes (with its pen) a rounded rectangle;
// the painter's state is the same afterwards.
void HVDrawRoundedRectangle(QPainter* painter, bool stroke, const QRectF& rect, double radius);

// A horizontal three-part image: left cap, the middle tiled at its own width from whole-number
// positions, right cap; every piece stretched to the destination's height. Opacity 0 to 1.
void HVDrawThreePartImageWithFraction(QPainter* painter, const QImage& image, int capWidth,
                                      const QRectF& rect, float fraction);
void HVDrawThreePartImage(QPainter* painter, const QImage& image, int capWidth, const QRectF& rect);

// A nine-part image: corners at their own size, edges stretched along their side, the centre both
// ways. A piece whose destination has no positive width or height is left out.
void HVDrawNinePartImageWithFraction(QPainter* painter, const QImage& image, const QRectF& rect,
                                     const HVEdgeInsets& insets, float fraction);
void HVDrawNinePartImage(QPainter* painter, const QImage& image, const QRectF& rect,
                         const HVEdgeInsets& insets);

// Saves the painter's state, runs the block (when there is one) and restores the state.
void savelyDraw(QPainter* painter, const std::function<void()>& block = {});

// The image's shape in the colour: each pixel has the colour at the image's opacity there.
QImage imageWithColor(const QImage& image, const QColor& color);

// A shadow as a copy of an image casts it: colour, offset in points (x to the right, y downward)
// and blur radius in points.
struct HVShadow {
    QColor color = QColor(0, 0, 0, 85);
    QPointF offset;
    double blurRadius = 0;
};

// The image drawn over its shadow, at the image's own size (the shadow is cut off at its edges).
QImage imageWithShadow(const QImage& image, const HVShadow& shadow);

// The band behind the selected row of a source list, to be stretched over the row: blue, or grey
// while its window is in the background.
QImage HVSelectionImage(bool inBackground);
