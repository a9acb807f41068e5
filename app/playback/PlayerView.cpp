#include "PlayerView.h"

#include "MediaBackend.h"
#include "MpvVideoRenderer.h"

#include <QPaintEvent>
#include <QPainter>

PlayerView::PlayerView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("playerView"));
}

PlayerView::~PlayerView() = default;

void PlayerView::setPlayer(MediaBackend* player) {
    if (player == m_player)
        return;
    m_player = player;
    m_renderer.reset();
    m_frame = QImage();
    if (player) {
        m_renderer = MpvVideoRenderer::createSoftware(player);
        if (m_renderer)
            connect(m_renderer.get(), &MpvVideoRenderer::frameReady, this, &PlayerView::frameReady);
    }
    update();
}

void PlayerView::frameReady() {
    if (isVisible() && !size().isEmpty()) {
        update();
        return;
    }
    // libmpv waits for each frame to be taken: while hidden it is taken at a small size.
    QImage frame(QSize(64, 36), QImage::Format_RGBX8888);
    if (m_renderer &&
        m_renderer->renderSoftware(frame.bits(), frame.width(), frame.height(), size_t(frame.bytesPerLine())))
        m_frame = frame;
}

void PlayerView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    if (!m_renderer || !isVisible())
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty())
        return;
    QImage frame(pixels, QImage::Format_RGBX8888);
    if (!m_renderer->renderSoftware(frame.bits(), pixels.width(), pixels.height(),
                                    size_t(frame.bytesPerLine())))
        return;
    frame.setDevicePixelRatio(ratio);
    m_frame = frame;
    painter.drawImage(QPoint(0, 0), frame);
}
