#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include "BRPlayerListViewController.h"
#include <QAbstractButton>

// One tab of the player panel's strip: its identifier, title, list and on/off state. Its title's
// look (font and colour) follows the state and the style.
class BRPlayerContentTabItem : public QObject {
    Q_OBJECT
public:
    enum State { Off = 0, On = 1 };

    BRPlayerContentTabItem(const QString& identifier, const QString& title,
                           BRPlayerListViewController* viewController, QObject* parent = nullptr);

    QString identifier() const { return m_identifier; }
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    BRPlayerListViewController* viewController() const { return m_viewController; }
    State state() const { return m_state; }
    void setState(State state);
    bool hudStyle() const { return m_hudStyle; }
    void setHudStyle(bool hud);
    QAbstractButton* button() const { return m_button; }
    void setButton(QAbstractButton* button) { m_button = button; }

    // The title's look: bold white (dark style) or dark grey when on; lighter greys when off.
    QFont titleFont() const;
    QColor titleColour() const;

Q_SIGNALS:
    void attributedTitleChanged();

private:
    QString m_identifier;
    QString m_title;
    QPointer<BRPlayerListViewController> m_viewController;
    State m_state = Off;
    bool m_hudStyle = false;
    QPointer<QAbstractButton> m_button;
};
