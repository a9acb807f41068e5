#pragma once

#include "CommandTarget.h"

#include <QList>
#include <QMenu>
#include <QPointer>

class AudioSession;
class QTimer;

// The Sleep Timer menu of the Controls menu and the tray menu: Off and a choice of minutes,
// checked on the session's running value. While the timer runs, the menu's title tells the time
// left, refreshed every second, so a menu bar or tray host that shows it without asking again
// stays right. Its items carry their own command, so a routed parent menu validates them too.
class BRSleepTimerMenu : public QMenu, public CommandTarget {
    Q_OBJECT
public:
    explicit BRSleepTimerMenu(AudioSession* session, QWidget* parent = nullptr);

    // The offered values in minutes, Off (0) first.
    static const QList<int>& timerValues();
    // "Sleep Timer", or "Sleep Timer (12:05 left)" while a timer runs.
    static QString titleForRemainingTime(double seconds);
    // The item of a value: "Off", "5 Minutes", …
    static QString itemTitle(int minutes);

    // Checks the running value's item and renews the time left.
    void updateItems();

    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

private:
    QPointer<AudioSession> m_session;
    QTimer* m_refresh;
};
