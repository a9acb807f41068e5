/*
 * Forwards episode requests to three shared managers, looked up again on each call. Marking, lists
 * and saving go to the database manager or its feed and list stores, download questions and
 * commands to the cache manager, playback and the up-next queue to the audio session. No argument
 * or result is checked on the way, so a null episode reaches the manager as it is and the
 * manager's answer reaches the caller unchanged.
 */
#include "BRStandardEpisodeServices.h"

#include "AudioSession.h"
#include "CacheManager.h"
#include "DatabaseManager.h"
#include "StoreFeeds.h"
#include "StoreLists.h"

namespace {
DatabaseManager* store() {
    return DatabaseManager::sharedDatabaseManager();
}
CacheManager* downloads() {
    return CacheManager::sharedCacheManager();
}
AudioSession* session() {
    return AudioSession::sharedAudioSession();
}
} // namespace

void BRStandardEpisodeServices::markEpisode(CDEpisode* e, bool consumed) {
    store()->markEpisode(e, consumed);
}
// Starring and archiving go through the feed store, while the consumed mark goes to the database
// manager itself.
void BRStandardEpisodeServices::markEpisodeAsStarred(CDEpisode* e, bool starred) {
    store()->feedStore()->markEpisodeAsStarred(e, starred);
}
void BRStandardEpisodeServices::setEpisodeArchived(CDEpisode* e, bool archived) {
    store()->feedStore()->setEpisodeArchived(e, archived);
}
QList<CDList*> BRStandardEpisodeServices::lists() {
    return store()->listStore()->lists();
}
// No count is kept here, so matching this call with endInterruptSaving() is up to the caller.
void BRStandardEpisodeServices::beginInterruptSaving() {
    store()->beginInterruptSaving();
}
void BRStandardEpisodeServices::endInterruptSaving() {
    store()->endInterruptSaving();
}
void BRStandardEpisodeServices::save() {
    store()->save();
}

bool BRStandardEpisodeServices::episodeIsCached(CDEpisode* e, bool fastLookup) {
    return downloads()->episodeIsCached(e, fastLookup);
}
QList<CDEpisode*> BRStandardEpisodeServices::cachedEpisodes() {
    return downloads()->cachedEpisodes();
}
bool BRStandardEpisodeServices::cacheEpisode(CDEpisode* e) {
    return downloads()->cacheEpisode(e);
}
void BRStandardEpisodeServices::removeCacheForEpisode(CDEpisode* e, bool automatic) {
    downloads()->removeCacheForEpisode(e, automatic);
}
Url BRStandardEpisodeServices::URLForCachedEpisode(CDEpisode* e) {
    return downloads()->URLForCachedEpisode(e);
}
bool BRStandardEpisodeServices::isCachingEpisode(CDEpisode* e) {
    return downloads()->isCachingEpisode(e);
}
QList<CDEpisode*> BRStandardEpisodeServices::cachingEpisodes() {
    return downloads()->cachingEpisodes();
}
double BRStandardEpisodeServices::cacheProgressForEpisode(CDEpisode* e) {
    return downloads()->cacheProgressForEpisode(e);
}
QString BRStandardEpisodeServices::downloadFailure(CDEpisode* e) {
    return downloads()->downloadFailure(e);
}
// Returned as a plain QObject, so callers can connect to it or watch its lifetime without
// including the CacheManager header.
QObject* BRStandardEpisodeServices::downloadManager() {
    return downloads();
}

CDEpisode* BRStandardEpisodeServices::currentEpisode() {
    return session()->episode();
}
void BRStandardEpisodeServices::stop() {
    session()->stop();
}
// Time 0 resumes the episode where the user left it.
void BRStandardEpisodeServices::playEpisode(CDEpisode* e, double time) {
    // The second argument is fixed at true for playback started this way; callers choose just the
    // episode and the time.
    session()->playEpisode(e, true, time);
}
void BRStandardEpisodeServices::prependToUpNext(const QList<CDEpisode*>& es) {
    session()->prependToUpNext(es);
}
void BRStandardEpisodeServices::appendToUpNext(const QList<CDEpisode*>& es) {
    session()->appendToUpNext(es);
}
