/*
 * Paints a list row in two steps: paint() fills the background of a selected row, then hands every
 * row, selected or not, to the virtual paintContents(), which a subclass replaces to draw its own
 * cell. The dark style is read through a callback on each paint, so nothing about the style is
 * kept here.
 */
#include "BRPlayerTableRowView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPalette>

BRPlayerTableRowView::BRPlayerTableRowView(std::function<bool()> hudStyle, QObject* parent)
    : QStyledItemDelegate(parent), m_hudStyle(std::move(hudStyle)) {}

QColor BRPlayerTableRowView::grey(double white, double alpha) {
    QColor colour;
    colour.setRgbF(float(white), float(white), float(white), float(alpha));
    return colour;
}

QColor BRPlayerTableRowView::selectionColour(bool hud, bool windowInBackground, bool tableHasFocus) {
    if (hud)
        return grey(0.13, 0.98);
    const QPalette palette = QApplication::palette();
    if (windowInBackground || !tableHasFocus)
        return palette.color(QPalette::Inactive, QPalette::Highlight);
    return palette.color(QPalette::Active, QPalette::Highlight);
}

bool BRPlayerTableRowView::isEmphasized(const QStyleOptionViewItem& option) {
    // The focus state is set on the current cell alone, so the widget's own focus is asked too;
    // otherwise the other rows of a multiple selection would lose their emphasis.
    return (option.state & QStyle::State_Selected) && (option.state & QStyle::State_Active) &&
           (option.state & QStyle::State_HasFocus || (option.widget && option.widget->hasFocus()));
}

void BRPlayerTableRowView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        const QWidget* widget = option.widget;
        // Without a widget both flags stay false, which selectionColour() answers with the
        // inactive highlight outside the dark style.
        const bool inBackground = widget && widget->window() && !widget->window()->isActiveWindow();
        const bool focus = widget && widget->hasFocus();
        painter->fillRect(option.rect, selectionColour(hudStyle(), inBackground, focus));
    }
    paintContents(painter, option, index, selected, isEmphasized(option));
}

void BRPlayerTableRowView::paintContents(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index, bool selected, bool emphasized) const {
    painter->save();
    painter->setPen(selected && emphasized ? grey(1.0) : hudStyle() ? grey(0.9) : grey(0.0));
    // The text is elided to the inset width: a row 200 wide leaves 188.
    painter->drawText(
        option.rect.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
        option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, option.rect.width() - 12));
    painter->restore();
}
