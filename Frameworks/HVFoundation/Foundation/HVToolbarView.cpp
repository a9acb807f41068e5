/*
 * Draws a toolbar strip with a tiled background and an optional divider at each end, and lets the
 * user move the window by dragging it. The visibility flags are applied to two child image views,
 * which are placed again at every resize. The background is chosen anew at each paint from the
 * window's state, so a change of activation needs only a repaint.
 */
#include "HVToolbarView.h"
#include "HVWindow.h"
#include "HVWindowImageView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

HVToolbarView::HVToolbarView(QWidget* parent) : QWidget(parent) {
    m_leftSplitViewDivider = new HVWindowImageView(this);
    m_leftSplitViewDivider->setImage(namedImage(QStringLiteral("Toolbar Divider Left")));
    m_rightSplitViewDivider = new HVWindowImageView(this);
    m_rightSplitViewDivider->setImage(namedImage(QStringLiteral("Toolbar Divider Right")));
    // Gives the dividers a place before the first resize event arrives.
    layoutDividers();
    updateDividerVisibility();
}

// An image that cannot be loaded comes back as a null pixmap, which paintEvent checks for.
QPixmap HVToolbarView::namedImage(const QString& name) {
    return QPixmap(QStringLiteral(":/images/%1.png").arg(name));
}

void HVToolbarView::setLeftDividerVisible(bool visible) {
    m_leftDividerVisible = visible;
    updateDividerVisibility();
}

void HVToolbarView::setRightDividerVisible(bool visible) {
    m_rightDividerVisible = visible;
    updateDividerVisibility();
}

void HVToolbarView::updateDividerVisibility() {
    m_leftSplitViewDivider->setVisible(m_leftDividerVisible);
    m_rightSplitViewDivider->setVisible(m_rightDividerVisible);
    update();
}

void HVToolbarView::layoutDividers() {
    // The dividers keep to the strip's edges and take its height.
    m_leftSplitViewDivider->setGeometry(0, 0, kDividerWidth, height());
    m_rightSplitViewDivider->setGeometry(width() - kDividerWidth, 0, kDividerWidth, height());
}

void HVToolbarView::resizeEvent(QResizeEvent* event) {
    layoutDividers();
    QWidget::resizeEvent(event);
}

void HVToolbarView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange)
        update();
    QWidget::changeEvent(event);
}

void HVToolbarView::paintEvent(QPaintEvent* event) {
    const QPixmap background =
        namedImage(HVWindowIsInBackground(this) ? QStringLiteral("Toolbar Background Dimmed")
                                                : QStringLiteral("Toolbar Background"));
    QPainter painter(this);
    // A null background falls back to the palette's window colour. Otherwise the tile offset
    // equals the repainted area's corner, which ties the pattern to the strip's origin: with tiles
    // 30 wide, a repaint from x = 70 starts 10 into a tile and meets its surroundings without a
    // seam.
    if (background.isNull())
        painter.fillRect(event->rect(), palette().window());
    else
        painter.drawTiledPixmap(event->rect(), background, event->rect().topLeft());
}

void HVToolbarView::mousePressEvent(QMouseEvent* event) {
    // The press is consumed only when a window move really starts; otherwise it gets QWidget's
    // default handling.
    if (event->button() == Qt::LeftButton && HVWindowStartMove(this)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
