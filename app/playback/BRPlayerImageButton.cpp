/*
 * Paints a picture and a bezel in one pass, both at the opacity that follows from the enabled and
 * window state at paint time, so they dim together.
 */
#include "BRPlayerImageButton.h"

#include "BRPlayerImages.h"

#include <QPainter>

BRPlayerImageButton::BRPlayerImageButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void BRPlayerImageButton::setImage(const QImage& image) {
    m_image = image;
    update();
}

double BRPlayerImageButton::drawingOpacity() const {
    if (!isEnabled())
        return 0.5;
    return window() && !window()->isActiveWindow() ? 0.7 : 1.0;
}

void BRPlayerImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(drawingOpacity());
    // With no image set the bezel is still painted, which keeps the button's outline visible.
    if (!m_image.isNull()) {
        // One point of the bottom edge stays free for the bezel's shadow.
        painter.drawImage(QRectF(0, 0, width(), height() - 1), m_image,
                          BRPlayerImages::centredSquare(m_image.size()));
    }
    painter.drawImage(QRectF(rect()), BRPlayerImages::image(QStringLiteral("PlayerImageBezelM")));
}
