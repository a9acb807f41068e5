/*
 * Forwards the store's questions and removals to the shared CacheManager, looked up on each call
 * and kept in no field, so no pointer outlives an instance dropped between tests.
 */
#include "CacheManagerStoreDownloads.h"

#include "CacheManager.h"

QObject* CacheManagerStoreDownloads::downloadManager() {
    // The conversion to QObject* compiles only with CacheManager's full definition included.
    return CacheManager::sharedCacheManager();
}

void CacheManagerStoreDownloads::removeCacheForEpisode(CDEpisode* episode, bool automatic) {
    CacheManager::sharedCacheManager()->removeCacheForEpisode(episode, automatic);
}

QList<CDEpisode*> CacheManagerStoreDownloads::cachedEpisodes() {
    return CacheManager::sharedCacheManager()->cachedEpisodes();
}

qint64 CacheManagerStoreDownloads::numberOfCachedEpisodes() {
    return CacheManager::sharedCacheManager()->numberOfCachedEpisodes();
}

qint64 CacheManagerStoreDownloads::numberOfCachedEpisodesForFeed(CDFeed* feed) {
    return CacheManager::sharedCacheManager()->numberOfCachedEpisodesForFeed(feed);
}
