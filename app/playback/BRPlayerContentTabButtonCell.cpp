/*
 * Draws one tab of the strip: press fill, title and divider. Title font, colour and text are read
 * from the item at paint time, and the grey shades from the parent strip's style, so a change
 * needs only a repaint; the item's signal asks for one.
 */
#include "BRPlayerContentTabButtonCell.h"

#include "BRPlayerContentTabControl.h"
#include "BRPlayerContentTabItem.h"

#include <QPainter>

#include <cmath>

namespace {
QColor grey(double white) {
    QColor colour;
    colour.setRgbF(float(white), float(white), float(white), 1.0f);
    return colour;
}
} // namespace

BRPlayerContentTabButtonCell::BRPlayerContentTabButtonCell(BRPlayerContentTabItem* item, QWidget* parent)
    : QAbstractButton(parent), m_item(item) {
    // Clicking a tab leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    if (item) {
        setText(item->title());
        connect(item, &BRPlayerContentTabItem::attributedTitleChanged, this, [this] {
            if (m_item)
                setText(m_item->title());
            update();
        });
    }
}

// A parent that is not a strip counts as the light style.
bool BRPlayerContentTabButtonCell::stripHudStyle() const {
    auto* strip = qobject_cast<BRPlayerContentTabControl*>(parentWidget());
    return strip && strip->hudStyle();
}

void BRPlayerContentTabButtonCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool hud = stripHudStyle();
    const QRectF frame = rect();
    if (isDown())
        painter.fillRect(frame, grey(hud ? 0.1 : 0.9));
    if (m_item) {
        painter.setFont(m_item->titleFont());
        painter.setPen(m_item->titleColour());
        const QRectF titleFrame = frame.translated(0, 1);
        painter.drawText(titleFrame, Qt::AlignCenter,
                         QFontMetrics(m_item->titleFont())
                             .elidedText(m_item->title(), Qt::ElideRight, int(frame.width())));
    }
    if (m_drawDivider) {
        // Measured from the bottom edge, as the strip has always been drawn.
        const double x = std::floor(frame.x() + frame.width() - 1);
        // Centres the 15-high divider: a strip 25 high gives a cell of 24, so y is 4.5 and the
        // fill runs from 4.5 to 19.5.
        const double y = (frame.height() - 15) / 2;
        painter.fillRect(QRectF(x, frame.height() - y - 15, 1, 15), grey(hud ? 0.15 : 0.8));
    }
}
