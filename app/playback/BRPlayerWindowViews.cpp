#include "BRPlayerWindowViews.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

const QString BRPlayerWindowContentView::kEpisodeType =
    QStringLiteral("com.halvenor.brimlet.pasteboard.episode.objectid");

BRPlayerWindow::BRPlayerWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Brimlet"));
}

void BRPlayerWindow::closeEvent(QCloseEvent* event) {
    if (willClose) {
        auto block = std::move(willClose);
        willClose = nullptr;
        block();
    }
    QWidget::closeEvent(event);
}

void BRPlayerWindow::enterEvent(QEnterEvent* event) {
    if (mouseInside)
        mouseInside(true);
    QWidget::enterEvent(event);
}

void BRPlayerWindow::leaveEvent(QEvent* event) {
    if (mouseInside)
        mouseInside(false);
    QWidget::leaveEvent(event);
}

// A borderless window moves when dragged by its background.
void BRPlayerWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void BRPlayerWindow::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void BRPlayerWindow::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
    if (mouseMoved)
        mouseMoved();
    QWidget::mouseMoveEvent(event);
}

BRPlayerControllerBackgroundView::BRPlayerControllerBackgroundView(QWidget* parent) : QWidget(parent) {}

void BRPlayerControllerBackgroundView::setHudStyle(bool hud) {
    if (hud == m_hudStyle)
        return;
    m_hudStyle = hud;
    update();
}

void BRPlayerControllerBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRectF r = rect();
    constexpr double radius = 6;
    QPainterPath path;
    path.moveTo(r.left(), r.center().y());
    if (m_roundedTop) {
        path.lineTo(r.left(), r.top() + radius);
        path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
        path.lineTo(r.right() - radius, r.top());
        path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    } else {
        path.lineTo(r.topLeft());
        path.lineTo(r.topRight());
    }
    if (m_roundedBottom) {
        path.lineTo(r.right(), r.bottom() - radius);
        path.arcTo(QRectF(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
        path.lineTo(r.left() + radius, r.bottom());
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * radius, 2 * radius, 2 * radius), 270, -90);
    } else {
        path.lineTo(r.bottomRight());
        path.lineTo(r.bottomLeft());
    }
    path.closeSubpath();
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    if (m_hudStyle) {
        gradient.setColorAt(0, QColor(58, 58, 58, 235));
        gradient.setColorAt(1, QColor(20, 20, 20, 235));
    } else {
        gradient.setColorAt(0, QColor(236, 236, 236));
        gradient.setColorAt(1, QColor(196, 196, 196));
    }
    painter.fillPath(path, gradient);
    if (!m_roundedBottom)
        painter.fillRect(QRectF(0, r.bottom() - 1, r.width(), 1),
                         m_hudStyle ? QColor(Qt::black) : QColor::fromRgbF(0.46f, 0.46f, 0.46f));
}

BRPlayerWindowContentView::BRPlayerWindowContentView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
}

void BRPlayerWindowContentView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasFormat(kEpisodeType))
        return;
    if (draggingEnteredBlock)
        draggingEnteredBlock();
    event->acceptProposedAction();
}

void BRPlayerWindowContentView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(kEpisodeType))
        event->acceptProposedAction();
}

void BRPlayerWindowContentView::dropEvent(QDropEvent* event) {
    if (draggingExitedBlock)
        draggingExitedBlock();
    event->ignore();
}
