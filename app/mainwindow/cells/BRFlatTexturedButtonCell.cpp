/*
 * Paints a button as nothing but its icon, rendered in the mode and state that match the enabled
 * and checked flags, at an opacity worked out afresh from the window and application state at each
 * paint.
 */
#include "BRFlatTexturedButtonCell.h"
#include "HVWindow.h"

#include <QApplication>
#include <QPainter>

BRFlatTexturedButtonCell::BRFlatTexturedButtonCell(QWidget* parent) : QAbstractButton(parent) {}

double BRFlatTexturedButtonCell::opacity(bool windowIsKey, bool applicationIsActive) {
    if (windowIsKey)
        return 1.0;
    return applicationIsActive ? 0.6 : 1.0;
}

QSize BRFlatTexturedButtonCell::sizeHint() const {
    return iconSize();
}

void BRFlatTexturedButtonCell::paintEvent(QPaintEvent*) {
    if (icon().isNull())
        return;
    // Drawn off screen first so the whole image fades as one.
    const QPixmap image =
        icon().pixmap(size(), devicePixelRatioF(), isEnabled() ? QIcon::Normal : QIcon::Disabled,
                      isChecked() ? QIcon::On : QIcon::Off);
    QPainter painter(this);
    const bool applicationIsActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    painter.setOpacity(opacity(!HVWindowIsInBackground(this), applicationIsActive));
    // QIcon may return a pixmap smaller than asked for; drawing it into rect() stretches it over
    // the full widget.
    painter.drawPixmap(rect(), image);
}
