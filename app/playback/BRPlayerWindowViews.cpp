/*
 * Draws the player window's strip background and an image frame by hand, and turns window, mouse
 * and drag events into signals. The window moves itself while the left button drags it, and
 * announces closing, pointer movement, entering and leaving. The strip background cuts its middle
 * tiles once at construction, then picks corners, tile and bottom line from its stored flags at
 * each paint. The content view reports only drags that carry the episode format.
 */
#include "BRPlayerWindowViews.h"

#include "BRPlayerImages.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QMimeData>
#include <QPainter>

const QString BRPlayerWindowContentView::kEpisodeType =
    QStringLiteral("com.halvenor.brimlet.pasteboard.episode.objectid");

BRPlayerWindow::BRPlayerWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Brimlet"));
}

void BRPlayerWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT willClose();
    QWidget::closeEvent(event);
}

void BRPlayerWindow::enterEvent(QEnterEvent* event) {
    Q_EMIT mouseInside(true);
    QWidget::enterEvent(event);
}

void BRPlayerWindow::leaveEvent(QEvent* event) {
    Q_EMIT mouseInside(false);
    QWidget::leaveEvent(event);
}

// A borderless window moves when dragged by its background.
void BRPlayerWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // Both values are global and measured from the frame's corner, which is also what move()
        // sets. Pressed at (500, 300) with the frame at (400, 250), the offset is (100, 50); a
        // pointer at (520, 310) then puts the frame at (420, 260).
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void BRPlayerWindow::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void BRPlayerWindow::mouseMoveEvent(QMouseEvent* event) {
    // The event's own button state is checked as well, so a flag left set by a release that went
    // elsewhere cannot move the window.
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
    Q_EMIT mouseMoved();
    QWidget::mouseMoveEvent(event);
}

namespace {
// The middle 64 × 64 of a strip image, repeated along the strip.
QImage patternTile(const QString& name) {
    QImage tile(64, 64, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    // The source starts at column 6 and ends before column 70, just between the two 6-wide ends
    // that paintEvent draws.
    painter.drawImage(QRectF(0, 0, 64, 64), BRPlayerImages::image(name), QRectF(6, 0, 64, 64));
    return tile;
}
} // namespace

BRPlayerControllerBackgroundView::BRPlayerControllerBackgroundView(QWidget* parent)
    : QWidget(parent), m_patternImage(patternTile(QStringLiteral("PlayerWindow"))),
      m_patternImageHud(patternTile(QStringLiteral("PlayerWindowHud"))) {}

void BRPlayerControllerBackgroundView::setHudStyle(bool hud) {
    if (hud == m_hudStyle)
        return;
    m_hudStyle = hud;
    update();
}

// The strip images are 64 high, the strip 60: the halves meet 32 above the bottom edge, as the
// images' halves do, and the top ends reach past the top edge.
void BRPlayerControllerBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode replaces the pixels; blending a transparent colour over them would change
    // nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const double w = width();
    const double h = height();
    const QString hud = m_hudStyle ? QStringLiteral("Hud") : QString();
    const QImage rounded = BRPlayerImages::image(QStringLiteral("PlayerWindow") + hud);
    const QImage square = BRPlayerImages::image(QStringLiteral("PlayerWindow") + hud + QStringLiteral("E"));
    const QImage& top = m_roundedTop ? rounded : square;
    const QImage& bottom = m_roundedBottom ? rounded : square;
    // At a height of 60 topY is -4 and bottomY 28, so the four uppermost image rows are clipped.
    const double topY = h - 64;
    const double bottomY = h - 32;
    painter.drawImage(QRectF(0, topY, 6, 32), top, QRectF(0, 0, 6, 32));
    painter.drawImage(QRectF(0, bottomY, 6, 32), bottom, QRectF(0, 32, 6, 32));
    painter.drawImage(QRectF(w - 6, topY, 6, 32), top, QRectF(70, 0, 6, 32));
    painter.drawImage(QRectF(w - 6, bottomY, 6, 32), bottom, QRectF(70, 32, 6, 32));
    if (w > 12) {
        painter.save();
        // The tile's phase follows the strip's place in the window, its bottom on the strip's.
        QBrush tile(m_hudStyle ? m_patternImageHud : m_patternImage);
        // The minus applies before the %, which keeps the sign: a strip at window x 100 gives -36,
        // which is window x 64, a multiple of the tile width. The one vertical origin serves both
        // fills, the lower one starting at tile row 32.
        painter.setBrushOrigin(QPointF(-mapTo(window(), QPoint(0, 0)).x() % 64, topY));
        painter.fillRect(QRectF(6, topY, w - 12, 32), tile);
        painter.fillRect(QRectF(6, bottomY, w - 12, 32), tile);
        painter.restore();
    }
    if (!m_roundedBottom)
        painter.fillRect(QRectF(0, h - 1, w, 1),
                         m_hudStyle ? QColor(Qt::black) : QColor::fromRgbF(0.46f, 0.46f, 0.46f));
}

BRPlayerWindowContentView::BRPlayerWindowContentView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
}

void BRPlayerWindowContentView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasFormat(kEpisodeType))
        return;
    Q_EMIT draggingEntered();
    event->acceptProposedAction();
}

void BRPlayerWindowContentView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(kEpisodeType))
        event->acceptProposedAction();
}

void BRPlayerWindowContentView::dropEvent(QDropEvent* event) {
    Q_EMIT draggingExited();
    event->ignore();
}

BRStretchableImageView::BRStretchableImageView(QWidget* parent) : QWidget(parent) {}

void BRStretchableImageView::setImage(const QImage& image) {
    if (image == m_image)
        return;
    m_image = image;
    update();
}

void BRStretchableImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull())
        return;
    const double w = width();
    const double h = height();
    struct Part {
        QRectF frame;
        QRectF source;
    };
    // Source columns and rows 0 to 4 and 6 to 10 hold the corners. For a view of 100 × 40 the
    // right edge is 5 × 30 at (95, 5), stretched from the single row 5.
    const Part parts[] = {
        {{0, 0, 5, 5}, {0, 0, 5, 5}},          // upper left
        {{w - 5, 0, 5, 5}, {6, 0, 5, 5}},      // upper right
        {{0, h - 5, 5, 5}, {0, 6, 5, 5}},      // lower left
        {{w - 5, h - 5, 5, 5}, {6, 6, 5, 5}},  // lower right
        {{0, 5, 5, h - 10}, {0, 5, 5, 1}},     // left
        {{w - 5, 5, 5, h - 10}, {6, 5, 5, 1}}, // right
        {{5, 0, w - 10, 5}, {6, 0, 1, 5}},     // top
        {{5, h - 5, w - 10, 5}, {6, 6, 1, 5}}, // bottom
    };
    QPainter painter(this);
    // At 10 points or less across, the edge slices have no positive length and are skipped, while
    // the corners still draw and may overlap.
    for (const Part& part : parts)
        if (part.frame.width() > 0 && part.frame.height() > 0)
            painter.drawImage(part.frame, m_image, part.source);
}
