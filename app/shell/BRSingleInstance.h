#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

// One instance per user: the first launch owns a name on the session bus and offers the
// org.freedesktop.Application interface there; a later launch hands its URLs and files to it
// (Open) or asks it to come forward (Activate), and then exits.
class BRSingleInstance : public QObject {
    Q_OBJECT
public:
    static QString defaultServiceName() { return QStringLiteral("org.brimlet.Brimlet"); }
    static QString objectPathFor(const QString& serviceName);

    explicit BRSingleInstance(const QString& serviceName = defaultServiceName(),
                              const QDBusConnection& connection = QDBusConnection::sessionBus(),
                              QObject* parent = nullptr);
    ~BRSingleInstance() override;

    // True when this process is the one instance (also when there is no session bus to ask);
    // false when another instance has taken the arguments and this process should exit.
    bool claim(const QStringList& uris);
    bool isPrimary() const { return m_primary; }

    // Command-line arguments as URIs: a URL (anything that starts with a scheme) is kept exactly
    // as given; anything else is a file, made absolute.
    static QStringList urisFromArguments(const QStringList& arguments);

    // Called by the bus interface.
    void activate();
    void open(const QStringList& uris);

Q_SIGNALS:
    void activated();
    void openRequested(const QStringList& uris);

private:
    QString m_serviceName;
    QDBusConnection m_connection;
    bool m_primary = false;
    bool m_registered = false;
};
