/*
 * Stretches an image over the widget and fades it with the window's state, which is looked up
 * afresh at each paint.
 */
#include "HVWindowImageView.h"
#include "HVWindow.h"

#include <QEvent>
#include <QPainter>

HVWindowImageView::HVWindowImageView(QWidget* parent) : QWidget(parent) {
    // Presses go to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HVWindowImageView::setImage(const QPixmap& image) {
    m_image = image;
    update();
}

void HVWindowImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setOpacity(opacity(!HVWindowIsInBackground(this)));
    painter.drawPixmap(rect(), m_image);
}

void HVWindowImageView::changeEvent(QEvent* event) {
    // Opacity is not stored, so an activation change needs just a repaint.
    if (event->type() == QEvent::ActivationChange)
        update();
    QWidget::changeEvent(event);
}
