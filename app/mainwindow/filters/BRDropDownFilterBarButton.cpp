/*
 * Splits a tool button into two press zones. A left press on the right end runs the stored
 * callback and sets a flag that keeps the press and its release from QToolButton, so no click
 * follows; other presses take the usual path. The size hint grows by the same width the hit test
 * uses, leaving the label its room.
 */
#include "BRDropDownFilterBarButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

BRDropDownFilterBarButton::BRDropDownFilterBarButton(QWidget* parent) : QToolButton(parent) {}

bool BRDropDownFilterBarButton::isInDropDownArea(const QPoint& point) const {
    // The area starts 15 points before the right edge and reaches past it.
    const QRect area(width() - kDropDownWidth, 0, width(), height());
    // In a button 100 wide, x = 85 is the first point inside.
    return area.contains(point);
}

QSize BRDropDownFilterBarButton::sizeHint() const {
    const QSize size = QToolButton::sizeHint();
    return {size.width() + kDropDownWidth, size.height()};
}

void BRDropDownFilterBarButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isInDropDownArea(event->position().toPoint())) {
        // The button is not shown pressed and its click is not sent.
        m_dropDownPress = true;
        event->accept();
        // The flag is already set, so a release that arrives while the callback runs, as in a
        // menu's event loop, counts as part of this press. Calling an empty std::function would
        // throw, hence the test.
        if (m_dropDownAction)
            m_dropDownAction(this);
        return;
    }
    // Cleared here too, in case the release of an earlier drop-down press never arrived.
    m_dropDownPress = false;
    QToolButton::mousePressEvent(event);
}

void BRDropDownFilterBarButton::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dropDownPress) {
        m_dropDownPress = false;
        event->accept();
        return;
    }
    QToolButton::mouseReleaseEvent(event);
}

void BRDropDownFilterBarButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    // For a width of 100, cx is 91.5 and the arrow spans x = 88 to 95.
    const double cx = width() - kDropDownWidth / 2.0 - 1, cy = height() / 2.0;
    p.drawPolygon(QPolygonF({QPointF(cx - 3.5, cy - 2), QPointF(cx + 3.5, cy - 2), QPointF(cx, cy + 2.5)}));
}
