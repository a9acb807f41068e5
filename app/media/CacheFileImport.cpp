/*
 * Works in two steps: a worker thread replaces the destination with a copy of the source, then a
 * step on the main thread updates the index and reports the result. The index and the peers' data
 * are touched only in the second step, so they need no lock. A source that already is the
 * destination skips the worker, since deleting the destination would delete the source.
 */
#include "CacheFileImport.h"

#include "CacheDownloadedFiles.h"
#include "CachePeerSharing.h"
#include "MainThread.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

CacheFileImport::CacheFileImport(CacheDownloadedFiles& files, CachePeerSharing& peers, QObject* parent)
    : QObject(parent), m_files(files), m_peers(peers) {}

bool CacheFileImport::isDownloadItself(const QString& from, const QString& destination) {
    // Canonical paths resolve links and "..", so two spellings of one file match. They are empty
    // for a missing file, and the test for empty keeps two missing files from counting as the
    // same.
    const QString canonicalSource = QFileInfo(from).canonicalFilePath();
    return !destination.isEmpty() && !canonicalSource.isEmpty() &&
           canonicalSource == QFileInfo(destination).canonicalFilePath();
}

void CacheFileImport::importFile(const QString& from, const QString& destination, const QString& episodeHash,
                                 Completion completion) {
    // The importer may be deleted while the copy runs. The pointer then turns null and the index
    // is left alone, but the completion is still called.
    QPointer<CacheFileImport> self(this);
    if (isDownloadItself(from, destination)) {
        runOnMain([self, episodeHash, completion] {
            if (self)
                self->place(episodeHash);
            if (completion)
                completion(true, QString());
        });
        return;
    }
    // The copy runs off the main thread; the index changes back on it.
    (void)QtConcurrent::run([self, from, destination, episodeHash, completion] {
        QString error;
        bool ok = !destination.isEmpty();
        if (!ok)
            error = QStringLiteral("The episode has no download location.");
        if (ok) {
            // QFile::copy() does not overwrite, so an existing file has to go first.
            QFile::remove(destination);
            QFile file(from);
            ok = file.copy(destination);
            if (!ok)
                error = file.errorString();
        }
        runOnMain([self, ok, error, episodeHash, completion] {
            if (ok && self) {
                // The origin's ETag described the download the copy replaced.
                self->m_peers.setOriginEtag(episodeHash, QString());
                self->place(episodeHash);
            }
            if (completion)
                completion(ok, error);
        });
    });
}

void CacheFileImport::place(const QString& episodeHash) {
    // An imported file is a download like any other: indexed, and listed for the peers.
    m_files.add(episodeHash);
    Q_EMIT filePlaced(episodeHash);
}
