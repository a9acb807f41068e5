/*
 * Draws a row's count as centred white text over a pill image that widens with the number.
 * sizeHint() derives the width from the text; paintEvent() picks the image by window state through
 * imageName(), stretches it over the whole widget and then writes the text on top. Subclasses can
 * change the image and the width limits through the virtual methods.
 */
#include "BRSourcesNumberTextFieldCell.h"
#include "HVWindow.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

BRSourcesNumberTextFieldCell::BRSourcesNumberTextFieldCell(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
}

QString BRSourcesNumberTextFieldCell::imageName(bool inBackground) const {
    return inBackground ? QStringLiteral("SourcesPillD") : QStringLiteral("SourcesPill");
}

QSize BRSourcesNumberTextFieldCell::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text()) + 2 * (margin() + 2);
    // With no margin, text 12 wide gives 12 + 4 + 6 = 22, while text 5 wide gives 15 and is raised
    // to 20.
    return {std::max(textWidth + extraWidth(), minimumWidth()), 16};
}

void BRSourcesNumberTextFieldCell::drawThreePartImage(QPainter& painter, const QImage& image, int capWidth,
                                                      const QRect& rect) {
    if (image.isNull() || rect.isEmpty())
        return;
    const int caps = std::min(capWidth, image.width() / 2);
    // An image exactly two caps wide leaves 0 here; the floor of 1 keeps the tiling loop
    // advancing.
    const int middleWidth = std::max(1, image.width() - 2 * caps);
    const int h = image.height();
    painter.drawImage(QRect(rect.left(), rect.top(), caps, rect.height()), image, QRect(0, 0, caps, h));
    painter.drawImage(QRect(rect.right() + 1 - caps, rect.top(), caps, rect.height()), image,
                      QRect(image.width() - caps, 0, caps, h));
    const QRect middle(rect.left() + caps, rect.top(), rect.width() - 2 * caps, rect.height());
    for (int x = middle.left(); x < middle.right() + 1; x += middleWidth) {
        // The last tile is cut to what is left, so it does not run over the right cap.
        const int w = std::min(middleWidth, middle.right() + 1 - x);
        painter.drawImage(QRect(x, middle.top(), w, middle.height()), image, QRect(caps, 0, w, h));
    }
}

void BRSourcesNumberTextFieldCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage pill(QStringLiteral(":/images/%1.png").arg(imageName(HVWindowIsInBackground(this))));
    drawThreePartImage(painter, pill, 7, rect());
    painter.setPen(Qt::white);
    painter.drawText(contentsRect().adjusted(2, 1, -2, 1), int(alignment()), text());
}
