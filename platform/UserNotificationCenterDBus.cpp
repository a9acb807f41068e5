/*
 * Turns one notice into a single Notify call on the session bus, joining and escaping the subtitle
 * and body, and sends it without looking at the reply.
 */
#include "UserNotificationCenterDBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

UserNotificationCenterDBus::UserNotificationCenterDBus(QString applicationName)
    : m_applicationName(std::move(applicationName)) {}

void UserNotificationCenterDBus::deliverNotification(const QString& title, const QString& subtitle,
                                                     const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Empty parts are left out, so a notice with a body alone does not start with a blank line.
    QStringList lines;
    if (!subtitle.isEmpty())
        lines << subtitle;
    if (!body.isEmpty())
        lines << body;
    // The body may carry markup on some servers: the texts are feed titles, so escape them.
    const QString text = lines.join(QLatin1Char('\n')).toHtmlEscaped();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The arguments must match the D-Bus signature of Notify, hence the explicit uint and int: 0
    // replaces no earlier notice, and -1 leaves the expiry to the server.
    call << m_applicationName << uint(0) << QString() << title << text << QStringList() << QVariantMap()
         << int(-1);
    bus.asyncCall(call);
}
