/*
 * Lets a left press on the widget drag the whole window through the system's own move. Where no
 * move starts, the press gets the default handling.
 */
#include "BRWindowView.h"

#include <QMouseEvent>
#include <QWindow>

BRWindowView::BRWindowView(QWidget* parent) : QWidget(parent) {}

bool BRWindowView::startWindowMove(QWidget* widget) {
    // windowHandle() is null until the top-level widget has a native window.
    QWindow* handle = widget && widget->window() ? widget->window()->windowHandle() : nullptr;
    return handle && handle->startSystemMove();
}

void BRWindowView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && startWindowMove(this)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
