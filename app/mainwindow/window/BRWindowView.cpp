/*
 * Offers a left press on the background to HVWindowStartMove(); when that declines, or for another
 * button, QWidget handles the press.
 */
#include "BRWindowView.h"
#include "HVWindow.h"

#include <QMouseEvent>

BRWindowView::BRWindowView(QWidget* parent) : QWidget(parent) {}

void BRWindowView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && HVWindowStartMove(this)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
