/*
 * Declares an implementation of BREpisodeServices that adds no data members, so its instances
 * carry no state of their own and several of them would act on the same shared managers.
 */
#pragma once

#include "BREpisodeServices.h"

// The episode tables' services over the application's managers: the library store, the download
// manager and the playback session.
class BRStandardEpisodeServices : public BREpisodeServices {
public:
    // Library calls, answered by the database manager or by one of its stores.
    void markEpisode(CDEpisode* episode, bool consumed) override;
    void markEpisodeAsStarred(CDEpisode* episode, bool starred) override;
    void setEpisodeArchived(CDEpisode* episode, bool archived) override;
    QList<CDList*> lists() override;
    void beginInterruptSaving() override;
    void endInterruptSaving() override;
    void save() override;

    // Download calls, answered by the cache manager; the flags fastLookup and automatic are passed
    // on without being read here.
    bool episodeIsCached(CDEpisode* episode, bool fastLookup) override;
    QList<CDEpisode*> cachedEpisodes() override;
    bool cacheEpisode(CDEpisode* episode) override;
    void removeCacheForEpisode(CDEpisode* episode, bool automatic) override;
    Url URLForCachedEpisode(CDEpisode* episode) override;
    bool isCachingEpisode(CDEpisode* episode) override;
    QList<CDEpisode*> cachingEpisodes() override;
    double cacheProgressForEpisode(CDEpisode* episode) override;
    QString downloadFailure(CDEpisode* episode) override;
    QObject* downloadManager() override;

    // Playback calls, answered by the shared audio session.
    CDEpisode* currentEpisode() override;
    void stop() override;
    void playEpisode(CDEpisode* episode, double time) override;
    void prependToUpNext(const QList<CDEpisode*>& episodes) override;
    void appendToUpNext(const QList<CDEpisode*>& episodes) override;
};
