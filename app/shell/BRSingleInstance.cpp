#include "BRSingleInstance.h"

#include "BRApplicationBusAdaptor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>

BRSingleInstance::BRSingleInstance(const QString& serviceName, const QDBusConnection& connection,
                                   QObject* parent)
    : QObject(parent), m_serviceName(serviceName), m_connection(connection) {}

BRSingleInstance::~BRSingleInstance() {
    if (m_registered) {
        QDBusConnection bus = m_connection;
        bus.unregisterObject(objectPathFor(m_serviceName));
        bus.unregisterService(m_serviceName);
    }
}

QString BRSingleInstance::objectPathFor(const QString& serviceName) {
    QString path = QLatin1Char('/') + serviceName;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

QStringList BRSingleInstance::urisFromArguments(const QStringList& arguments) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    QStringList uris;
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        if (scheme.match(argument).hasMatch())
            uris.append(argument);
        else
            uris.append(
                QUrl::fromLocalFile(QDir::current().absoluteFilePath(argument)).toString(QUrl::FullyEncoded));
    }
    return uris;
}

bool BRSingleInstance::claim(const QStringList& uris) {
    QDBusConnection bus = m_connection;
    if (!bus.isConnected()) {
        qInfo("No session bus: running without the one-instance check");
        m_primary = true;
        return true;
    }
    // Without queueing: a second launch must learn at once that the name is taken.
    const auto reply =
        bus.interface()->registerService(m_serviceName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        new BRApplicationBusAdaptor(this);
        bus.registerObject(objectPathFor(m_serviceName), this);
        m_registered = true;
        m_primary = true;
        return true;
    }
    const QString path = objectPathFor(m_serviceName);
    const QString interface = QStringLiteral("org.freedesktop.Application");
    QDBusMessage call =
        uris.isEmpty()
            ? QDBusMessage::createMethodCall(m_serviceName, path, interface, QStringLiteral("Activate"))
            : QDBusMessage::createMethodCall(m_serviceName, path, interface, QStringLiteral("Open"));
    if (uris.isEmpty())
        call << QVariantMap();
    else
        call << uris << QVariantMap();
    // Events keep flowing while waiting, so an instance in this very process can answer too.
    const QDBusMessage answer = bus.call(call, QDBus::BlockWithGui, 10000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        // The name is held but nobody answers: better a second window than none.
        qWarning(
            "%s",
            qPrintable(QStringLiteral("The running instance did not answer: %1").arg(answer.errorMessage())));
        m_primary = true;
        return true;
    }
    m_primary = false;
    return false;
}

void BRSingleInstance::activate() {
    Q_EMIT activated();
}

void BRSingleInstance::open(const QStringList& uris) {
    Q_EMIT openRequested(uris);
    Q_EMIT activated();
}
