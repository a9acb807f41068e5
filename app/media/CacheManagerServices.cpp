/*
 * Hands the store and the subscription manager an adapter each; both pointers are dereferenced
 * unchecked, so neither may be null.
 */
#include "CacheManagerServices.h"

#include "CacheManagerStoreDownloads.h"
#include "CacheManagerSubscriptionDownloads.h"
#include "DatabaseManager.h"
#include "SubscriptionManager.h"

void installCacheManagerServices(DatabaseManager* store, SubscriptionManager* subscriptions) {
    store->setDownloads(std::make_shared<CacheManagerStoreDownloads>());
    subscriptions->setDownloads(std::make_shared<CacheManagerSubscriptionDownloads>());
}
