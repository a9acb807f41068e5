/*
 * Runs the local file server, publishes it, and keeps the table of other instances a download can
 * ask. A record that is found gets resolved. An answer whose TXT data carries another instance's
 * identifier is filed in m_owners (record to peer) and m_peers (peer to records), and a removal
 * undoes both, so the two tables have to change together. One peer may hold several records and
 * leaves when its last one goes. Failures and distrust are kept apart from these tables and
 * applied when fileReflectors lists the peers.
 */
#include "LocalFileService.h"

#include "LocalFileServer.h"
#include "MediaLogging.h"

// Ordinary web servers announce this type too, so a record counts as a peer only once its TXT data
// holds kIdentifierKey.
const QString LocalFileService::kServiceType = QStringLiteral("_http._tcp");
const QString LocalFileService::kIdentifierKey = QStringLiteral("com.halvenor.uid");

LocalFileService::LocalFileService(std::unique_ptr<ServiceDiscovery> discovery, const QString& identifier,
                                   QObject* parent)
    : QObject(parent), m_discovery(std::move(discovery)), m_identifier(identifier) {
    // A null discovery is allowed: the server can still start, but nothing is published and no
    // peer turns up.
    if (!m_discovery)
        return;
    connect(m_discovery.get(), &ServiceDiscovery::found, this, &LocalFileService::serviceFound);
    connect(m_discovery.get(), &ServiceDiscovery::removed, this, &LocalFileService::serviceRemoved);
    connect(m_discovery.get(), &ServiceDiscovery::resolved, this, &LocalFileService::serviceResolved);
    connect(m_discovery.get(), &ServiceDiscovery::failed, this, &LocalFileService::discoveryFailed);
}

// Defined here because the header only forward-declares LocalFileServer, and unique_ptr needs the
// full type to delete it.
LocalFileService::~LocalFileService() = default;

void LocalFileService::initFileReflector(const QString& folder, const QHostAddress& address, quint16 port,
                                         const QString& computerName) {
    if (m_server)
        return;
    m_server = std::make_unique<LocalFileServer>();
    QString error;
    if (!m_server->start(folder, address, port, &error)) {
        qCCritical(lcMedia).noquote() << QStringLiteral("Error starting HTTP Server: %1").arg(error);
        return;
    }
    // The server's own port is published, not the argument: with port 0 a free one is picked, and
    // peers need the real number.
    if (m_discovery)
        m_discovery->publish(QStringLiteral("Brimlet on '%1'").arg(computerName), kServiceType,
                             m_server->port(), {{kIdentifierKey, m_identifier.toUtf8()}});
}

void LocalFileService::initFileDetector() {
    if (m_discovery)
        m_discovery->browse(kServiceType);
}

// Before initFileReflector has made the server the list is dropped, not kept for later, so this
// has to be called after it.
void LocalFileService::setServedFiles(const QHash<QString, QString>& files) {
    if (m_server)
        m_server->setServedFiles(files);
}

void LocalFileService::discoveryFailed(const QString& reason) {
    // Without discovery every download goes straight to the podcast's server; said once.
    if (m_toldUnavailable)
        return;
    m_toldUnavailable = true;
    qCWarning(lcMedia).noquote() << "local network file sharing:" << reason;
}

void LocalFileService::serviceFound(const DiscoveredService& service) {
    // Recorded before resolving, because serviceResolved drops a key that is not in m_found.
    m_found.insert(service.key());
    m_discovery->resolve(service);
}

void LocalFileService::serviceResolved(const ResolvedService& resolved) {
    const QString key = resolved.service.key();
    if (!m_found.contains(key))
        return; // removed while it resolved
    const auto value = resolved.txt.constFind(kIdentifierKey);
    if (value == resolved.txt.constEnd())
        return; // another kind of web server: never a peer
    const QString peer = QString::fromUtf8(value.value());
    if (peer.isEmpty() || peer == m_identifier || resolved.port == 0)
        return;
    // Read before the tables change; after the insert below the peer would look known every time.
    const bool isNew = !m_peers.contains(peer);
    // When record K belonged to A and now names B, K leaves A's records, A goes if K was its last,
    // and B gets K. The same peer resolving again just replaces the endpoint, without a signal.
    const QString previous = m_owners.value(key);
    if (!previous.isEmpty() && previous != peer) {
        // The same record now names another instance (its settings were reset).
        auto& records = m_peers[previous];
        records.remove(key);
        if (records.isEmpty())
            m_peers.remove(previous);
    }
    m_owners.insert(key, peer);
    m_peers[peer].insert(key, Endpoint{resolved.hostName, resolved.address, resolved.port});
    if (isNew || (!previous.isEmpty() && previous != peer))
        Q_EMIT fileReflectorsChanged();
}

void LocalFileService::serviceRemoved(const DiscoveredService& service) {
    const QString key = service.key();
    const bool wasFound = m_found.remove(key);
    // A record that never became a peer has no owner: the tables stay as they are, yet the signal
    // below still goes out.
    const QString peer = m_owners.take(key);
    if (!peer.isEmpty()) {
        auto records = m_peers.find(peer);
        if (records != m_peers.end()) {
            records->remove(key);
            if (records->isEmpty())
                m_peers.erase(records);
        }
    }
    if (wasFound)
        Q_EMIT fileReflectorsChanged();
}

QSet<QString> LocalFileService::fileReflectors() const {
    QSet<QString> peers;
    for (auto it = m_peers.constBegin(); it != m_peers.constEnd(); ++it) {
        const auto failed = m_failed.constFind(it.key());
        if (m_distrusted.contains(it.key()))
            continue;
        // An expired timer stays in the table and is ignored. No signal marks the end of a pause,
        // so callers see the peer again when they next ask.
        if (failed == m_failed.constEnd() || failed->hasExpired())
            peers.insert(it.key());
    }
    return peers;
}

void LocalFileService::reflectorDidFail(const QString& reflector) {
    // A repeated failure replaces the timer, so the pause counts from the latest one.
    m_failed.insert(reflector, QDeadlineTimer(m_failedPeerPauseMs));
}

void LocalFileService::distrustReflector(const QString& reflector) {
    if (reflector.isEmpty() || m_distrusted.contains(reflector))
        return;
    // The peer's records stay in m_peers and only the listing skips it, so announcing itself again
    // under the same identifier does not bring it back.
    m_distrusted.insert(reflector);
    Q_EMIT fileReflectorsChanged();
}

Url LocalFileService::remoteURLWithLocalURL(const Url& localURL, const QString& reflector) const {
    const auto records = m_peers.constFind(reflector);
    if (records == m_peers.constEnd() || records->isEmpty())
        return {};
    // An IPv4 address where the peer has one; a link-local IPv6 address needs its interface and
    // is used only through the host name.
    const Endpoint* chosen = nullptr;
    // The first IPv4 record ends the search; until then the first other usable address is held as
    // second choice.
    for (const Endpoint& endpoint : *records) {
        const QHostAddress address(endpoint.address);
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            chosen = &endpoint;
            break;
        }
        if (!chosen && !address.isNull() && !address.isLinkLocal())
            chosen = &endpoint;
    }
    QString host;
    quint16 port = 0;
    if (chosen) {
        const QHostAddress address(chosen->address);
        // IPv6 addresses contain colons, so a URL needs them in brackets to tell the port apart.
        host = address.protocol() == QAbstractSocket::IPv6Protocol
                   ? QLatin1Char('[') + chosen->address + QLatin1Char(']')
                   : chosen->address;
        port = chosen->port;
    } else {
        // The early return above guarantees a record here; which one is taken depends on the hash
        // order.
        const Endpoint& any = *records->constBegin();
        host = any.hostName;
        port = any.port;
    }
    if (host.isEmpty() || port == 0)
        return {};
    return Url(QStringLiteral("http://%1:%2/%3").arg(host).arg(port).arg(localURL.lastPathComponent()));
}
