/*
 * Passes each artwork call unchanged to the artwork source, so requests, their cancelling and the
 * clearing of cached images all meet in that one object; the `sender` given with a request is the
 * key that cancels it later.
 */
#include "BRDirectoryArtworkBridge.h"

#include "BRArtworkSource.h"

QImage BRDirectoryArtworkBridge::localImageForImageURL(const Url& url, int size, bool grayscale) {
    return m_source.localImageForImageURL(url, size, grayscale);
}

void BRDirectoryArtworkBridge::addImageRequest(const Url& url, int size, bool grayscale, const void* sender,
                                               std::function<void(const QImage&)> done) {
    m_source.addImageRequest(url, size, grayscale, sender, std::move(done));
}

void BRDirectoryArtworkBridge::cancelImageCacheOperationsWithSender(const void* sender) {
    m_source.cancelImageCacheOperationsWithSender(sender);
}

void BRDirectoryArtworkBridge::clearCachedImagesOfFeed(CDFeed* feed) {
    m_source.clearCachedImagesOfFeed(feed);
}
