/*
 * Builds one checkable item per offered value, each holding its minutes as a property, and keeps
 * the checks and the title in line with the session. Opening the menu, a change of the session's
 * timer value, a choice and the one-second refresh all lead to updateItems, which reads the
 * session afresh. Choosing an item writes its minutes to the session; without a session the items
 * show Off and their validation answers false.
 */
#include "BRSleepTimerMenu.h"

#include "AudioSession.h"
#include "CommandRouter.h"
#include "FormattedText.h"
#include "Localization.h"

#include <QAction>
#include <QTimer>

#include <cmath>

namespace {
const QString kSetSleepTimer = QStringLiteral("setSleepTimer:");
const char* const kMinutes = "sleepTimerMinutes";

// Below an hour "m:ss", from an hour on "h:mm:ss".
QString clockText(qint64 seconds) {
    // 65 gives 1:05, 3599 gives 59:59 and 3600 gives 1:00:00; the leading part is not padded.
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

BRSleepTimerMenu::BRSleepTimerMenu(AudioSession* session, QWidget* parent)
    : QMenu(parent), m_session(session), m_refresh(new QTimer(this)) {
    setObjectName(QStringLiteral("sleepTimerMenu"));
    setTitle(titleForRemainingTime(0));
    for (int minutes : timerValues()) {
        QAction* item = CommandRouter::makeItem(itemTitle(minutes), kSetSleepTimer, this, this);
        item->setCheckable(true);
        item->setProperty(kMinutes, minutes);
        addAction(item);
        if (minutes == 0)
            addSeparator();
        // Not through a router: the tray menu has none, and a routed parent menu sends only its
        // own items.
        connect(item, &QAction::triggered, this, [this, item] { performAction(kSetSleepTimer, item); });
    }
    m_refresh->setInterval(1000);
    connect(m_refresh, &QTimer::timeout, this, &BRSleepTimerMenu::updateItems);
    connect(this, &QMenu::aboutToShow, this, &BRSleepTimerMenu::updateItems);
    if (session)
        connect(session, &AudioSession::timerValueChanged, this, &BRSleepTimerMenu::updateItems);
    updateItems();
}

const QList<int>& BRSleepTimerMenu::timerValues() {
    static const QList<int> values{0, 5, 10, 15, 30, 45, 60, 90, 120};
    return values;
}

QString BRSleepTimerMenu::titleForRemainingTime(double seconds) {
    const QString title = ls(QStringLiteral("Sleep Timer"));
    // Whole seconds, rounded up: the last second reads 0:01, not 0:00.
    const qint64 whole = qint64(std::ceil(seconds));
    if (whole <= 0)
        return title;
    return QStringLiteral("%1 (%2)").arg(title, ls(QStringLiteral("%1 left")).arg(clockText(whole)));
}

QString BRSleepTimerMenu::itemTitle(int minutes) {
    if (minutes == 0)
        return ls(QStringLiteral("Off"));
    const QString format = QStringLiteral("%d Minutes");
    return FormattedText::format(format, ls(format), {minutes});
}

void BRSleepTimerMenu::updateItems() {
    const int value = m_session ? m_session->timerValue() : 0;
    // The separator is in this list too; validateMenuItem turns it away by its command.
    for (QAction* item : actions())
        validateMenuItem(item);
    const double remaining = m_session && value > 0 ? m_session->timerRemainingTime() : 0;
    setTitle(titleForRemainingTime(remaining));
    // Calling start() on a running timer begins its interval again, so it is called only when
    // stopped; otherwise frequent updates would put off the next tick.
    if (value > 0 && !m_refresh->isActive())
        m_refresh->start();
    else if (value == 0)
        m_refresh->stop();
}

bool BRSleepTimerMenu::respondsToAction(const QString& action) const {
    return action == kSetSleepTimer;
}

void BRSleepTimerMenu::performAction(const QString& action, QAction* sender) {
    if (action != kSetSleepTimer || !sender)
        return;
    if (m_session)
        m_session->setTimerValue(sender->property(kMinutes).toInt());
    // A click has already flipped the item's check mark: picking the running 30 clears it, and the
    // session's value puts it back.
    updateItems(); // the choice is checked, not toggled
}

bool BRSleepTimerMenu::validateMenuItem(QAction* item) {
    if (CommandRouter::actionOf(item) != kSetSleepTimer)
        return false;
    // A session value outside the offered ones, such as 20, leaves every item unchecked.
    item->setChecked(item->property(kMinutes).toInt() == (m_session ? m_session->timerValue() : 0));
    return m_session != nullptr;
}
