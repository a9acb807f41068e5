/*
 * Answers the cache's questions by forwarding: lookups, the list of visible feeds, consumed marks
 * and saving go to the shared DatabaseManager, while a password, a feed's episodes or an episode's
 * medium comes from the entity that was passed in.
 */
#include "StoreCacheLibrary.h"

#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "DatabaseManager.h"

namespace {
DatabaseManager* store() {
    return DatabaseManager::sharedDatabaseManager();
}
} // namespace

QString StoreCacheLibrary::storageFolder() {
    return store()->fileCacheURL().toLocalFile();
}

QString StoreCacheLibrary::imageCacheFolder() {
    return store()->imageCacheURL().toLocalFile();
}

CDEpisode* StoreCacheLibrary::episodeWithObjectHash(const QString& objectHash) {
    return store()->episodeWithObjectHash(objectHash);
}

QList<CDEpisode*> StoreCacheLibrary::episodesWithObjectHashes(const QStringList& objectHashes) {
    return store()->episodesWithObjectHashes(objectHashes);
}

// A null episode gives a null medium, so a caller need not check before asking.
CDMedium* StoreCacheLibrary::preferedMedium(CDEpisode* episode) {
    return episode ? episode->preferedMedium() : nullptr;
}

QString StoreCacheLibrary::feedPassword(CDFeed* feed) {
    return feed ? feed->password() : QString();
}

// With a null feed this does nothing, and the caller is not told that no password was set.
void StoreCacheLibrary::setFeedPassword(CDFeed* feed, const QString& password) {
    if (feed)
        feed->setPassword(password);
}

QList<CDEpisode*> StoreCacheLibrary::sortedEpisodes(CDFeed* feed) {
    return feed ? feed->sortedEpisodes() : QList<CDEpisode*>();
}

QList<CDFeed*> StoreCacheLibrary::visibleFeeds() {
    return store()->visibleFeeds();
}

void StoreCacheLibrary::markEpisodeAsConsumed(CDEpisode* episode, bool consumed) {
    store()->markEpisode(episode, consumed);
}

void StoreCacheLibrary::save() {
    store()->save();
}
