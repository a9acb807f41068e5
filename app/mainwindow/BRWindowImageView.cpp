/*
 * Stretches one pixmap over the whole widget, at an opacity chosen by whether its window is in the
 * background. Mouse events pass through to what lies beneath. A new image or an activation change
 * schedules the repaint.
 */
#include "BRWindowImageView.h"
#include "HVWindow.h"

#include <QEvent>
#include <QPainter>

BRWindowImageView::BRWindowImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BRWindowImageView::setImage(const QPixmap& image) {
    m_image = image;
    update();
}

void BRWindowImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setOpacity(opacity(!HVWindowIsInBackground(this)));
    painter.drawPixmap(rect(), m_image);
}

void BRWindowImageView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange)
        update();
    QWidget::changeEvent(event);
}
