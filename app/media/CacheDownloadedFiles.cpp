/*
 * Turns episodes into file paths and file names back into episodes. A finished download is named
 * by the episode's hash and an extension in the storage folder; its partial file has the same name
 * plus ".part" in a caches folder. The way back cuts the name down to the hash and asks the
 * library for it. The set of hashes is filled by readStorageFolder(), and callers must then keep
 * it in step with add() and remove(), because removing one episode's files leaves the set alone.
 */
#include "CacheDownloadedFiles.h"

#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CacheFileFunctions.h"
#include "CacheLibrary.h"
#include "CacheOperation.h"
#include "HVString.h"
#include "MediaLogging.h"
#include "StandardFolders.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

void logDownloadedFilesError(const QString& message) {
    qCWarning(lcMedia).noquote() << message;
}

// Adds up the sizes of the files in the folder and its subfolders, hidden ones included; an empty
// path counts as 0 bytes.
quint64 sizeOfDownloadsTree(const QString& folder) {
    quint64 total = 0;
    if (folder.isEmpty())
        return 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A link whose target is gone can be listed and yet not exist, as can a file deleted
        // during the walk; neither adds anything.
        if (info.exists())
            total += quint64(std::max<qint64>(0, info.size()));
    }
    return total;
}

} // namespace

CacheDownloadedFiles::CacheDownloadedFiles(std::shared_ptr<CacheLibrary> library)
    : m_library(std::move(library)) {}

QString CacheDownloadedFiles::storageFolder() const {
    return m_library ? m_library->storageFolder() : QString();
}

QString CacheDownloadedFiles::partialDownloadsFolder() {
    const QString path = QDir(StandardFolders::cachesFolder()).filePath(QStringLiteral("Episodes"));
    // mkpath also succeeds when the folder is already there, so asking for the path repeatedly is
    // fine.
    if (!QDir().mkpath(path)) {
        logDownloadedFilesError(QStringLiteral("error creating directory %1: %2")
                                    .arg(path, QStringLiteral("cannot create the folder")));
        return {};
    }
    return path;
}

Url CacheDownloadedFiles::URLForCachedEpisode(CDEpisode* episode) {
    if (!episode)
        return {};
    const QString hash = episode->objectHash();
    if (hash.isEmpty())
        return {};
    // The first URL worked out for a hash is kept until removeAllFiles(), so a later change of the
    // enclosure's address or MIME type does not move the download to another name meanwhile. Empty
    // answers are not kept and are worked out again.
    const auto known = m_cachedURLIndex.constFind(hash);
    if (known != m_cachedURLIndex.constEnd())
        return known.value();
    CDMedium* medium = m_library->preferedMedium(episode);
    if (!medium)
        return {};
    const QString folder = storageFolder();
    if (folder.isEmpty())
        return {};
    // An enclosure ending in "show.mp3" gives "<hash>.mp3" in the storage folder.
    const Url url = Url::fromLocalFile(
        QDir(folder).filePath(cachedFileName(hash, medium->fileURL(), medium->mimeType())));
    m_cachedURLIndex.insert(hash, url);
    return url;
}

Url CacheDownloadedFiles::tempURLForCachedEpisode(CDEpisode* episode) {
    const Url local = URLForCachedEpisode(episode);
    const QString folder = partialDownloadsFolder();
    if (local.isEmpty() || folder.isEmpty())
        return {};
    // "<hash>.mp3" becomes "<hash>.mp3.part"; partiallyCachedEpisodes() relies on these two
    // endings to get back to the hash.
    return Url::fromLocalFile(QDir(folder).filePath(local.lastPathComponent() + QStringLiteral(".part")));
}

// Asks the disk and not the index, so a file deleted behind the program's back is noticed.
bool CacheDownloadedFiles::episodeIsCached(CDEpisode* episode) {
    const Url url = URLForCachedEpisode(episode);
    return !url.isEmpty() && QFileInfo::exists(url.toLocalFile());
}

bool CacheDownloadedFiles::isIndexed(CDEpisode* episode) const {
    return episode && m_cachedEpisodes.contains(episode->objectHash());
}

void CacheDownloadedFiles::readStorageFolder() {
    const QString storage = storageFolder();
    QDir dir(storage);
    if (storage.isEmpty() || !dir.exists())
        return;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        // Every entry is marked, even one whose name belongs to no known episode.
        AddSkipBackupAttributeToFile(dir.filePath(name));
        const QString hash = QFileInfo(name).completeBaseName();
        // Nothing is cleared beforehand: a second call adds new hashes but does not drop those
        // whose files have gone.
        if (m_library->episodeWithObjectHash(hash))
            m_cachedEpisodes.insert(hash);
    }
}

void CacheDownloadedFiles::add(const QString& episodeHash) {
    m_cachedEpisodes.insert(episodeHash);
}

void CacheDownloadedFiles::remove(const QString& episodeHash) {
    m_cachedEpisodes.remove(episodeHash);
}

// Reads the folder itself, so the result can differ from the index when files were added or
// deleted outside the program.
QList<CDEpisode*> CacheDownloadedFiles::cachedEpisodes() {
    const QString folder = storageFolder();
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) {
        logDownloadedFilesError(QStringLiteral("error opening cache directory: %1").arg(folder));
        return {};
    }
    QStringList hashes;
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString base = QFileInfo(name).completeBaseName();
        // An episode's hash has 32 characters; other names are left out before the library is
        // asked.
        if (base.size() == 32)
            hashes.append(base);
    }
    return m_library->episodesWithObjectHashes(hashes);
}

QList<CDEpisode*> CacheDownloadedFiles::partiallyCachedEpisodes() {
    QList<CDEpisode*> result;
    const QString folder = partialDownloadsFolder();
    if (folder.isEmpty())
        return result;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QString base = name;
        // Two rounds take off two endings: "<hash>.mp3.part" becomes "<hash>.mp3", then "<hash>".
        // A dot at the very start is not cut, so a hidden file's name never becomes empty.
        for (int i = 0; i < 2; ++i) {
            const int dot = base.lastIndexOf(QLatin1Char('.'));
            if (dot > 0)
                base.truncate(dot);
        }
        if (CDEpisode* episode = m_library->episodeWithObjectHash(base))
            result.append(episode);
    }
    return result;
}

qint64 CacheDownloadedFiles::numberOfCachedEpisodesForFeed(CDFeed* feed) {
    qint64 count = 0;
    // Counts from the index, not the disk, and fetches all indexed episodes to compare their
    // feeds, so the cost grows with the whole collection.
    for (CDEpisode* episode :
         m_library->episodesWithObjectHashes(QStringList(m_cachedEpisodes.begin(), m_cachedEpisodes.end()))) {
        if (episode->feed() == feed)
            ++count;
    }
    return count;
}

quint64 CacheDownloadedFiles::numberOfDownloadedBytes() {
    // 0 stands for "not counted yet". Whoever adds or removes files has to call
    // forgetDownloadedBytes(), or the old total stays.
    if (m_downloadedBytes != 0)
        return m_downloadedBytes;
    m_downloadedBytes = sizeOfDownloadsTree(storageFolder()) + sizeOfDownloadsTree(partialDownloadsFolder());
    return m_downloadedBytes;
}

quint64 CacheDownloadedFiles::numberOfDownloadedBytesForEpisode(CDEpisode* episode) {
    const QFileInfo local(URLForCachedEpisode(episode).toLocalFile());
    // The finished file takes precedence; the partial file's size is given only without one.
    if (local.exists())
        return quint64(local.size());
    const QFileInfo partial(tempURLForCachedEpisode(episode).toLocalFile());
    return partial.exists() ? quint64(partial.size()) : 0;
}

// Leaves the index and the byte total as they are; CacheManager follows up with remove() and
// forgetDownloadedBytes().
void CacheDownloadedFiles::removeFilesOfEpisode(CDEpisode* episode) {
    const Url local = URLForCachedEpisode(episode);
    if (local.isEmpty())
        return;
    CDMedium* medium = m_library->preferedMedium(episode);
    CacheOperation::removeCacheForRemoteURL(medium ? medium->fileURL() : Url(), local,
                                            tempURLForCachedEpisode(episode));
}

void CacheDownloadedFiles::removeAllFiles() {
    for (const QString& folder : {storageFolder(), partialDownloadsFolder()}) {
        if (folder.isEmpty())
            continue;
        QDir dir(folder);
        for (const QFileInfo& entry :
             dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            // isDir() follows links, so a link to a folder is sorted out here and deleted as a
            // link, leaving the folder it points to untouched.
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
    }
    m_cachedEpisodes.clear();
    m_cachedURLIndex.clear();
    m_downloadedBytes = 0;
}

void CacheDownloadedFiles::tidyUp() {
    QSet<QString> kept;
    // Artwork file names begin with the MD5 hash of the feed's image address, followed by an
    // underscore; these are the beginnings to keep.
    for (CDFeed* feed : m_library->visibleFeeds())
        kept.insert(MD5Hash(feed->imageURL().absoluteString()));

    const QString images = m_library->imageCacheFolder();
    if (!images.isEmpty()) {
        int candidates = 0;
        const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addSecs(-86400);
        QDirIterator it(images, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        // One run looks at no more than 20 files of feeds not shown, counted whether or not they
        // are old enough to go.
        while (it.hasNext() && candidates < 20) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const QString base = info.completeBaseName();
            const int underscore = base.indexOf(QLatin1Char('_'));
            // Names without an underscore do not follow the artwork pattern and stay.
            if (underscore < 0 || kept.contains(base.left(underscore)))
                continue;
            ++candidates;
            if (info.lastModified().toUTC() < dayAgo)
                QFile::remove(info.filePath());
        }
    }

    const QString storage = storageFolder();
    if (!storage.isEmpty()) {
        QDir root(storage);
        QDirIterator it(storage, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        QStringList doomed;
        while (it.hasNext()) {
            it.next();
            const QString relative = root.relativeFilePath(it.filePath());
            // The first 32 characters of the path below the storage folder are taken as the hash,
            // so "<hash>.mp3" is looked up as "<hash>". Shorter paths stay.
            if (relative.size() >= 32 && !m_library->episodeWithObjectHash(relative.left(32)))
                doomed.append(it.filePath());
        }
        // Deleting waits until the walk is over, so the iterator does not run through a tree that
        // is changing. A path inside a folder already removed is simply no longer there.
        for (const QString& path : doomed) {
            if (QFileInfo(path).isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
    }
    m_downloadedBytes = 0;
}
