#pragma once

#include "CacheFileReflectors.h"
#include "ServiceDiscovery.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class LocalFileServer;

// This instance's half of the local-network file service: the file server over the downloads
// folder, published for the other instances with this instance's identifier, and the other
// instances found on the network (the peers a download asks first). Main thread.
class LocalFileService : public QObject, public CacheFileReflectors {
    Q_OBJECT
public:
    static const QString kServiceType;
    static const QString kIdentifierKey;
    // How long a peer that failed is left alone.
    static constexpr int kFailedPeerPauseMs = 3 * 60 * 1000;

    LocalFileService(std::unique_ptr<ServiceDiscovery> discovery, const QString& identifier,
                     QObject* parent = nullptr);
    ~LocalFileService() override;

    const QString& identifier() const { return m_identifier; }

    // Starts the file server on `address`/`port` (port 0: any) over `folder` and publishes it as
    // "Brimlet on '<computer name>'". A server that cannot start is logged; peers are still found.
    void initFileReflector(const QString& folder, const QHostAddress& address, quint16 port,
                           const QString& computerName);
    // Starts looking for the other instances.
    void initFileDetector();

    // The files the server may hand out, by file name, with the ETag their origin gave.
    void setServedFiles(const QHash<QString, QString>& files);
    LocalFileServer* server() const { return m_server.get(); }

    // CacheFileReflectors: the peers by their instance identifiers, those that failed lately left out.
    QSet<QString> fileReflectors() const override;
    Url remoteURLWithLocalURL(const Url& localURL, const QString& reflector) const override;
    void reflectorDidFail(const QString& reflector) override;
    // Left out for as long as this service runs.
    void distrustReflector(const QString& reflector) override;
    // For tests: how long a peer that failed is left alone.
    void setFailedPeerPause(int milliseconds) { m_failedPeerPauseMs = milliseconds; }

Q_SIGNALS:
    // The set of peers may have changed.
    void fileReflectorsChanged();

private:
    struct Endpoint {
        QString hostName;
        QString address;
        quint16 port = 0;
    };
    void serviceFound(const DiscoveredService& service);
    void serviceRemoved(const DiscoveredService& service);
    void serviceResolved(const ResolvedService& service);
    void discoveryFailed(const QString& reason);

    std::unique_ptr<ServiceDiscovery> m_discovery;
    std::unique_ptr<LocalFileServer> m_server;
    QString m_identifier;
    QSet<QString> m_found;                            // every service record seen, by key
    QHash<QString, QString> m_owners;                 // service record key → peer identifier
    QHash<QString, QHash<QString, Endpoint>> m_peers; // peer identifier → its records by key
    QHash<QString, QDeadlineTimer> m_failed;          // peers left alone until the timer expires
    QSet<QString> m_distrusted;                       // peers that sent other bytes than the origin
    int m_failedPeerPauseMs = kFailedPeerPauseMs;
    bool m_toldUnavailable = false;
};
