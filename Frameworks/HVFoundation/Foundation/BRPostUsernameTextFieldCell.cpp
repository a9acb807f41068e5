/*
 * Draws the label's text twice on a single line: the shadow colour goes first, one unit lower, so
 * that the text colour painted afterwards lies on top of it.
 */
#include "BRPostUsernameTextFieldCell.h"

#include <QPainter>

BRPostUsernameTextFieldCell::BRPostUsernameTextFieldCell(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void BRPostUsernameTextFieldCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int flags = int(alignment()) | Qt::TextSingleLine;
    painter.setPen(shadowColor());
    painter.drawText(area.translated(0, 1), flags, text());
    painter.setPen(textColor());
    painter.drawText(area, flags, text());
}
