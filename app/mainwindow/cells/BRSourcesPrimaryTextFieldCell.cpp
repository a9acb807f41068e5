/*
 * Draws one elided line of text, with a shadow chosen from the label's current foreground colour.
 * paintEvent() asks shadowColorForTextColor() at each repaint, so changing the palette is enough
 * to change both colours.
 */
#include "BRSourcesPrimaryTextFieldCell.h"

#include <QLineEdit>
#include <QPainter>

BRSourcesPrimaryTextFieldCell::BRSourcesPrimaryTextFieldCell(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

std::optional<QColor> BRSourcesPrimaryTextFieldCell::shadowColorForTextColor(const QColor& textColor) {
    // Converted to 8-bit RGB with alpha, so black given as HSV still matches, while
    // half-transparent black does not and gets the light shadow.
    const QRgb rgb = textColor.toRgb().rgba();
    if (rgb == QColor(Qt::black).rgba())
        return std::nullopt;
    if (rgb == QColor(Qt::white).rgba())
        return QColor::fromRgbF(0, 0, 0, 0.4f);
    return QColor::fromRgbF(1, 1, 1, 0.8f);
}

void BRSourcesPrimaryTextFieldCell::setUpFieldEditorAttributes(QLineEdit* fieldEditor) {
    QPalette palette = fieldEditor->palette();
    palette.setColor(QPalette::Text, Qt::black);
    fieldEditor->setPalette(palette);
}

void BRSourcesPrimaryTextFieldCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor textColor = palette().color(foregroundRole());
    const QRect area = contentsRect().adjusted(2, 0, -2, 0);
    const int flags = int(alignment()) | Qt::TextSingleLine;
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    if (const auto shadow = shadowColorForTextColor(textColor)) {
        painter.setPen(*shadow);
        // Drawn before the text, which has to cover it where the two overlap.
        painter.drawText(area.translated(0, 1), flags, shown);
    }
    painter.setPen(textColor);
    painter.drawText(area, flags, shown);
}
