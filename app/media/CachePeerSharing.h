#pragma once

#include "Url.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class CacheDownloadedFiles;
class CacheLibrary;
class LocalFileService;
class ServiceDiscovery;

// The downloads' side of the local-network file service: this instance's file server and the
// other instances found, started and stopped as the user allows sharing, the podcast servers'
// ETags of the downloaded files, which the peers compare, and the file index ("FileIndex.plist" in
// the storage folder) that lists the downloads for the other instances. Main thread.
class CachePeerSharing : public QObject {
    Q_OBJECT
public:
    using DiscoveryFactory = std::function<std::unique_ptr<ServiceDiscovery>()>;

    explicit CachePeerSharing(DiscoveryFactory discoveryFactory, QObject* parent = nullptr);

    bool isRunning() const { return m_service != nullptr; }
    // Starts the file server on the downloads folder; nothing without a discovery factory.
    void startServer(const QString& storageFolder);
    void startDetector();
    void stop();
    LocalFileService* fileService() const { return m_service; }

    QSet<QString> fileReflectors() const;
    Url remoteURLWithLocalURL(const Url& localURL, const QString& reflector) const;
    void reflectorDidFail(const QString& reflector);
    void distrustReflector(const QString& reflector);
    // File name -> the podcast server's ETag ("" for none).
    void setServedFiles(const QHash<QString, QString>& files);

    // The ETags by episode hash, first read from the file index's entries.
    void readOriginEtags(const QVariantList& fileIndex);
    // Reads the ETags of the storage folder's file index.
    void readFileIndex(const QString& storageFolder);
    // Writes the file index of the finished downloads and hands the server the files it may serve:
    // the downloads of feeds that need credentials stay on this machine.
    void writeFileIndex(CacheDownloadedFiles& files, CacheLibrary& library);
    QString originEtag(const QString& episodeHash) const { return m_originEtags.value(episodeHash); }
    // An empty ETag forgets the episode's.
    void setOriginEtag(const QString& episodeHash, const QString& etag);

Q_SIGNALS:
    void fileReflectorsChanged();

private:
    DiscoveryFactory m_discoveryFactory;
    LocalFileService* m_service = nullptr;
    QHash<QString, QString> m_originEtags;
};
