/*
 * Sets up the picture and name widgets of a row and paints the card shown while the row is
 * dragged. draggingCard() takes positions, fonts and texts from the live child widgets, so they
 * must be laid out and filled before it is called. It paints from back to front, with the frame
 * last.
 */
#include "BRSourceTableCellView.h"

#include "BRSourcesPrimaryTextFieldCell.h"

#include <QLabel>
#include <QPainter>

BRSourceTableCellView::BRSourceTableCellView(const QString& name, int rowHeight, QWidget* parent)
    : QWidget(parent), m_imageView(new QLabel(this)), m_textField(new BRSourcesPrimaryTextFieldCell(this)) {
    // Clicks, drags and double clicks belong to the table.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(name);
    resize(240, rowHeight);
    m_imageView->setObjectName(QStringLiteral("imageView"));
    m_textField->setObjectName(QStringLiteral("textField"));
}

QPixmap BRSourceTableCellView::draggingCard(const QList<DraggedText>& texts) const {
    const qreal scale = devicePixelRatioF();
    // At a scale of 2, a cell of 240 by 40 gets 480 by 80 pixels, while the ratio set next lets
    // the painting keep to the cell's own coordinates.
    QPixmap image(size() * scale);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRect bounds = rect();
    painter.fillRect(bounds.adjusted(1, 1, -1, -1), QColor::fromRgbF(1, 1, 1, 0.8f));
    if (const QPixmap picture = m_imageView->pixmap(); !picture.isNull())
        painter.drawPixmap(m_imageView->geometry(), picture);
    for (const DraggedText& text : texts) {
        const QLabel* field = text.field;
        painter.setFont(field->font());
        painter.setPen(text.color);
        if (!text.elided) {
            painter.drawText(field->geometry(), int(field->alignment()), field->text());
            continue;
        }
        // A field 100 wide leaves 96 for the text, and the same width decides where the ellipsis
        // falls.
        const QRect area = field->geometry().adjusted(2, 0, -2, 0);
        painter.drawText(area, int(field->alignment()) | Qt::TextSingleLine,
                         field->fontMetrics().elidedText(field->text(), Qt::ElideRight, area.width()));
    }
    painter.setPen(QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.4f));
    painter.setBrush(Qt::NoBrush);
    // Half a point of inset keeps the whole width of the frame's line inside the card.
    painter.drawRect(QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5));
    return image;
}
