/*
 * Derives a frame from the view's size, full screen or not, and from whether video shows, then has
 * the controller lay its children out in it. Resizes and video changes both go through
 * setFrameSize(), which stores the frame, asks for a repaint and calls the controller. Painting
 * covers just the band that a shortened frame leaves free at the top.
 */
#include "BRWindowContentView.h"

#include "BRWindowChrome.h"
#include "HVToolbarView.h"
#include "HVWindow.h"

#include <QPainter>
#include <QResizeEvent>

BRWindowContentView::BRWindowContentView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("windowContentView"));
}

bool BRWindowContentView::isInFullScreen() const {
    return window() && window()->isFullScreen();
}

void BRWindowContentView::setShowsVideo(bool shows) {
    if (shows == m_showsVideo)
        return;
    m_showsVideo = shows;
    // The height rule depends on the video: apply it again for the window's current size.
    setFrameSize(size());
}

void BRWindowContentView::setFrameSize(const QSize& size) {
    QSize frame = size;
    if (isInFullScreen())
        frame.setHeight(size.height() + (m_showsVideo ? kFullScreenVideoExtraHeight : -kFullScreenTopBand));
    // Stored before layoutContent() runs, so that a read of frameRect() during the layout gets the
    // new frame.
    m_frameSize = frame;
    update();
    if (m_controller)
        m_controller->layoutContent();
}

QRect BRWindowContentView::frameRect() const {
    const QSize frame = m_frameSize.isValid() ? m_frameSize : size();
    // The top is the height the frame lacks: in full screen a view 900 high gives a frame of 878
    // and a top of 22 without video, or 914 and -14 with it.
    return QRect(0, height() - frame.height(), frame.width(), frame.height());
}

void BRWindowContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setFrameSize(event->size());
}

void BRWindowContentView::paintEvent(QPaintEvent*) {
    // The band above a shortened frame belongs to the title bar: drawn like its toolbar strip.
    const QRect frame = frameRect();
    if (frame.top() <= 0)
        return;
    const QRect band(0, 0, width(), frame.top());
    const QPixmap background =
        HVToolbarView::namedImage(HVWindowIsInBackground(this) ? QStringLiteral("Toolbar Background Dimmed")
                                                               : QStringLiteral("Toolbar Background"));
    QPainter painter(this);
    if (background.isNull())
        painter.fillRect(band, palette().window());
    else
        painter.drawTiledPixmap(band, background);
}
