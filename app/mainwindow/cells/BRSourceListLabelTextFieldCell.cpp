/*
 * Draws the text in two passes, the shadow colour one point lower and then the palette's
 * foreground colour over it, in place of QLabel's own painting.
 */
#include "BRSourceListLabelTextFieldCell.h"

#include <QPainter>

BRSourceListLabelTextFieldCell::BRSourceListLabelTextFieldCell(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

BRSourceListLabelTextFieldCell::BRSourceListLabelTextFieldCell(const QString& text, QWidget* parent)
    : QLabel(text, parent) {
    // Markup in a text is measured as plain characters, just as paintEvent draws it.
    setTextFormat(Qt::PlainText);
}

void BRSourceListLabelTextFieldCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int flags = int(alignment());
    painter.setPen(shadowColor());
    painter.drawText(area.translated(0, 1), flags, text());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, flags, text());
}
