/*
 * Draws one elided line of text twice, first in the shadow colour one point down and then in the
 * text colour over it. paintEvent() takes both colours from the static methods, not from the
 * palette, so a palette change leaves the drawing as it is.
 */
#include "BRSourcesSecondaryTextFieldCell.h"

#include <QPainter>

BRSourcesSecondaryTextFieldCell::BRSourcesSecondaryTextFieldCell(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, textColor());
    setPalette(palette);
}

void BRSourcesSecondaryTextFieldCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(2, 0, -2, 0);
    const int flags = int(alignment()) | Qt::TextSingleLine;
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.setPen(shadowColor());
    painter.drawText(area.translated(0, 1), flags, shown);
    painter.setPen(textColor());
    painter.drawText(area, flags, shown);
}
