#include "Podmarks.h"

#include "BRManagedObjectContext.h"
#include "CDBookmark.h"
#include "DatabaseManager.h"
#include "MainThread.h"
#include "XPFFParserDelegate.h"
#include "XPFFWriter.h"

#include <QHash>
#include <QThreadPool>

QByteArray XPFFDataForEpisodeHashes(const std::optional<QSet<QString>>& episodeHashes) {
    QList<QString> order;
    QHash<QString, XPFFWriter::Group> groups;
    for (CDBookmark* bookmark : DatabaseManager::sharedDatabaseManager()->bookmarks()) {
        const QString hash = bookmark->episodeHash();
        if (episodeHashes && !episodeHashes->contains(hash))
            continue;
        XPFFBookmark value;
        value.episodeHash = hash;
        value.title = bookmark->title();
        value.position = bookmark->position();
        value.feedTitle = bookmark->feedTitle();
        value.feedURL = bookmark->feedURL();
        value.imageURL = bookmark->imageURL();
        value.episodeTitle = bookmark->episodeTitle();
        value.episodeGuid = bookmark->episodeGuid();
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

bool ImportXPFFData(const QByteArray& data, XPFFImportCompletion completion) {
    if (!completion)
        return false;
    QThreadPool::globalInstance()->start([data, completion = std::move(completion)] {
        XPFFParserDelegate reader;
        const Error error = reader.read(data);
        const QList<XPFFBookmark> values = reader.bookmarks();
        runOnMain([values, error, completion] {
            // A file that breaks off keeps the marks read before the break: they are inserted
            // (and saved with the store's next save); the completion learns of the error.
            QList<CDBookmark*> bookmarks;
            BRManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext();
            if (context) {
                for (const XPFFBookmark& value : values) {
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
            if (!error.isNull())
                completion({}, error);
            else
                completion(bookmarks, Error());
        });
    });
    return true;
}
