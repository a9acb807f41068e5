#pragma once

#include "StoreDownloads.h"

// The library store's downloads, answered by the shared download manager (made on first use).
class CacheManagerStoreDownloads : public StoreDownloads {
public:
    QObject* downloadManager() override;
    void removeCacheForEpisode(CDEpisode* episode, bool automatic) override;
    QList<CDEpisode*> cachedEpisodes() override;
    qint64 numberOfCachedEpisodes() override;
    qint64 numberOfCachedEpisodesForFeed(CDFeed* feed) override;
};
