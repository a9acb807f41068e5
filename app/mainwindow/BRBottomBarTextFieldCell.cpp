#include "BRBottomBarTextFieldCell.h"
#include "HVWindow.h"

#include <QPainter>

BRBottomBarTextFieldCell::BRBottomBarTextFieldCell(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    QFont font = this->font();
    // Sized in pixels like the rest of the bottom bar, so "500 Subscriptions" fits its pane.
    font.setPixelSize(11);
    setFont(font);
}

QColor BRBottomBarTextFieldCell::textColor(bool inBackground) {
    return inBackground ? QColor::fromRgbF(0.5f, 0.5f, 0.5f) : QColor::fromRgbF(0.35f, 0.35f, 0.35f);
}

void BRBottomBarTextFieldCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(textColor(HVWindowIsInBackground(this)));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, text());
}
