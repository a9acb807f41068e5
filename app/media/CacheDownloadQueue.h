#pragma once

#include "CacheOperationDelegate.h"
#include "Url.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class CacheOperation;
class CDEpisode;
class CDFeed;
class OperationQueue;

// The download manager's queue: three downloads at a time, the operations held until the queue
// lets them go, the episodes listed as downloading (in the order the user sees), the pause of all
// downloads, why an episode's last download failed, and the list saved across launches. It is
// the operations' delegate and passes their news on as signals. Main thread.
class CacheDownloadQueue : public QObject, public CacheOperationDelegate {
    Q_OBJECT
public:
    // One download of the saved list.
    struct SavedDownload {
        QString identifier; // the episode's hash
        bool automatic = false;
        bool cellular = false;
    };

    explicit CacheDownloadQueue(QObject* parent = nullptr);
    ~CacheDownloadQueue() override;

    // Queues the download and lists its episode last; paused while the whole queue is.
    void enqueue(const std::shared_ptr<CacheOperation>& operation, CDEpisode* episode);
    QList<std::shared_ptr<CacheOperation>> heldOperations() const;
    // The operation writing this file, in queue order (cancelled and finished ones still held
    // count); one that has not ended comes before one winding down. Null when there is none.
    std::shared_ptr<CacheOperation> operationForLocalURL(const Url& local) const;
    // As quitting does (tests): every operation cancelled without telling anyone, then waited for.
    void cancelSilentlyAndWait();

    // The episodes listed as downloading, in the order the user sees.
    QList<CDEpisode*> cachingEpisodes() const { return m_cachingEpisodes; }
    void unlist(CDEpisode* episode);
    void reorderCachingEpisodeFromIndex(int from, int to);

    bool suspended() const { return m_suspended; }
    // Pauses or resumes the whole queue, each held download with it.
    void setSuspended(bool suspended);
    // Whether the queue or any held download is paused.
    bool isCachingSuspended() const;
    void cancelAll();
    // Cancels the feed's downloads that still run; how many there were.
    int cancelFeed(CDFeed* feed);

    bool isCaching() const;
    bool isCachingEpisode(CDEpisode* episode) const;
    bool isCachingFeed(CDFeed* feed) const;
    // The mean progress of the downloads that were not cancelled (of the feed's).
    double cacheProgress() const;
    double cacheProgressForFeed(CDFeed* feed) const;

    // Why the episode's last download broke off, in the listener's words; empty when it did not.
    QString downloadFailure(const QString& episodeHash) const {
        return m_downloadFailures.value(episodeHash);
    }
    void setDownloadFailure(const QString& episodeHash, const QString& failure);
    void forgetDownloadFailure(const QString& episodeHash) { m_downloadFailures.remove(episodeHash); }

    // The list as the next launch restores it: what is still listed and neither cancelled nor
    // finished, in queue order.
    void writeSavedDownloads() const;
    static QList<SavedDownload> savedDownloads();

    // CacheOperationDelegate.
    void cacheOperationDidEnd(CacheOperation* operation) override;
    void cacheOperation(CacheOperation* operation, qint64 didLoadNumberOfBytes) override;
    void cacheOperationDidFail(CacheOperation* operation) override;

Q_SIGNALS:
    void cachingEpisodesChanged();
    void operationEnded(CacheOperation* operation);
    void bytesReceived(qint64 count);
    void operationFailed(CacheOperation* operation);

private:
    void releaseFinishedOperations();

    OperationQueue* m_queue;
    // The operations given to the queue, released on the main thread once the queue lets go.
    QList<std::shared_ptr<CacheOperation>> m_operations;
    QList<CDEpisode*> m_cachingEpisodes;
    QHash<QString, QString> m_downloadFailures; // by episode hash
    bool m_suspended = false;
};
