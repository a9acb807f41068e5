#include "BRDirectoryArtworkBridge.h"

#include "BRArtworkSource.h"

QImage BRDirectoryArtworkBridge::localImageForImageURL(const Url& url, int size, bool grayscale) {
    BRArtworkSource* source = BRArtworkSource::sharedArtworkSource();
    return source ? source->localImageForImageURL(url, size, grayscale) : QImage();
}

void BRDirectoryArtworkBridge::addImageRequest(const Url& url, int size, bool grayscale, const void* sender,
                                               std::function<void(const QImage&)> done) {
    if (BRArtworkSource* source = BRArtworkSource::sharedArtworkSource())
        source->addImageRequest(url, size, grayscale, sender, std::move(done));
}

void BRDirectoryArtworkBridge::cancelImageCacheOperationsWithSender(const void* sender) {
    if (BRArtworkSource* source = BRArtworkSource::sharedArtworkSource())
        source->cancelImageCacheOperationsWithSender(sender);
}

void BRDirectoryArtworkBridge::clearCachedImagesOfFeed(CDFeed* feed) {
    if (BRArtworkSource* source = BRArtworkSource::sharedArtworkSource())
        source->clearCachedImagesOfFeed(feed);
}
