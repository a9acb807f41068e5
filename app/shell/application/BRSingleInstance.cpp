#include "BRSingleInstance.h"

#include "BRApplicationBusAdaptor.h"
#include "Localization.h"
#include "ShellLogging.h"
#include "StandardFolders.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryFile>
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

namespace {

// A lock that no running Brimlet on this host can hold is stale: one whose holder cannot be read
// (empty, as a crash between its creation and its first write leaves it; garbage; a folder) or
// whose holder runs on another host. A holder that has gone from this host is already taken over
// by QLockFile itself. A live holder keeps its lock file locked for as long as it runs, so
// removeStaleLockFile never removes a lock that is really held. True when the lock is gone.
bool takeOverStaleLock(const QString& path) {
    // One launch at a time looks at the lock and removes it.
    QLockFile guard(path + QStringLiteral(".rmlock"));
    if (!guard.tryLock())
        return false;
    const QFileInfo info(path);
    QLockFile held(path);
    qint64 holder = 0;
    QString host, application;
    const bool folder = info.isDir() && !info.isSymLink();
    QString why;
    if (folder)
        why = QStringLiteral("it is a folder");
    else if (!held.getLockInfo(&holder, &host, &application))
        why = QStringLiteral("its holder can not be read");
    else if (!host.isEmpty() && host != QSysInfo::machineHostName())
        why = QStringLiteral("its holder, process %1, ran on the host %2").arg(holder).arg(host);
    else
        return false;
    bool removed = false;
    QString aside;
    if (!folder) {
        removed = held.removeStaleLockFile();
    } else if (!(removed = QDir().rmdir(path))) {
        // Whatever someone left in it is kept, beside.
        aside = path + QStringLiteral(".%1").arg(QDateTime::currentSecsSinceEpoch());
        removed = QDir().rename(path, aside);
    }
    if (removed)
        qCWarning(lcShell).noquote()
            << QStringLiteral("taking over the stale lock %1: %2%3")
                   .arg(path, why, aside.isEmpty() ? QString() : QStringLiteral(" (moved to %1)").arg(aside));
    else
        qCWarning(lcShell).noquote()
            << QStringLiteral("the stale lock %1 can not be removed (%2)").arg(path, why);
    return removed;
}

// Why no file can be written in the folder, in the system's words ("No space left on device").
QString unwritableReason(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(BRSingleInstance::lockFileName() + QStringLiteral(".XXXXXX")));
    if (!probe.open())
        return probe.errorString();
    if (probe.write(QByteArray(64, '\n')) != 64 || !probe.flush())
        return probe.errorString();
    return QStringLiteral("the lock file can not be made");
}

} // namespace

bool BRSingleInstance::lockProfile() {
    const QString folder = StandardFolders::ensure(
        m_profileFolder.isEmpty() ? StandardFolders::documentsFolder() : m_profileFolder);
    const QString path = QDir(folder).filePath(lockFileName());
    auto lock = std::make_unique<QLockFile>(path);
    // Held for the whole run: only a holder that has gone makes the lock stale, never its age.
    lock->setStaleLockTime(0);
    bool locked = lock->tryLock();
    if (!locked && lock->error() == QLockFile::LockFailedError && takeOverStaleLock(path))
        locked = lock->tryLock();
    if (locked) {
        m_profileLock = std::move(lock);
        return true;
    }
    if (lock->error() != QLockFile::LockFailedError) {
        // Nobody holds the profile: it cannot be written (a full disk, a file in the folder's place).
        const QString reason = unwritableReason(folder);
        qCWarning(lcShell).noquote() << QStringLiteral("can not write the lock %1: %2 (error %3)")
                                            .arg(path, reason)
                                            .arg(int(lock->error()));
        m_lockFailure = ls(QStringLiteral("its profile folder %1 can not be written: %2."))
                            .arg(QDir::toNativeSeparators(folder), reason);
        return false;
    }
    qint64 holder = 0;
    QString host, application;
    lock->getLockInfo(&holder, &host, &application);
    qCWarning(lcShell).noquote() << QStringLiteral("the profile in %1 is held by process %2 (error %3)")
                                        .arg(folder)
                                        .arg(holder)
                                        .arg(int(lock->error()));
    return false;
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
            m_busy = m_lockFailure.isEmpty();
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
