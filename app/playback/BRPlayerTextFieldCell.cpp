/*
 * Draws a label's text twice, first as a shadow moved by one point and then in the text colour on
 * top, both picked from the window's full-screen property. A window without that property counts
 * as not full-screen.
 */
#include "BRPlayerTextFieldCell.h"

#include <QPainter>

BRPlayerTextFieldCell::BRPlayerTextFieldCell(QWidget* parent) : QLabel(parent) {}

bool BRPlayerTextFieldCell::isFullscreen() const {
    // The window's "fullscreenMode" property.
    return window() && window()->property("fullscreenMode").toBool();
}

QColor BRPlayerTextFieldCell::shadowColour(bool fullscreen) {
    return fullscreen ? QColor::fromRgbF(0, 0, 0, 1) : QColor::fromRgbF(1, 1, 1, 0.5);
}

// In y-downwards widget coordinates: the dark shadow sits above, the light one below.
QPointF BRPlayerTextFieldCell::shadowOffset(bool fullscreen) {
    return fullscreen ? QPointF(0, -1) : QPointF(0, 1);
}

void BRPlayerTextFieldCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool fullscreen = isFullscreen();
    // Stored for textColour(), which returns an invalid colour until the first paint.
    m_textColour = fullscreen ? QColor::fromRgbF(1, 1, 1, 1) : QColor::fromRgbF(0.35f, 0.35f, 0.35f, 1);
    const QRectF frame = QRectF(rect()).adjusted(2, 0, -2, 0);
    // Elided once, so that shadow and text are cut at the same character.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, int(frame.width()));
    painter.setPen(shadowColour(fullscreen));
    painter.drawText(frame.translated(shadowOffset(fullscreen)), int(alignment()), shown);
    painter.setPen(m_textColour);
    painter.drawText(frame, int(alignment()), shown);
}
