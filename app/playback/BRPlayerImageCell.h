#pragma once

#include <QImage>
#include <QRectF>

class QPainter;

// How the player windows draw artwork: the image's largest centred square filling the frame
// (less one point at the bottom edge), with the bezel "PlayerImageBezelB" over it.
class BRPlayerImageCell {
public:
    // The part of an image of that size that is shown.
    static QRectF sourceRect(const QSizeF& imageSize);
    static void draw(QPainter* painter, const QImage& image, const QRectF& frame);
};
