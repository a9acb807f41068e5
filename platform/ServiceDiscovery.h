#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

// A DNS-SD service as the network names it: one record per interface and protocol.
struct DiscoveredService {
    QString name;
    QString type;
    QString domain;
    int interfaceIndex = -1;
    int protocol = -1;

    // Names this record among all others.
    QString key() const {
        return QStringLiteral("%1\x1f%2\x1f%3\x1f%4\x1f%5")
            .arg(name, type, domain)
            .arg(interfaceIndex)
            .arg(protocol);
    }
};

// What resolving a service found: where it listens and its TXT record.
struct ResolvedService {
    DiscoveredService service;
    QString hostName; // as resolved, a trailing dot included
    QString address;  // numeric, IPv4 or IPv6 (without brackets)
    quint16 port = 0;
    QHash<QString, QByteArray> txt;
};

// Publication and discovery of services on the local network (mDNS/DNS-SD). Every call and signal
// runs on the thread that made the object. The desktop's implementation sits over avahi; tests
// use an in-process fake, so nothing is announced on the network by a test.
class ServiceDiscovery : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ServiceDiscovery() override = default;

    // Publishes a service of this machine; `published` or `failed` follows.
    virtual void publish(const QString& name, const QString& type, quint16 port,
                         const QHash<QString, QByteArray>& txt) = 0;
    // Looks for services of `type` in the default domain, this machine's own included.
    virtual void browse(const QString& type) = 0;
    // Resolves a found service; `resolved` follows, or nothing when it does not answer in time.
    virtual void resolve(const DiscoveredService& service) = 0;

Q_SIGNALS:
    void published(const QString& name);
    void found(const DiscoveredService& service);
    void removed(const DiscoveredService& service);
    void resolved(const ResolvedService& service);
    // The discovery service cannot be used at all (no daemon, no bus) or a request failed.
    void failed(const QString& reason);
};
