/*
 * Shows a row of tab buttons and turns a click into a change of state. The items carry the state
 * and the look; the strip makes a cell for each when first shown, places the cells by thirds and
 * slides the glow under the chosen one. Clicks go through itemButtonClicked, which reports the
 * item by signal, while selectItem makes the same change silently for calls from code.
 */
#include "BRPlayerContentTabControl.h"

#include "BRPlayerContentTabButtonCell.h"
#include "BRPlayerContentTabItem.h"
#include "BRPlayerImages.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include <cmath>

namespace {
QColor grey(double white) {
    QColor colour;
    colour.setRgbF(float(white), float(white), float(white), 1.0f);
    return colour;
}
} // namespace

BRPlayerContentTabControl::BRPlayerContentTabControl(QWidget* parent) : QWidget(parent) {}

BRPlayerContentTabControl::~BRPlayerContentTabControl() = default;

void BRPlayerContentTabControl::setItems(const QList<BRPlayerContentTabItem*>& items) {
    // Cells of dropped items are deleted, so the old items must still be alive here; items that
    // stay keep their cell.
    for (BRPlayerContentTabItem* item : m_items) {
        if (!items.contains(item) && item->button()) {
            delete item->button();
            item->setButton(nullptr);
        }
    }
    m_items = items;
    for (BRPlayerContentTabItem* item : m_items)
        item->setHudStyle(m_hudStyle);
    // A hidden strip waits for showEvent to make its cells.
    if (isVisible())
        createButtons();
}

void BRPlayerContentTabControl::setHudStyle(bool hud) {
    if (hud == m_hudStyle)
        return;
    m_hudStyle = hud;
    for (BRPlayerContentTabItem* item : m_items)
        item->setHudStyle(hud);
    update();
}

void BRPlayerContentTabControl::createButtons() {
    for (int i = 0; i < m_items.size(); ++i) {
        BRPlayerContentTabItem* item = m_items.at(i);
        // This runs at every show, so items that already have a cell are passed over.
        if (item->button())
            continue;
        auto* button = new BRPlayerContentTabButtonCell(item, this);
        button->setDrawDivider(i + 1 < m_items.size());
        connect(button, &QAbstractButton::clicked, this, [this, button] { itemButtonClicked(button); });
        item->setButton(button);
        button->show();
    }
    if (!m_glowImageView) {
        // The glow's image is chosen once, by the style the strip has when it first shows.
        m_glowImageView = new QLabel(this);
        m_glowImageView->setScaledContents(true);
        m_glowImageView->setPixmap(QPixmap::fromImage(BRPlayerImages::image(
            m_hudStyle ? QStringLiteral("PlayerContentGlowHud") : QStringLiteral("PlayerContentGlow"))));
        m_glowImageView->show();
    }
    layoutSubviews();
}

void BRPlayerContentTabControl::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    createButtons();
}

void BRPlayerContentTabControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

QRect BRPlayerContentTabControl::glowFrame(QAbstractButton* button) const {
    // Three points high along the bottom edge.
    return QRect(button->x(), height() - 3, button->width(), 3);
}

void BRPlayerContentTabControl::layoutSubviews() {
    if (width() <= 0)
        return;
    // The divisor stays three whatever the number of items. At width 400 a segment is 133, so
    // three cells start at 0, 133 and 266 and the last is 134 wide.
    const int segment = int(std::round(width() / 3.0));
    const int h = height();
    for (int i = 0; i < m_items.size(); ++i) {
        QAbstractButton* button = m_items.at(i)->button();
        if (!button)
            continue;
        const bool last = i == m_items.size() - 1;
        const int x = i * segment;
        // One row less than the strip, which keeps its bottom line clear of the cells.
        button->setGeometry(x, 0, last ? width() - x : segment, h - 1);
    }
    for (BRPlayerContentTabItem* item : m_items) {
        if (item->state() == BRPlayerContentTabItem::On && item->button() && m_glowImageView)
            m_glowImageView->setGeometry(glowFrame(item->button()));
    }
    // Cells made after the glow would otherwise cover part of its bar.
    if (m_glowImageView)
        m_glowImageView->raise();
}

void BRPlayerContentTabControl::animateGlowTo(QAbstractButton* button) {
    if (!m_glowImageView || !button)
        return;
    // No start value is set, so the slide begins at the glow's current place, even in the middle
    // of an earlier slide.
    auto* animation = new QPropertyAnimation(m_glowImageView, "geometry", m_glowImageView);
    animation->setDuration(200);
    animation->setEndValue(glowFrame(button));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void BRPlayerContentTabControl::itemButtonClicked(QAbstractButton* button) {
    animateGlowTo(button);
    BRPlayerContentTabItem* clicked = nullptr;
    // States change before the signal goes out, because the panel's handler stores the identifier
    // of whichever item is on.
    for (BRPlayerContentTabItem* item : m_items) {
        const bool on = item->button() == button;
        item->setState(on ? BRPlayerContentTabItem::On : BRPlayerContentTabItem::Off);
        if (on)
            clicked = item;
    }
    if (clicked)
        Q_EMIT didSelectItem(clicked);
}

void BRPlayerContentTabControl::selectItem(BRPlayerContentTabItem* item) {
    // Before the first show there are no cells and no glow, so nothing slides; createButtons later
    // lays the glow out under the item that is on.
    if (item)
        animateGlowTo(item->button());
    for (BRPlayerContentTabItem* each : m_items)
        each->setState(each == item ? BRPlayerContentTabItem::On : BRPlayerContentTabItem::Off);
}

void BRPlayerContentTabControl::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (m_hudStyle) {
        painter.drawImage(rect(), BRPlayerImages::image(QStringLiteral("TabBkgrHud")));
        return;
    }
    painter.fillRect(event->rect(), grey(0.97));
    painter.fillRect(QRect(0, height() - 1, width(), 1), grey(0.82));
}
