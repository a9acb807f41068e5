#include "BRSingleInstance.h"

#include "BRApplicationBusAdaptor.h"
#include "Localization.h"
#include "ShellLogging.h"
#include "StandardFolders.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QLockFile>
#include <QRegularExpression>
#include <QUrl>

BRSingleInstance::BRSingleInstance(const QString& serviceName, const QDBusConnection& connection,
                                   QObject* parent)
    : QObject(parent), m_serviceName(serviceName), m_connection(connection) {}

BRSingleInstance::~BRSingleInstance() {
    releaseServiceName();
}

void BRSingleInstance::releaseServiceName() {
    if (!m_registered)
        return;
    m_registered = false;
    QDBusConnection bus = m_connection;
    bus.unregisterObject(objectPathFor(m_serviceName));
    bus.unregisterService(m_serviceName);
}

QString BRSingleInstance::busyMessage() {
    return ls(QStringLiteral("Brimlet is already running but does not answer. Try again when it is ready."));
}

bool BRSingleInstance::lockProfile() {
    const QString folder = StandardFolders::ensure(
        m_profileFolder.isEmpty() ? StandardFolders::documentsFolder() : m_profileFolder);
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(lockFileName()));
    // Held for the whole run: only a holder that has gone makes the lock stale, never its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock()) {
        qint64 holder = 0;
        QString host, application;
        lock->getLockInfo(&holder, &host, &application);
        qCWarning(lcShell).noquote() << QStringLiteral("the profile in %1 is held by process %2 (error %3)")
                                            .arg(folder)
                                            .arg(holder)
                                            .arg(int(lock->error()));
        return false;
    }
    m_profileLock = std::move(lock);
    return true;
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
    // Whoever runs holds the profile; a launch that can not take it ends here.
    const auto runHere = [this] {
        if (!lockProfile()) {
            releaseServiceName();
            m_busy = true;
            m_primary = false;
            return false;
        }
        m_primary = true;
        return true;
    };
    if (!bus.isConnected()) {
        qInfo("No session bus: running without the one-instance check");
        return runHere();
    }
    // Without queueing: a second launch must learn at once that the name is taken.
    const auto reply =
        bus.interface()->registerService(m_serviceName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        new BRApplicationBusAdaptor(this);
        bus.registerObject(objectPathFor(m_serviceName), this);
        m_registered = true;
        return runHere();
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
        // The name is held but nobody answers: the instance may be frozen, or gone without its
        // name. Run only when its profile is free.
        qWarning(
            "%s",
            qPrintable(QStringLiteral("The running instance did not answer: %1").arg(answer.errorMessage())));
        return runHere();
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
