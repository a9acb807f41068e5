/*
 * Turns hover and press state into painting: enter and leave events record whether the mouse is
 * inside and ask for a repaint, which hands that flag, the press state and the text to
 * BRSortHeaderButtonCell.
 */
#include "BRSortHeaderButton.h"

#include "BRSortHeaderButtonCell.h"

#include <QEnterEvent>
#include <QPainter>

BRSortHeaderButton::BRSortHeaderButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
}

QSize BRSortHeaderButton::sizeHint() const {
    return BRSortHeaderButtonCell::cellSize(text());
}

// To be called again after the text changes, as the setter does not resize.
void BRSortHeaderButton::sizeToFit() {
    resize(sizeHint());
}

void BRSortHeaderButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_mouseInside = true;
    update();
}

void BRSortHeaderButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_mouseInside = false;
    update();
}

void BRSortHeaderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    BRSortHeaderButtonCell::drawWithFrame(painter, rect(), text(), m_mouseInside, isDown());
}
