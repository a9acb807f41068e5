/*
 * Draws artwork and its bezel through the caller's painter, whose state is saved first and
 * restored at the end.
 */
#include "BRPlayerImageCell.h"

#include "BRPlayerImages.h"

#include <QPainter>

QRectF BRPlayerImageCell::sourceRect(const QSizeF& imageSize) {
    return BRPlayerImages::centredSquare(imageSize);
}

void BRPlayerImageCell::draw(QPainter* painter, const QImage& image, const QRectF& frame) {
    painter->save();
    if (!image.isNull()) {
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->drawImage(QRectF(frame.x(), frame.y(), frame.width(), frame.height() - 1), image,
                           sourceRect(image.size()));
        // The bezel has to blend: in Source mode its transparent middle would replace the artwork
        // just drawn.
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter->drawImage(frame, BRPlayerImages::image(QStringLiteral("PlayerImageBezelB")));
    painter->restore();
}
