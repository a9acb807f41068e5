/*
 * Connects the finished downloads to LocalFileService, which serves them on the local network and
 * finds other instances. The service exists only between startServer() and stop(); outside that
 * span the forwarding calls do nothing or return empty values, so startDetector() has to come
 * after startServer(). The ETag map belongs to this object and not to the service, so it can be
 * filled from the file index before the server starts and survives stop(). writeFileIndex()
 * combines both: it writes the map's ETags to disk and passes the server the list of files it may
 * serve.
 */
#include "CachePeerSharing.h"

#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CacheDownloadedFiles.h"
#include "CacheLibrary.h"
#include "HVString.h"
#include "HVSystem.h"
#include "LocalFileService.h"
#include "MediaLogging.h"
#include "PropertyList.h"
#include "ServiceDiscovery.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

#include <algorithm>

namespace {
const QString kFileReflectorUID = QStringLiteral("FileReflectorUID");
// Where the file server listens: any address and a free port unless set (tests use loopback).
const QString kFileReflectorAddress = QStringLiteral("FileReflectorAddress");
const QString kFileReflectorPort = QStringLiteral("FileReflectorPort");
const QString kPeerFileIndexName = QStringLiteral("FileIndex.plist");
} // namespace

CachePeerSharing::CachePeerSharing(DiscoveryFactory discoveryFactory, QObject* parent)
    : QObject(parent), m_discoveryFactory(std::move(discoveryFactory)) {}

// A second call while the service exists does nothing, so a changed folder, address or port takes
// effect only after stop() and a new start. A new service also needs writeFileIndex() or
// setServedFiles() afterwards, since a list handed over while none existed was dropped.
void CachePeerSharing::startServer(const QString& storageFolder) {
    if (m_service || !m_discoveryFactory)
        return;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QString identifier = defaults.stringForKey(kFileReflectorUID);
    // The identifier is made once and saved, so this instance keeps the same one over later
    // starts.
    if (identifier.isEmpty()) {
        identifier = uuid();
        defaults.setObject(kFileReflectorUID, identifier);
        defaults.synchronize();
    }
    m_service = new LocalFileService(m_discoveryFactory(), identifier, this);
    connect(m_service, &LocalFileService::fileReflectorsChanged, this,
            &CachePeerSharing::fileReflectorsChanged);
    // The service already exists here, so on this error isRunning() is still true and
    // startDetector() still works; only the file server is left out. Another attempt needs stop()
    // first.
    if (storageFolder.isEmpty() || !QDir().mkpath(storageFolder)) {
        qCCritical(lcMedia) << "Error starting HTTP Server: no downloads folder";
        return;
    }
    const QString address = defaults.stringForKey(kFileReflectorAddress);
    const QHostAddress listenAddress =
        address.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(address);
    // Clamping comes before the narrowing to 16 bits: a setting of 70000 becomes 65535, where a
    // bare cast would wrap it to 4464.
    const quint16 port =
        quint16(std::clamp(defaults.integerForKey(kFileReflectorPort), qint64(0), qint64(65535)));
    m_service->initFileReflector(storageFolder, listenAddress, port, HVSystem::deviceName());
}

void CachePeerSharing::startDetector() {
    if (m_service)
        m_service->initFileDetector();
}

// The pointer is cleared because every forwarding method tests it, and startServer() creates a
// service only when it is null.
void CachePeerSharing::stop() {
    delete m_service;
    m_service = nullptr;
}

QSet<QString> CachePeerSharing::fileReflectors() const {
    return m_service ? m_service->fileReflectors() : QSet<QString>();
}

Url CachePeerSharing::remoteURLWithLocalURL(const Url& localURL, const QString& reflector) const {
    return m_service ? m_service->remoteURLWithLocalURL(localURL, reflector) : Url();
}

void CachePeerSharing::reflectorDidFail(const QString& reflector) {
    if (m_service)
        m_service->reflectorDidFail(reflector);
}

void CachePeerSharing::distrustReflector(const QString& reflector) {
    if (m_service)
        m_service->distrustReflector(reflector);
}

void CachePeerSharing::setServedFiles(const QHash<QString, QString>& files) {
    if (m_service)
        m_service->setServedFiles(files);
}

// Entries are merged into the map: one without an ETag leaves a known value alone, and nothing is
// cleared first. The key is the file name up to its last dot, so "ab12.mp3" is stored under
// "ab12"; originEtag() finds it only if the file is named after the episode's hash.
void CachePeerSharing::readOriginEtags(const QVariantList& fileIndex) {
    for (const QVariant& item : fileIndex) {
        const QVariantMap entry = item.toMap();
        const QString etag = entry.value(QStringLiteral("etag")).toString();
        if (!etag.isEmpty())
            m_originEtags.insert(
                QFileInfo(entry.value(QStringLiteral("localFile")).toString()).completeBaseName(), etag);
    }
}

void CachePeerSharing::setOriginEtag(const QString& episodeHash, const QString& etag) {
    if (etag.isEmpty())
        m_originEtags.remove(episodeHash);
    else
        m_originEtags.insert(episodeHash, etag);
}

void CachePeerSharing::readFileIndex(const QString& storageFolder) {
    if (!storageFolder.isEmpty())
        readOriginEtags(PropertyList::readFile(QDir(storageFolder).filePath(kPeerFileIndexName)).toList());
}

void CachePeerSharing::writeFileIndex(CacheDownloadedFiles& files, CacheLibrary& library) {
    const QString folder = files.storageFolder();
    if (folder.isEmpty() || !QDir(folder).exists())
        return;
    QVariantList index;
    QHash<QString, QString> served; // file name → origin ETag
    // Each cached episode gets an index entry, whatever its feed, and readFileIndex() later
    // restores the ETags from these entries. The served list is narrower: it needs a local file
    // and a feed without a user name.
    for (CDEpisode* episode : files.cachedEpisodes()) {
        QVariantMap entry;
        const Url local = files.URLForCachedEpisode(episode);
        const QString etag = originEtag(episode->objectHash());
        if (!local.isEmpty())
            entry.insert(QStringLiteral("localFile"), local.lastPathComponent());
        if (CDMedium* medium = library.preferedMedium(episode); medium && !medium->fileURL().isEmpty())
            entry.insert(QStringLiteral("remoteURL"), medium->fileURL().absoluteString());
        if (!etag.isEmpty())
            entry.insert(QStringLiteral("etag"), etag);
        index.append(entry);
        // Episodes of feeds that need credentials stay on this machine.
        CDFeed* feed = episode->feed();
        if (!local.isEmpty() && (!feed || feed->username().isEmpty()))
            served.insert(local.lastPathComponent(), etag);
    }
    PropertyList::writeFile(QDir(folder).filePath(kPeerFileIndexName), index);
    setServedFiles(served);
}
