#include "StoreCacheLibrary.h"

#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "DatabaseManager.h"
#include "FetchRequest.h"

namespace {
ManagedObjectContext* context() { return DatabaseManager::sharedDatabaseManager()->objectContext(); }
} // namespace

QString StoreCacheLibrary::storageFolder() { return DatabaseManager::sharedDatabaseManager()->fileCacheURL().toLocalFile(); }

QString StoreCacheLibrary::imageCacheFolder() {
    return DatabaseManager::sharedDatabaseManager()->imageCacheURL().toLocalFile();
}

CDEpisode* StoreCacheLibrary::episodeWithObjectHash(const QString& objectHash) {
    ManagedObjectContext* ctx = context();
    if (!ctx || objectHash.isEmpty())
        return nullptr;
    const QList<CDEpisode*> found =
        ctx->fetch<CDEpisode>(FetchRequest(QStringLiteral("Episode"),
                                           Predicate::fromFormat(QStringLiteral("objectHash == %@"), {objectHash}), {}, 1));
    return found.isEmpty() ? nullptr : found.first();
}

QList<CDEpisode*> StoreCacheLibrary::episodesWithObjectHashes(const QStringList& objectHashes) {
    ManagedObjectContext* ctx = context();
    if (!ctx || objectHashes.isEmpty())
        return {};
    return ctx->fetch<CDEpisode>(
        FetchRequest(QStringLiteral("Episode"), Predicate::fromFormat(QStringLiteral("objectHash IN %@"), {objectHashes})));
}

CDMedium* StoreCacheLibrary::preferredMediumOf(const QList<CDMedium*>& media) {
    if (media.isEmpty())
        return nullptr;
    static const QStringList kPreferred = {QStringLiteral("audio/x-m4a"), QStringLiteral("video/mp4"),
                                           QStringLiteral("video/x-m4v"), QStringLiteral("audio/mpeg")};
    CDMedium* best = nullptr;
    qint64 bestSize = 0;
    for (CDMedium* m : media) {
        if (kPreferred.contains(m->mimeType()) && m->byteSize() > bestSize) {
            best = m;
            bestSize = m->byteSize();
        }
    }
    if (best)
        return best;
    for (CDMedium* m : media) {
        if (m->mimeType().contains(QLatin1String("audio"), Qt::CaseInsensitive) ||
            m->mimeType().contains(QLatin1String("video"), Qt::CaseInsensitive))
            return m;
    }
    CDMedium* any = media.first();
    return any->mimeType().startsWith(QLatin1String("image")) ? nullptr : any;
}

CDMedium* StoreCacheLibrary::preferedMedium(CDEpisode* episode) {
    return episode ? preferredMediumOf(episode->media()) : nullptr;
}

// Feed passwords live in the password store, which the store manager reaches; until it is
// wired in, downloads know only what the user types into the prompt.
QString StoreCacheLibrary::feedPassword(CDFeed* feed) {
    Q_UNUSED(feed);
    return {};
}

void StoreCacheLibrary::setFeedPassword(CDFeed* feed, const QString& password) {
    Q_UNUSED(feed);
    Q_UNUSED(password);
}

QList<CDEpisode*> StoreCacheLibrary::sortedEpisodes(CDFeed* feed) {
    ManagedObjectContext* ctx = context();
    if (!ctx || !feed)
        return {};
    const bool olderFirst = feed->stringForKey(QStringLiteral("FeedSortOrder")) == QLatin1String("OlderFirst");
    FetchRequest request(QStringLiteral("Episode"),
                         Predicate::fromFormat(QStringLiteral("feed == %@ AND archived == %@"), {feed, false}),
                         {SortDescriptor(QStringLiteral("pubDate"), olderFirst)});
    request.setIncludesSubentities(false);
    return ctx->fetch<CDEpisode>(request);
}

QList<CDFeed*> StoreCacheLibrary::visibleFeeds() {
    ManagedObjectContext* ctx = context();
    if (!ctx)
        return {};
    return ctx->fetch<CDFeed>(FetchRequest(
        QStringLiteral("Feed"), Predicate::fromFormat(QStringLiteral("subscribed == %@ AND parked == %@"), {true, false})));
}

void StoreCacheLibrary::markEpisodeAsConsumed(CDEpisode* episode, bool consumed) {
    if (episode)
        episode->setConsumed(consumed);
}

void StoreCacheLibrary::save() { DatabaseManager::sharedDatabaseManager()->save(); }
