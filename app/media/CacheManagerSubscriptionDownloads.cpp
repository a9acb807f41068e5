/*
 * Passes download requests on to the shared CacheManager, fetched on each call; only the question
 * about a feed's switches goes to a static function and needs no instance.
 */
#include "CacheManagerSubscriptionDownloads.h"

#include "CacheManager.h"

bool CacheManagerSubscriptionDownloads::feedMayAutoCache(CDFeed* feed) {
    // Either switch is enough: with audio (false) off and video (true) on, the answer is still
    // true.
    return CacheManager::autoCacheSwitchedOn(feed, false) || CacheManager::autoCacheSwitchedOn(feed, true);
}

bool CacheManagerSubscriptionDownloads::autoCacheEpisode(CDEpisode* episode, bool enableFilters) {
    return CacheManager::sharedCacheManager()->autoCacheEpisode(episode, enableFilters);
}

void CacheManagerSubscriptionDownloads::removeCacheForEpisode(CDEpisode* episode, bool automatic) {
    CacheManager::sharedCacheManager()->removeCacheForEpisode(episode, automatic);
}

void CacheManagerSubscriptionDownloads::removeCacheForFeed(CDFeed* feed, bool automatic) {
    CacheManager::sharedCacheManager()->removeCacheForFeed(feed, automatic);
}

void CacheManagerSubscriptionDownloads::resetAutoCacheForFeed(CDFeed* feed) {
    CacheManager::sharedCacheManager()->resetAutoCacheForFeed(feed);
}
