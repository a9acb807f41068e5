#include "CacheManagerServices.h"

#include "CacheManagerStoreDownloads.h"
#include "CacheManagerSubscriptionDownloads.h"

void installCacheManagerServices() {
    StoreDownloads::install(std::make_shared<CacheManagerStoreDownloads>());
    SubscriptionDownloads::install(std::make_shared<CacheManagerSubscriptionDownloads>());
}
