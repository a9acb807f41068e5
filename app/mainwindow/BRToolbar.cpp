/*
 * Paints a pane's bottom bar and keeps two divider images at its ends. Both images exist from
 * construction on; the setters store a flag and show or hide the matching image, and each resize
 * places both again. Painting picks its background by the window's activation, so a change of
 * activation asks for a repaint. A left press is offered to the window as a move before the widget
 * handles it.
 */
#include "BRToolbar.h"
#include "HVWindow.h"

#include "BRWindowImageView.h"
#include "BRWindowView.h"

#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

BRToolbar::BRToolbar(QWidget* parent) : QWidget(parent) {
    m_leftSplitViewDivider = new BRWindowImageView(this);
    m_leftSplitViewDivider->setImage(QPixmap(QStringLiteral(":/images/BottombarSplitDividerL.png")));
    m_rightSplitViewDivider = new BRWindowImageView(this);
    m_rightSplitViewDivider->setImage(QPixmap(QStringLiteral(":/images/BottombarSplitDividerR.png")));
    // Both images must exist by now: this call and the next one use the two pointers without a
    // null test.
    layoutDividers();
    updateDividerVisibility();
}

void BRToolbar::setLeftDividerVisible(bool visible) {
    m_leftDividerVisible = visible;
    updateDividerVisibility();
}

void BRToolbar::setRightDividerVisible(bool visible) {
    m_rightDividerVisible = visible;
    updateDividerVisibility();
}

void BRToolbar::updateDividerVisibility() {
    m_leftSplitViewDivider->setVisible(m_leftDividerVisible);
    m_rightSplitViewDivider->setVisible(m_rightDividerVisible);
    update();
}

void BRToolbar::layoutDividers() {
    // The dividers keep to the bar's edges and take its height.
    m_leftSplitViewDivider->setGeometry(0, 0, kDividerWidth, height());
    // At a width of 200 the right image starts at x = 195 and covers the last five columns.
    m_rightSplitViewDivider->setGeometry(width() - kDividerWidth, 0, kDividerWidth, height());
}

void BRToolbar::resizeEvent(QResizeEvent* event) {
    layoutDividers();
    QWidget::resizeEvent(event);
}

void BRToolbar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange)
        update();
    QWidget::changeEvent(event);
}

void BRToolbar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (HVWindowIsInBackground(this)) {
        painter.fillRect(event->rect(), palette().window());
    } else {
        painter.setClipRect(rect());
        // Lighter at the top, darker at the bottom, over the 35-point bar height.
        QLinearGradient gradient(QPointF(17.5, height()), QPointF(17.5, height() - 35.0));
        // Position 0 is the bottom edge. At the hinted height of 23 the gradient ends at y = -12,
        // so the top row reaches 23/35, about two thirds, of the way to the top colour.
        gradient.setColorAt(0, gradientBottomColor());
        gradient.setColorAt(1, gradientTopColor());
        // In a bar taller than 35 the rows above the gradient's end keep the top colour.
        gradient.setSpread(QGradient::PadSpread);
        painter.fillRect(event->rect(), gradient);
    }
    painter.setClipping(false);
    // Drawn last, as either background fill would cover it.
    painter.fillRect(QRect(0, 0, width(), 1), lineColor());
}

void BRToolbar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && BRWindowView::startWindowMove(this)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
