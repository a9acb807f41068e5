/*
 * Draws the text twice, first in a shadow colour and then in its own colour on top. shadowColorFor
 * derives the shadow from the text colour; where it gives none, or the text is empty, QLabel
 * paints as usual.
 */
#include "BRShadowTextFieldCell.h"

#include <QPainter>
#include <QStyle>

BRShadowTextFieldCell::BRShadowTextFieldCell(QWidget* parent) : QLabel(parent) {}

BRShadowTextFieldCell::BRShadowTextFieldCell(const QString& text, QWidget* parent) : QLabel(text, parent) {}

std::optional<QColor> BRShadowTextFieldCell::shadowColorFor(const QColor& textColor) {
    // QColor's comparison also covers the colour model, so without this step a black given as HSV
    // would not equal Qt::black.
    const QColor rgb = textColor.toRgb();
    if (rgb == QColor(Qt::black))
        return std::nullopt;
    if (rgb == QColor(Qt::white))
        return QColor::fromRgbF(0, 0, 0, 0.4f);
    return QColor::fromRgbF(1, 1, 1, 0.8f);
}

void BRShadowTextFieldCell::paintEvent(QPaintEvent* event) {
    const QColor textColor = palette().color(foregroundRole());
    const auto shadow = shadowColorFor(textColor);
    if (!shadow || text().isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int flags = int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    painter.setPen(*shadow);
    painter.drawText(area.translated(0, 1), flags, text());
    painter.setPen(textColor);
    painter.drawText(area, flags, text());
}
