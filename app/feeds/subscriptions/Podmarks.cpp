/*
 * Moves bookmarks between the database and podmarks documents. Export filters the stored
 * bookmarks, copies them into plain values grouped by episode, and leaves the text to XPFFWriter.
 * Import parses on a pool thread and returns to the main thread before it touches the database,
 * where marks that are already stored are skipped. The file import wraps the data import, adding
 * the reading of the file, the entry into the list store and the save.
 */
#include "Podmarks.h"

#include "BRManagedObjectContext.h"
#include "CDBookmark.h"
#include "DatabaseManager.h"
#include "FeedsLogging.h"
#include "MainThread.h"
#include "StoreLists.h"
#include "XPFFParserDelegate.h"
#include "XPFFWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThreadPool>

#include <cmath>

namespace {

// No set at all means every bookmark, while an empty set matches none. The result keeps the list
// store's order, which the export relies on for its own order.
QList<CDBookmark*> bookmarksForEpisodeHashes(const std::optional<QSet<QString>>& episodeHashes) {
    QList<CDBookmark*> bookmarks;
    for (CDBookmark* bookmark : DatabaseManager::sharedDatabaseManager()->listStore()->bookmarks())
        if (!episodeHashes || episodeHashes->contains(bookmark->episodeHash()))
            bookmarks << bookmark;
    return bookmarks;
}

} // namespace

// Uses the same filter as the export, so the number equals the marks that
// XPFFDataForEpisodeHashes() would write for the same argument.
qsizetype XPFFBookmarkCountForEpisodeHashes(const std::optional<QSet<QString>>& episodeHashes) {
    return bookmarksForEpisodeHashes(episodeHashes).size();
}

QByteArray XPFFDataForEpisodeHashes(const std::optional<QSet<QString>>& episodeHashes) {
    // QHash keeps no order, so this list remembers when each episode was first met. Bookmarks of
    // episodes B, A, B come out as B with two marks, then A with one.
    QList<QString> order;
    QHash<QString, XPFFWriter::Group> groups;
    for (CDBookmark* bookmark : bookmarksForEpisodeHashes(episodeHashes)) {
        const QString hash = bookmark->episodeHash();
        XPFFBookmark value;
        value.episodeHash = hash;
        value.title = bookmark->title();
        value.position = bookmark->position();
        value.feedTitle = bookmark->feedTitle();
        value.feedURL = bookmark->feedURL();
        value.imageURL = bookmark->imageURL();
        value.episodeTitle = bookmark->episodeTitle();
        value.episodeGuid = bookmark->episodeGuid();
        // Has to be tested before the next statement, whose operator[] creates the missing group.
        if (!groups.contains(hash))
            order << hash;
        groups[hash] << value;
    }
    QList<XPFFWriter::Group> ordered;
    ordered.reserve(order.size());
    for (const QString& hash : order)
        ordered << groups.value(hash);
    return XPFFWriter::data(ordered);
}

QByteArray XPFFData() {
    return XPFFDataForEpisodeHashes(std::nullopt);
}

namespace {

// A mark of the file is the stored bookmark it names when the episode and title are the same and
// the positions fall in the same second: the file keeps whole seconds, so a bookmark exported at
// 3725.9 seconds comes back at 3725.
QString bookmarkIdentity(const QString& episodeHash, const QString& title, double position) {
    // The separators keep neighbouring parts from running together: without them, title "a1" at 2
    // seconds and title "a" at 12 seconds would both end in "a12".
    return episodeHash + QLatin1Char('\n') + title + QLatin1Char('\n') +
           QString::number(qint64(std::floor(position)));
}

// Gathers the identities of the stored bookmarks of every episode the file mentions with one
// fetch, so the import loop can test each mark against a set instead of querying the database
// again.
QSet<QString> storedIdentities(BRManagedObjectContext* context, const QList<XPFFBookmark>& values) {
    QStringList hashes;
    for (const XPFFBookmark& value : values)
        hashes << value.episodeHash;
    // Several marks usually share an episode, and the query needs each hash once.
    hashes.removeDuplicates();
    QSet<QString> identities;
    if (hashes.isEmpty())
        return identities;
    const QList<CDBookmark*> stored = context->fetch<CDBookmark>(FetchRequest(
        QStringLiteral("Bookmark"), Predicate::fromFormat(QStringLiteral("episodeHash IN %@"), {hashes})));
    for (CDBookmark* bookmark : stored)
        identities.insert(bookmarkIdentity(bookmark->episodeHash(), bookmark->title(), bookmark->position()));
    return identities;
}

} // namespace

// The return value says only whether the import was started. Without a completion nothing is read
// and the result is false; otherwise the outcome, including a parse error, arrives through the
// completion on the main thread.
bool ImportXPFFData(const QByteArray& data, XPFFImportCompletion completion) {
    if (!completion)
        return false;
    QThreadPool::globalInstance()->start([data, completion = std::move(completion)] {
        XPFFParserDelegate reader;
        const Error error = reader.read(data);
        // The reader lives on the worker's stack, so the main-thread block gets its own copy of
        // the values.
        const QList<XPFFBookmark> values = reader.bookmarks();
        runOnMain([values, error, completion] {
            // A file that breaks off keeps the marks read before the break: they are inserted
            // like the others; the completion learns of the error. A mark that names a stored
            // bookmark (or one met earlier in the file) is not inserted again.
            QList<CDBookmark*> bookmarks;
            BRManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext();
            // Without a context nothing is inserted, but the completion below still runs, with an
            // empty list.
            if (context) {
                QSet<QString> known = storedIdentities(context, values);
                for (const XPFFBookmark& value : values) {
                    const QString identity = bookmarkIdentity(value.episodeHash, value.title, value.position);
                    // Positions are compared by whole second within the file too: marks with the
                    // same episode and title at "01:05.200" and "01:05.900" both count as second
                    // 65, so only the first is inserted.
                    if (known.contains(identity))
                        continue;
                    known.insert(identity);
                    auto* bookmark = context->insert<CDBookmark>(QStringLiteral("Bookmark"));
                    bookmark->setEpisodeHash(value.episodeHash);
                    bookmark->setTitle(value.title);
                    bookmark->setPosition(value.position);
                    bookmark->setFeedTitle(value.feedTitle);
                    bookmark->setFeedURL(value.feedURL);
                    bookmark->setImageURL(value.imageURL);
                    bookmark->setEpisodeTitle(value.episodeTitle);
                    bookmark->setEpisodeGuid(value.episodeGuid);
                    bookmarks << bookmark;
                }
            }
            // The new objects have been inserted into the context, but this function neither adds
            // them to the list store nor saves. That is left to the completion, as finish in
            // ImportXPFFFileAtPath() does.
            completion(bookmarks, error);
        });
    });
    return true;
}

// Control changes threads four times: the file is read on a pool thread, its outcome is checked on
// the main thread, ImportXPFFData() parses on a pool thread again, and finish runs on the main
// thread.
void ImportXPFFFileAtPath(const QString& path,
                          std::function<void(qsizetype added, const Error& error)> completion) {
    QThreadPool::globalInstance()->start([path, completion = std::move(completion)] {
        QFile file(path);
        const bool read = file.open(QIODevice::ReadOnly);
        const QByteArray data = read ? file.readAll() : QByteArray();
        // Only a failed open fills this string, and the main-thread block takes a non-empty one as
        // the sign of failure.
        const QString readError = read ? QString() : file.errorString();
        runOnMain([path, data, readError, completion] {
            // Both the failed open and the completed import end here. Bookmarks read before a
            // parse error are added and saved as well, so the completion can receive a count above
            // zero together with an error. Marks skipped as duplicates are not in that count.
            auto finish = [completion](const QList<CDBookmark*>& bookmarks, const Error& error) {
                DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
                for (CDBookmark* bookmark : bookmarks)
                    store->listStore()->addBookmark(bookmark);
                store->save();
                if (completion)
                    completion(bookmarks.size(), error);
            };
            if (!readError.isEmpty()) {
                const Error failure(kBrimletErrorDomain, 0, readError);
                qCWarning(lcFeeds).noquote() << QStringLiteral("podmarks import can not read %1: %2")
                                                    .arg(QFileInfo(path).fileName(), readError);
                // Returning here keeps the empty data from being parsed, which would report an XML
                // error in place of the file's own.
                finish({}, failure);
                return;
            }
            ImportXPFFData(data, [path, finish](const QList<CDBookmark*>& bookmarks, const Error& error) {
                if (!error.isNull())
                    qCWarning(lcFeeds).noquote()
                        << QStringLiteral("podmarks import of %1 failed: %2")
                               .arg(QFileInfo(path).fileName(), error.localizedDescription());
                finish(bookmarks, error);
            });
        });
    });
}
