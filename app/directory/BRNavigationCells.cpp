/*
 * Draws the navigation header's title and buttons by hand instead of leaving them to the widget
 * style. Both put down a white copy of the text one pixel lower and then the real text over it, so
 * the order of the two drawText calls makes the shadow. Text too wide for its rectangle is
 * shortened with an ellipsis at paint time, and the stored text stays whole.
 */
#include "BRNavigationCells.h"

#include "BRDirectoryImages.h"
#include "HVDrawing.h"

#include <QPainter>

namespace {

QColor shadowColor() {
    return QColor(Qt::white);
}

// Works on a copy, so the widget's family and other font traits carry over.
QFont boldFont(const QFont& base, int pixelSize) {
    QFont font = base;
    font.setBold(true);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

BRNavigationTitleCell::BRNavigationTitleCell(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(boldFont(font(), 13));
}

void BRNavigationTitleCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QString text = fontMetrics().elidedText(this->text(), Qt::ElideRight, contentsRect().width());
    const int flags = int(alignment()) | Qt::TextSingleLine;
    painter.setPen(shadowColor());
    painter.drawText(contentsRect().translated(0, 1), flags, text);
    painter.setPen(QColor(0x3a, 0x3d, 0x42));
    painter.drawText(contentsRect(), flags, text);
}

BRNavigationHeaderButtonCell::BRNavigationHeaderButtonCell(const QString& title, QWidget* parent)
    : QPushButton(title, parent) {
    setFont(boldFont(font(), 11));
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
}

QSize BRNavigationHeaderButtonCell::sizeHint() const {
    // Text 40 wide gives 60 by 22; painting takes 4 off each side, so the title still has 52 to
    // fit in.
    return QSize(fontMetrics().horizontalAdvance(text()) + 20, 22);
}

void BRNavigationHeaderButtonCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool enabled = isEnabled();
    HVDrawThreePartImageWithFraction(&painter, BRDirectoryImages::image(bezelImageName(isDown())), 4, rect(),
                                     float(opacity(enabled)));
    // The inset equals the cap width passed above, which keeps the title off the button's end
    // caps.
    const QRect titleRect = rect().adjusted(4, 0, -4, 0);
    const QString title = fontMetrics().elidedText(text(), Qt::ElideRight, titleRect.width());
    painter.setPen(shadowColor());
    painter.drawText(titleRect.translated(0, 1), Qt::AlignCenter | Qt::TextSingleLine, title);
    painter.setPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f, float(opacity(enabled))));
    painter.drawText(titleRect, Qt::AlignCenter | Qt::TextSingleLine, title);
}
