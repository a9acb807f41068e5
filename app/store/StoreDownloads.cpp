#include "StoreDownloads.h"

const QString StoreDownloads::DidClearCacheNotification =
    QStringLiteral("CacheManagerDidClearCacheNotification");

namespace {
std::shared_ptr<StoreDownloads>& installed() {
    static std::shared_ptr<StoreDownloads> downloads;
    return downloads;
}
} // namespace

StoreDownloads* StoreDownloads::current() {
    return installed().get();
}
void StoreDownloads::install(std::shared_ptr<StoreDownloads> downloads) {
    installed() = std::move(downloads);
}
