/*
 * Paints a tool button in two passes: the style draws the bezel from an option whose text was
 * removed, then the title goes on top, with its colour and place worked out by the two static
 * helpers. The extra width in sizeHint() makes up for what titleRect() takes off at the left.
 */
#include "BRWindowPlayButtonCell.h"

#include "HVWindow.h"

#include <QEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>

BRWindowPlayButtonCell::BRWindowPlayButtonCell(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

QSize BRWindowPlayButtonCell::sizeHint() const {
    return QToolButton::sizeHint() + QSize(2, 0);
}

QColor BRWindowPlayButtonCell::titleColor(const QColor& own, bool enabled, bool windowInactive) {
    if (!windowInactive)
        return own;
    return QColor::fromRgbF(0.5f, 0.5f, 0.5f, enabled ? 1.0f : 0.5f);
}

QRect BRWindowPlayButtonCell::titleRect(const QRect& frame) {
    // A frame at x 0, 40 wide, gives a title rectangle at x 2, 38 wide.
    return frame.adjusted(2, 0, 0, 0);
}

void BRWindowPlayButtonCell::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The bezel as the platform draws it, without its title: the title is drawn below.
    const QString title = option.text;
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    // The Inactive group is not used here, so the look in a background window comes from
    // titleColor() alone.
    const QColor own =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    painter.setPen(titleColor(own, isEnabled(), HVWindowIsInBackground(this)));
    const QRect frame = style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, this);
    painter.drawText(titleRect(frame), Qt::AlignCenter | Qt::TextShowMnemonic, title);
}

void BRWindowPlayButtonCell::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        update();
}
