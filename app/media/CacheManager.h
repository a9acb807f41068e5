#pragma once

#include "PlaybackDownloads.h"
#include "Url.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class BRCacheHistory;
class CacheAnnouncer;
class CacheBookkeeping;
class CacheDownloadQueue;
class CacheDownloadedFiles;
class CacheFileImport;
class CachePeerSharing;
class CacheLibrary;
class CacheOperation;
class CDEpisode;
class CredentialsPrompt;
class CDFeed;
class LocalFileService;
class ServiceDiscovery;
class PowerAssertions;

// The one owner of downloaded episode files: decides what is downloaded, names and places the
// files, runs three downloads at a time, remembers the queue across launches, announces the
// course of downloads, keeps the computer awake while they run, keeps the downloads under the
// storage limit and removes them. A front over parts of its own, each of one concern: the
// download queue, the downloaded files, the announcements of the downloads' course, the
// bookkeeping's timing and the local-network file service. Main thread only.
class CacheManager : public QObject, public PlaybackDownloads {
    Q_OBJECT
    Q_PROPERTY(double rate READ rate NOTIFY rateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY cachingEpisodesChanged)
public:
    // How the local-network file service finds other instances.
    using DiscoveryFactory = std::function<std::unique_ptr<ServiceDiscovery>()>;

    // The shared instance, published before its initialisation runs; made by its first user when
    // the composition root has not made it.
    static CacheManager* sharedCacheManager();
    // Made by the composition root once the store exists, with the local network's discovery.
    // Without one (tests) nothing is served or published and downloads go to the podcast's server.
    static CacheManager* makeSharedCacheManager(DiscoveryFactory discoveryFactory);

    // Set before the first use (tests): the power-assertion service and the delivery of the
    // "Downloads Finished" user notification.
    static void setPowerAssertions(std::shared_ptr<PowerAssertions> assertions);
    static void setUserNotifier(std::function<void(const QString& title)> notifier);
    // Who asks for a user name and password when a download's server wants them (none: the
    // credentials window); handed by the composition root.
    void setCredentialsPrompt(std::shared_ptr<CredentialsPrompt> prompt) { m_prompt = std::move(prompt); }
    // For tests: cancels everything, waits for the operations and drops the instance.
    static void resetSharedCacheManagerForTesting();

    // Folders and names.
    static QString _pathToStorageLocation();
    Url URLForCachedEpisode(CDEpisode* episode) override;
    Url tempURLForCachedEpisode(CDEpisode* episode);
    bool episodeIsCached(CDEpisode* episode) override;
    bool episodeIsCached(CDEpisode* episode, bool fastLookup);

    // Queueing.
    bool cacheEpisode(CDEpisode* episode, bool overwriteCellularLock = false);
    // The feed's automatic-download switch for audio or video episodes (the defaults without a feed).
    static bool autoCacheSwitchedOn(CDFeed* feed, bool video);
    bool autoCacheEpisode(CDEpisode* episode, bool enableFilters);
    bool autoCacheFeed(CDFeed* feed);
    bool isCachingSourceOfEpisode(CDEpisode* episode);
    // The download queue and the file index (with the files served to peers) reach their files
    // at most once a second, and when the program quits: each write waits for the disk, and one
    // refresh queues and finishes hundreds of downloads.
    void saveFileIndex();
    // Writes what waits at once.
    void writeBookkeeping();
    void handleEventsForBackgroundURLSession(const QString& identifier,
                                             std::function<void()> completionHandler);

    // Placing a file the user imports as the episode's download.
    void importFileAtURL(const Url& source, CDEpisode* episode,
                         std::function<void(bool success, const QString& error)> completion);

    // Storage limit and removal.
    void autoClearAndMakeRoomForBytes(quint64 bytes, bool automatic);
    void removeCacheForEpisode(CDEpisode* episode, bool automatic) override;
    void removeCacheForFeed(CDFeed* feed, bool automatic);
    void resetAutoCacheForFeed(CDFeed* feed);
    // Removes every download, partial files and resume information included; false (and nothing
    // changes) while a download is queued.
    bool clearAllDownloads();

    // Pause, resume, cancel.
    bool suspended() const;
    void pauseCaching();
    void resumeCaching();
    void pauseCachingEpisode(CDEpisode* episode);
    void resumeCachingEpisode(CDEpisode* episode);
    bool isCachingSuspended() const;
    void cancelCachingEpisode(CDEpisode* episode, bool disableAutoDownload);
    void cancelCachingFeed(CDFeed* feed);
    void cancelCaching();

    // Questions about running downloads (those of a feed: downloadQueue()).
    bool isCaching() const;
    bool isCachingEpisode(CDEpisode* episode) const;
    bool isLoadingEpisode(CDEpisode* episode) const;
    bool isLoadingEpisodeSuspended(CDEpisode* episode) const;
    double cacheProgressForEpisode(CDEpisode* episode) const;
    // Why the episode's last download failed, in the listener's words; empty once it is tried
    // again or when it did not fail.
    QString downloadFailure(CDEpisode* episode) const;
    double cacheProgress() const;
    double progress() const;
    qint64 totalOperationCount() const;
    qint64 finishedOperationCount() const;
    qint64 expectedContentLengthForEpisode(CDEpisode* episode) const;
    double cacheTimeLeftForEpisode(CDEpisode* episode) const;
    double rate() const;

    // Lists and sizes.
    QList<CDEpisode*> cachedEpisodes();
    QList<CDEpisode*> partiallyCachedEpisodes();
    QList<CDEpisode*> cachingEpisodes() const;
    QStringList cachedOrCachingEpisodeHashes() const;
    qint64 numberOfCachedEpisodes() const;
    qint64 numberOfCachedEpisodesForFeed(CDFeed* feed);
    quint64 numberOfDownloadedBytes();
    quint64 numberOfDownloadedBytesForEpisode(CDEpisode* episode);

    // At termination.
    void tidyUp();

    BRCacheHistory* cacheHistory() const { return m_cacheHistory; }
    CacheLibrary* library() const { return m_library.get(); }
    // The queue itself: the feeds' downloads and the order of the list.
    CacheDownloadQueue* downloadQueue() const { return m_queue; }

    // The local-network file service: this instance's file server and the other instances found.
    // Both run only while the user allows sharing on the local network (on unless switched off).
    static const QString kEnableLocalNetworkSharingKey;
    static bool localNetworkSharingEnabled();
    QSet<QString> fileReflectors() const;
    LocalFileService* fileService() const;

    QList<std::shared_ptr<CacheOperation>> heldOperations() const;
    // For tests: whether the sleep assertion is held.
    bool holdsPowerAssertion() const;

Q_SIGNALS:
    // Key-value observation of the lists: cachedEpisodes also changes partiallyCachedEpisodes and
    // numberOfDownloadedBytes.
    void cachingEpisodesChanged();
    void cachedEpisodesChanged();
    void partiallyCachedEpisodesChanged();
    void numberOfDownloadedBytesChanged();
    void rateChanged(double rate);
    void fileReflectorsChanged();

private:
    CacheManager();
    ~CacheManager() override;
    void init(DiscoveryFactory discoveryFactory);
    void restoreCachingEpisodes();

    bool _cacheEpisode(CDEpisode* episode, bool autoCache, bool overwriteCellularLock);
    // The operation of the episode, in queue order (cancelled and finished ones still held
    // count); null when there is none.
    std::shared_ptr<CacheOperation> _cacheOperationForEpisode(CDEpisode* episode) const;
    void _handleNetworkStatusChanged();
    void cacheOperationDidEnd(CacheOperation* operation);
    void cacheOperationDidFail(CacheOperation* operation);
    void recordFinishedDownload(CacheOperation* operation, CDEpisode* episode);
    void announceCachedEpisodes();
    void localNetworkSharingChanged();

    std::shared_ptr<CacheLibrary> m_library;
    // Parts of their own: the queue, the files, the announcements of the downloads' course, when
    // the queue and the index are written, the local-network sharing, the import of files.
    CacheDownloadQueue* m_queue = nullptr;
    std::unique_ptr<CacheDownloadedFiles> m_files;
    CacheAnnouncer* m_announcer = nullptr;
    CacheBookkeeping* m_bookkeeping = nullptr;
    CachePeerSharing* m_peers = nullptr;
    std::shared_ptr<CredentialsPrompt> m_prompt;
    CacheFileImport* m_import = nullptr;
    BRCacheHistory* m_cacheHistory = nullptr;
    bool m_supressDidClear = false;
};

// The player's view of the shared download manager, made on the player's first question rather
// than when the player is set up (the manager reads its queue and file index when it is made).
std::shared_ptr<PlaybackDownloads> sharedPlaybackDownloads();
