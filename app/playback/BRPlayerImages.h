#pragma once

#include <QImage>
#include <QString>

class QPainter;
class QRectF;

// The player interface's named images: the application's image resource of that name when
// there is one, else the player's own drawing of it (bars, tracks, knob, indicators, bezels).
// Unknown names give a null image.
namespace BRPlayerImages {

QImage image(const QString& name);

// A horizontally stretchable image drawn into the rectangle: the caps at both ends, the middle
// stretched between them.
void drawThreePartImage(QPainter* painter, const QImage& image, int capWidth, const QRectF& rect,
                        double opacity = 1.0);
// An image cut by the insets into nine parts, corners unscaled, edges and centre stretched.
void drawNinePartImage(QPainter* painter, const QImage& image, const QRectF& rect, double top, double left,
                       double bottom, double right, double opacity = 1.0);

// The largest centred square of an image of that size.
QRectF centredSquare(const QSizeF& size);

} // namespace BRPlayerImages
