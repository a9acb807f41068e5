/*
 * Chooses one of three pictures from the pressed state and a hover flag. Enter and leave events
 * set the flag through setMouseInside, which schedules a repaint on a change, and paintEvent then
 * asks imageName again, so no picture is kept between paints.
 */
#include "BRMouseoverButtonCell.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPixmap>

BRMouseoverButtonCell::BRMouseoverButtonCell(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
}

void BRMouseoverButtonCell::setMouseInside(bool inside) {
    if (m_mouseInside == inside)
        return;
    m_mouseInside = inside;
    update();
}

QString BRMouseoverButtonCell::imageName() const {
    // Pressed wins over hover, since the mouse is normally inside the button while it is held
    // down.
    if (isDown())
        return QStringLiteral("PopoverCloseS");
    return m_mouseInside ? QStringLiteral("PopoverCloseH") : QStringLiteral("PopoverCloseN");
}

QSize BRMouseoverButtonCell::sizeHint() const {
    const QPixmap image(QStringLiteral(":/images/PopoverCloseN.png"));
    return image.isNull() ? QSize(16, 16) : image.size();
}

void BRMouseoverButtonCell::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setMouseInside(true);
}

void BRMouseoverButtonCell::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setMouseInside(false);
}

void BRMouseoverButtonCell::paintEvent(QPaintEvent*) {
    const QPixmap image(QStringLiteral(":/images/%1.png").arg(imageName()));
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(QPoint(0, 0), image);
}
