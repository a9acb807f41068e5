#pragma once

#include "SubscriptionDownloads.h"

// The subscription manager's downloads, answered by the shared download manager (made on first use).
class CacheManagerSubscriptionDownloads : public SubscriptionDownloads {
public:
    bool autoCacheEpisode(CDEpisode* episode, bool enableFilters) override;
    bool feedMayAutoCache(CDFeed* feed) override;
    void removeCacheForEpisode(CDEpisode* episode, bool automatic) override;
    void removeCacheForFeed(CDFeed* feed, bool automatic) override;
    void resetAutoCacheForFeed(CDFeed* feed) override;
};
