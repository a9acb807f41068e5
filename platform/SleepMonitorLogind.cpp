/*
 * Turns logind's PrepareForSleep signal into willSleep and didWake, and holds a file descriptor
 * that delays sleep in between. The constructor subscribes and requests the lock, whose reply
 * arrives later through the event loop. The descriptor, the request flag and the sleeping flag
 * together keep the object to one lock and one open request, and let a reply that comes too late
 * be dropped.
 */
#include "SleepMonitorLogind.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QtDebug>

#include <unistd.h>

SleepMonitorLogind::SleepMonitorLogind(const QDBusConnection& bus, const Settings& settings, QObject* parent)
    : SleepMonitor(parent), m_bus(bus), m_settings(settings) {
    if (!m_bus.isConnected())
        return;
    m_bus.connect(m_settings.service, m_settings.path, m_settings.interface,
                  QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    takeDelayLock();
}

SleepMonitorLogind::SleepMonitorLogind(QObject* parent)
    : SleepMonitorLogind(QDBusConnection::systemBus(), Settings{}, parent) {}

SleepMonitorLogind::~SleepMonitorLogind() {
    releaseDelayLock();
}

void SleepMonitorLogind::prepareForSleep(bool sleeping) {
    m_sleeping = sleeping;
    if (sleeping) {
        // Directly connected receivers finish inside this emit. Releasing the lock first would let
        // the computer sleep before they had acted; queued receivers are not waited for.
        Q_EMIT willSleep();
        releaseDelayLock();
    } else {
        Q_EMIT didWake();
        takeDelayLock();
    }
}

void SleepMonitorLogind::takeDelayLock() {
    if (m_lockFd >= 0 || m_lockRequested || !m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(m_settings.service, m_settings.path,
                                                       m_settings.interface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << m_settings.applicationName << m_settings.reason
         << QStringLiteral("delay");
    m_lockRequested = true;
    // As a child of this object the watcher goes away with it, so a late reply cannot reach a
    // destroyed monitor.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_lockRequested = false;
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qWarning("sleep delay lock refused: %s", qUtf8Printable(reply.errorMessage()));
            return;
        }
        const auto fd = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
        if (!fd.isValid())
            return;
        // The reply's descriptor is closed with the reply, so the lock is kept alive by a
        // duplicate that this object owns and closes.
        const int own = ::dup(fd.fileDescriptor());
        if (m_sleeping || m_lockFd >= 0) {
            // The computer went to sleep meanwhile: holding it now would only delay it.
            if (own >= 0)
                ::close(own);
            return;
        }
        m_lockFd = own;
    });
}

void SleepMonitorLogind::releaseDelayLock() {
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}
