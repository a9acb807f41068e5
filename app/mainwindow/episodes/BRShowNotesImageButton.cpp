/*
 * Draws an image as a button, cropped to its centred square and scaled smoothly to the button's
 * area.
 */
#include "BRShowNotesImageButton.h"

#include <QPainter>

#include <cmath>

BRShowNotesImageButton::BRShowNotesImageButton(QWidget* parent) : QAbstractButton(parent) {}

void BRShowNotesImageButton::setImage(const QImage& image) {
    m_image = image;
    update();
}

// The longer side loses the same amount at both ends, rounded down to a whole pixel: 300 by 200
// gives the square at x 50 with side 200.
QRectF BRShowNotesImageButton::sourceSquare(const QSizeF& imageSize) {
    const float w = float(imageSize.width());
    const float h = float(imageSize.height());
    if (h > 0 && w / h > 1.0f)
        return {std::floor((w - h) / 2.0f), 0.0, h, h};
    return {0.0, std::floor((h - w) / 2.0f), w, w};
}

void BRShowNotesImageButton::paintEvent(QPaintEvent*) {
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), m_image, sourceSquare(m_image.size()));
}
