/*
 * Requests sleep and blanking inhibitors over D-Bus and keeps what is needed to undo them. create
 * stores an ungranted entry and returns its identifier at once; the reply arrives later through
 * the event loop and fills in a cookie or a descriptor. release and the destructor pass entries to
 * giveBack, which acts on granted ones. An entry released before its reply is given back by the
 * reply handler instead, so m_assertions decides whether a late grant is still wanted.
 */
#include "PowerAssertionService.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QPointer>
#include <QtDebug>

#include <unistd.h>

PowerAssertionService::PowerAssertionService(const QDBusConnection& sessionBus,
                                             const QDBusConnection& systemBus, const Settings& settings,
                                             QObject* parent)
    : QObject(parent), m_sessionBus(sessionBus), m_systemBus(systemBus), m_settings(settings) {}

PowerAssertionService::PowerAssertionService(QObject* parent)
    : PowerAssertionService(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), Settings{}, parent) {
}

PowerAssertionService::~PowerAssertionService() {
    for (const Assertion& assertion : std::as_const(m_assertions))
        giveBack(assertion);
}

quint32 PowerAssertionService::create(Type type, const QString& name) {
    const bool display = type == Type::PreventUserIdleDisplaySleep;
    QDBusConnection& bus = display ? m_sessionBus : m_systemBus;
    // No entry is made here, so the caller has nothing to release after a 0.
    if (!bus.isConnected())
        return 0;
    QDBusMessage call;
    if (display) {
        const Endpoint& e = m_settings.screenSaver;
        call = QDBusMessage::createMethodCall(e.service, e.path, e.interface, QStringLiteral("Inhibit"));
        call << m_settings.applicationName << name;
    } else {
        const Endpoint& e = m_settings.login;
        call = QDBusMessage::createMethodCall(e.service, e.path, e.interface, QStringLiteral("Inhibit"));
        call << QStringLiteral("idle") << m_settings.applicationName << name << QStringLiteral("block");
    }
    quint32 identifier = m_nextIdentifier++;
    // After 4294967295 the counter wraps to 0, which create returns for failure, so numbering
    // restarts at 1.
    if (m_nextIdentifier == 0)
        m_nextIdentifier = 1;
    m_assertions.insert(identifier, Assertion{type});

    // As a child of the service the watcher is destroyed with it, so the handler cannot run on a
    // deleted object.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier, display](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                Assertion granted{
                    display ? Type::PreventUserIdleDisplaySleep : Type::PreventUserIdleSystemSleep, true};
                const QDBusMessage reply = w->reply();
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                    qWarning("power assertion refused: %s", qUtf8Printable(reply.errorMessage()));
                    m_assertions.remove(identifier);
                    return;
                }
                if (display) {
                    granted.cookie = reply.arguments().constFirst().toUInt();
                } else {
                    const auto fd = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
                    // The reply's descriptor object closes its own copy when it goes out of scope;
                    // the duplicate keeps the lock held until giveBack.
                    granted.fd = fd.isValid() ? ::dup(fd.fileDescriptor()) : -1;
                }
                // Looked up by identifier again, because the hash may have changed since the
                // request and an iterator kept from then could be invalid.
                auto it = m_assertions.find(identifier);
                if (it == m_assertions.end()) {
                    // Released while the request was under way.
                    giveBack(granted);
                    return;
                }
                *it = granted;
            });
    return identifier;
}

// A second release of the same identifier answers false, since the first one erased the entry.
// Releasing a pending assertion answers true although nothing is sent yet.
bool PowerAssertionService::release(quint32 identifier) {
    auto it = m_assertions.find(identifier);
    if (it == m_assertions.end())
        return false;
    giveBack(*it);
    m_assertions.erase(it);
    return true;
}

bool PowerAssertionService::isGranted(quint32 identifier) const {
    auto it = m_assertions.constFind(identifier);
    return it != m_assertions.constEnd() && it->granted;
}

// An ungranted entry has no cookie or descriptor to return. The UnInhibit call is sent without
// looking at its reply.
void PowerAssertionService::giveBack(const Assertion& assertion) {
    if (!assertion.granted)
        return;
    if (assertion.type == Type::PreventUserIdleDisplaySleep) {
        const Endpoint& e = m_settings.screenSaver;
        QDBusMessage call =
            QDBusMessage::createMethodCall(e.service, e.path, e.interface, QStringLiteral("UnInhibit"));
        call << assertion.cookie;
        m_sessionBus.asyncCall(call);
    } else if (assertion.fd >= 0) {
        // logind drops the lock when its last descriptor is closed.
        ::close(assertion.fd);
    }
}
