/*
 * Holds one tab's title, state and style, and works out its font and grey from them on request, so
 * no look is cached. Setters of these three ignore an unchanged value and otherwise emit
 * attributedTitleChanged, on which the tab's cell copies the title and repaints.
 */
#include "BRPlayerContentTabItem.h"

#include "BRPlayerListViewController.h"

#include <QAbstractButton>
#include <QApplication>

BRPlayerContentTabItem::BRPlayerContentTabItem(const QString& identifier, const QString& title,
                                               BRPlayerListViewController* viewController, QObject* parent)
    : QObject(parent), m_identifier(identifier), m_title(title), m_viewController(viewController) {}

void BRPlayerContentTabItem::setTitle(const QString& title) {
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT attributedTitleChanged();
}

void BRPlayerContentTabItem::setState(State state) {
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT attributedTitleChanged();
}

void BRPlayerContentTabItem::setHudStyle(bool hud) {
    if (hud == m_hudStyle)
        return;
    m_hudStyle = hud;
    Q_EMIT attributedTitleChanged();
}

QFont BRPlayerContentTabItem::titleFont() const {
    QFont font = QApplication::font();
    font.setPointSize(11);
    font.setBold(m_state == On);
    return font;
}

// Grey runs from 0 (black) to 1 (white). On the light strip a tab that is on gets 0.3, darker than
// the 0.5 of the others.
QColor BRPlayerContentTabItem::titleColour() const {
    double white = 0;
    if (m_state == On)
        white = m_hudStyle ? 1.0 : 0.3;
    else
        white = m_hudStyle ? 0.7 : 0.5;
    QColor colour;
    colour.setRgbF(float(white), float(white), float(white), 1.0f);
    return colour;
}
