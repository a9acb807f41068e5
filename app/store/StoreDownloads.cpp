/*
 * Holds the text of one notification name as a constant.
 */
#include "StoreDownloads.h"

const QString StoreDownloads::DidClearCacheNotification =
    QStringLiteral("CacheManagerDidClearCacheNotification");
