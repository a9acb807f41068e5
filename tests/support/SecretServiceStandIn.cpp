/*
 * Starts a private dbus-daemon, reads its address from standard output and registers a virtual
 * object on that bus which answers the Secret Service calls by hand. Creating a collection yields
 * a prompt path instead of a collection, and the Completed signal comes only after Dismiss or the
 * time limit. The service's objects belong to a thread with its own event loop, and are set up and
 * taken down by blocking calls into it. The prompt counters are atomics in a shared State, read by
 * the test while the service raises them. m_address is set last, so it stays empty when a step
 * fails.
 */
#include "SecretServiceStandIn.h"

#include "Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {

const QString kServiceName = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kPromptPath = QStringLiteral("/org/freedesktop/secrets/prompt/p1");
const QString kConnectionName = QStringLiteral("brimlet-secret-service-stand-in");

// Every object under the service's path, answered from raw messages.
class SecretServiceObjects : public QDBusVirtualObject {
public:
    SecretServiceObjects(std::shared_ptr<SecretServiceStandIn::State> state, const QDBusConnection& bus)
        : m_state(std::move(state)), m_bus(bus) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString interface = message.interface();
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        // Returns true so that a branch can answer and report the message as handled in one
        // statement.
        auto reply = [&](const QList<QVariant>& values) {
            connection.send(message.createReply(values));
            return true;
        };
        if (interface == QLatin1String("org.freedesktop.DBus.Properties") &&
            member == QLatin1String("GetAll"))
            return reply({QVariantMap()});
        if (interface == QLatin1String("org.freedesktop.Secret.Service")) {
            if (member == QLatin1String("OpenSession")) {
                // Only the unencrypted session algorithm is offered; a client that asks for
                // another one first gets an error and can then ask for plain.
                if (arguments.value(0).toString() != QLatin1String("plain")) {
                    connection.send(
                        message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                                 QStringLiteral("only plain")));
                    return true;
                }
                return reply(
                    {QVariant::fromValue(QDBusVariant(QString())),
                     QVariant::fromValue(QDBusObjectPath(kServicePath + QStringLiteral("/session/s1")))});
            }
            // The path "/" stands for no object: the alias leads to no collection.
            if (member == QLatin1String("ReadAlias"))
                return reply({QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
            if (member == QLatin1String("SearchItems"))
                return reply({QVariant::fromValue(QList<QDBusObjectPath>()),
                              QVariant::fromValue(QList<QDBusObjectPath>())});
            if (member == QLatin1String("CreateCollection")) // no keyring yet: the user is asked for one
                return reply({QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))),
                              QVariant::fromValue(QDBusObjectPath(kPromptPath))});
        }
        if (interface == QLatin1String("org.freedesktop.Secret.Prompt")) {
            if (member == QLatin1String("Prompt")) {
                ++m_state->shown;
                // Never answered; dismissed at the latest when a failing test would otherwise hang.
                QTimer::singleShot(kWaitTimeoutMs, this, [state = m_state, bus = m_bus] {
                    // After a dismissal Completed has already been sent, so the timer sends no
                    // second one and counts nothing.
                    if (state->dismissed.load() > 0)
                        return;
                    ++state->expired;
                    completed(bus);
                });
                return reply({});
            }
            if (member == QLatin1String("Dismiss")) {
                ++m_state->dismissed;
                // The reply goes out ahead of the signal, so the caller sees Dismiss answered
                // before Completed arrives.
                reply({});
                completed(connection);
                return true;
            }
        }
        // Other calls get an error rather than silence, so a caller is not left waiting for its
        // reply timeout.
        connection.send(
            message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member));
        return true;
    }

private:
    // Ends the prompt for whoever waits on it. The first signal argument, true, says it was
    // dismissed; the second is the prompt's result, here "/" for no collection.
    static void completed(QDBusConnection bus) {
        QDBusMessage signal = QDBusMessage::createSignal(
            kPromptPath, QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Completed"));
        signal << true
               << QVariant::fromValue(
                      QDBusVariant(QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))));
        bus.send(signal);
    }

    std::shared_ptr<SecretServiceStandIn::State> m_state;
    QDBusConnection m_bus;
};

} // namespace

SecretServiceStandIn::SecretServiceStandIn() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return;
    m_daemon = std::make_unique<QProcess>();
    m_daemon->start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!m_daemon->waitForStarted(kWaitTimeoutMs))
        return;
    // The address may arrive in several reads, so output is gathered up to the end of the line; a
    // timeout or the daemon's exit also ends the loop.
    QByteArray printed;
    while (!printed.contains('\n') && m_daemon->waitForReadyRead(kWaitTimeoutMs))
        printed += m_daemon->readAllStandardOutput();
    const QString address = QString::fromUtf8(printed).trimmed();
    if (address.isEmpty())
        return;

    // The service lives on its own thread, with its own connection to the bus.
    m_thread = new QThread;
    m_thread->start();
    bool registered = false;
    // A queued call runs in the thread its context object lives in, so this object is moved there
    // first. The service's objects are then made in that same thread, as a parent and its children
    // must be.
    m_home = new QObject;
    m_home->moveToThread(m_thread);
    QMetaObject::invokeMethod(
        m_home,
        [&, home = m_home] {
            QDBusConnection bus = QDBusConnection::connectToBus(address, kConnectionName);
            auto* objects = new SecretServiceObjects(m_state, bus);
            objects->setParent(home);
            registered = bus.isConnected() &&
                         bus.registerVirtualObject(kServicePath, objects, QDBusConnection::SubPath) &&
                         bus.registerService(kServiceName);
        },
        Qt::BlockingQueuedConnection);
    // The blocking call has returned, so the locals its lambda refers to were alive while it ran.
    // Without a registered service the address stays empty and isRunning() gives false.
    if (registered)
        m_address = address;
}

SecretServiceStandIn::~SecretServiceStandIn() {
    // Null when the constructor returned before it had a bus address.
    if (m_thread) {
        // The objects are deleted in their own thread while its event loop still runs; after
        // quit() this blocking call would wait forever.
        QMetaObject::invokeMethod(
            m_home, [home = m_home] { delete home; }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
        QDBusConnection::disconnectFromBus(kConnectionName);
    }
    if (m_daemon) {
        m_daemon->kill();
        m_daemon->waitForFinished();
    }
}
