#pragma once

#include "Url.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class CacheLibrary;
class CDEpisode;
class CDFeed;

// The download manager's files: where each episode's download and its partial file go, which
// episodes have a finished download (an index by hash, read from the storage folder at start),
// how many bytes the downloads take, and the removal of files. Main thread.
class CacheDownloadedFiles {
public:
    explicit CacheDownloadedFiles(std::shared_ptr<CacheLibrary> library);

    // The storage folder; empty without one.
    QString storageFolder() const;
    // The partial folder, created when missing; empty when it cannot be made.
    static QString partialDownloadsFolder();
    Url URLForCachedEpisode(CDEpisode* episode);
    Url tempURLForCachedEpisode(CDEpisode* episode);
    // Whether the file is on disk, or (fast lookup) whether the index has it.
    bool episodeIsCached(CDEpisode* episode);
    bool isIndexed(CDEpisode* episode) const;

    // Indexes the storage folder's files of known episodes (kept out of backups).
    void readStorageFolder();
    void add(const QString& episodeHash);
    void remove(const QString& episodeHash);
    QStringList hashes() const { return QStringList(m_cachedEpisodes.begin(), m_cachedEpisodes.end()); }
    qint64 count() const { return m_cachedEpisodes.size(); }

    // The episodes whose files are in the storage folder, and those with a partial file.
    QList<CDEpisode*> cachedEpisodes();
    QList<CDEpisode*> partiallyCachedEpisodes();
    qint64 numberOfCachedEpisodesForFeed(CDFeed* feed);

    // Both folders' bytes, counted again after forgetDownloadedBytes().
    quint64 numberOfDownloadedBytes();
    quint64 numberOfDownloadedBytesForEpisode(CDEpisode* episode);
    void forgetDownloadedBytes() { m_downloadedBytes = 0; }

    // Removes the episode's download, its partial file and resume information (the index is the
    // caller's).
    void removeFilesOfEpisode(CDEpisode* episode);
    // Empties both folders and the index.
    void removeAllFiles();
    // Removes old artwork of feeds no longer shown and files of episodes no longer in the store.
    void tidyUp();

private:
    std::shared_ptr<CacheLibrary> m_library;
    QSet<QString> m_cachedEpisodes;
    QHash<QString, Url> m_cachedURLIndex;
    quint64 m_downloadedBytes = 0;
};
