#include "BRWindowSearchFieldCell.h"

#include "HVDrawing.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kScale = 2;
constexpr double kFocusRadius = 10;
// Room for the magnifier at the left.
constexpr int kTextLeft = 20;

QImage drawnBackground() {
    const int w = BRWindowSearchFieldCell::kWidth;
    const int h = BRWindowSearchFieldCell::kHeight;
    QImage image(int(w * kScale), int(h * kScale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A capsule: a soft highlight under it, a grey rim darker at the top, a white face.
    const QRectF capsule(0.5, 0.5, w - 1, h - 2);
    const double radius = capsule.height() / 2;
    p.setPen(QPen(QColor(255, 255, 255, 150), 1));
    p.drawRoundedRect(capsule.translated(0, 1), radius, radius);
    QLinearGradient rim(0, 0, 0, h);
    rim.setColorAt(0, QColor(118, 118, 118));
    rim.setColorAt(1, QColor(160, 160, 160));
    p.setPen(QPen(QBrush(rim), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(capsule, radius, radius);
    // An inner shadow along the top edge.
    QPainterPath face;
    face.addRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    p.setClipPath(face);
    QLinearGradient shade(0, 0, 0, 4);
    shade.setColorAt(0, QColor(0, 0, 0, 40));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(0, 0, w, 4), shade);
    p.setClipping(false);
    // The magnifier.
    QPen glass(QColor(110, 110, 110), 1.4);
    glass.setCapStyle(Qt::RoundCap);
    p.setPen(glass);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(10, 9.5), 3.6, 3.6);
    glass.setWidthF(1.9);
    p.setPen(glass);
    p.drawLine(QPointF(12.7, 12.2), QPointF(15.2, 14.7));
    return image;
}

} // namespace

BRWindowSearchFieldCell::BRWindowSearchFieldCell(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFixedSize(kWidth, kHeight);
    // The background is ours: the line edit draws only its text and buttons over it.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    // The buttons sit a point higher than in a plain field (the content rectangle ends two points
    // short of the bottom), the text where it was (its margin takes the two points back).
    setContentsMargins(0, 0, 0, 2);
    setTextMargins(kTextLeft, 2, 2, 0);
}

QImage BRWindowSearchFieldCell::backgroundImage() {
    static const QImage image = [] {
        const QString resource = QStringLiteral(":/images/WindowSearchField.png");
        return QFile::exists(resource) ? QImage(resource) : drawnBackground();
    }();
    return image;
}

void BRWindowSearchFieldCell::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, kWidth, kHeight), backgroundImage());
        if (hasFocus()) {
            // The focus ring follows the capsule: radius 10 over the field less a point of height.
            QColor ring = palette().color(QPalette::Highlight);
            ring.setAlphaF(0.6f);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(ring, 2));
            HVDrawRoundedRectangle(&painter, true, QRectF(1, 1, width() - 2, height() - 3), kFocusRadius);
        }
    }
    QLineEdit::paintEvent(event);
}
