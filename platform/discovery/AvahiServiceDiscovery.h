#pragma once

#include "ServiceDiscovery.h"

#include <memory>

// ServiceDiscovery over the avahi daemon, driven from the Qt event loop of the thread that made it.
// Without a daemon (or without the system bus) it reports `failed` once and does nothing more.
class AvahiServiceDiscovery : public ServiceDiscovery {
    Q_OBJECT
public:
    explicit AvahiServiceDiscovery(QObject* parent = nullptr);
    ~AvahiServiceDiscovery() override;

    void publish(const QString& name, const QString& type, quint16 port,
                 const QHash<QString, QByteArray>& txt) override;
    void browse(const QString& type) override;
    void resolve(const DiscoveredService& service) override;

    struct Private;

private:
    std::unique_ptr<Private> d;
};
