/*
 * Paints a label's text twice, first as a shadow and then in a grey chosen from the window's state
 * at that moment. A change of activation only asks for a repaint, which picks the new colour.
 */
#include "HVToolbarTextFieldCell.h"
#include "HVWindow.h"

#include <QEvent>
#include <QPainter>

HVToolbarTextFieldCell::HVToolbarTextFieldCell(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

QColor HVToolbarTextFieldCell::textColor(bool inBackground) {
    return inBackground ? QColor::fromRgbF(0.5f, 0.5f, 0.5f) : QColor::fromRgbF(0.35f, 0.35f, 0.35f);
}

void HVToolbarTextFieldCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int flags = int(alignment()) | Qt::TextSingleLine;
    // The shadow goes first so that the text covers it where they overlap.
    painter.setPen(shadowColor());
    painter.drawText(contentsRect().translated(0, 1), flags, text());
    painter.setPen(textColor(HVWindowIsInBackground(this)));
    painter.drawText(contentsRect(), flags, text());
}

void HVToolbarTextFieldCell::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange)
        update();
    QLabel::changeEvent(event);
}
