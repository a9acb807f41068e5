#pragma once

#include <QObject>
#include <QString>

#include <functional>

class CacheDownloadedFiles;
class CachePeerSharing;

// Places a file the user imports as an episode's download: copied into the storage folder off the
// main thread (or taken as it is when it is the download itself, opened from the episodes
// folder), then indexed. Main thread.
class CacheFileImport : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(bool success, const QString& error)>;

    CacheFileImport(CacheDownloadedFiles& files, CachePeerSharing& peers, QObject* parent = nullptr);

    // Whether the file is the episode's own download handed back.
    static bool isDownloadItself(const QString& from, const QString& destination);
    // The completion runs on the main thread, after filePlaced when the file was placed.
    void importFile(const QString& from, const QString& destination, const QString& episodeHash,
                    Completion completion);

Q_SIGNALS:
    // The file is the episode's download now, indexed like any other.
    void filePlaced(const QString& episodeHash);

private:
    void place(const QString& episodeHash);

    CacheDownloadedFiles& m_files;
    CachePeerSharing& m_peers;
};
