/*
 * Forwards artwork lookups, fetches and cancellations to the shared ImageCacheManager, keeping no
 * state itself. A fetch is wrapped in a BRImageCacheOperation, queued under the sender pointer
 * that later cancels it.
 */
#include "BRImageCacheArtworkSource.h"

#include "BRImageCacheOperation.h"
#include "ImageCacheManager.h"

QImage BRImageCacheArtworkSource::localImageForImageURL(const Url& url, int size, bool grayscale) {
    return ImageCacheManager::sharedImageCacheManager()->localImageForImageURL(url, size, grayscale);
}

void BRImageCacheArtworkSource::addImageRequest(const Url& url, int size, bool grayscale, const void* sender,
                                                std::function<void(const QImage&)> done) {
    auto operation = std::make_shared<BRImageCacheOperation>(url, size, grayscale);
    // The error is dropped, so the caller learns of a failure just through the image it receives.
    // An empty done is allowed and skipped.
    operation->setDidEndBlock([done = std::move(done)](const QImage& image, const Error&) {
        if (done)
            done(image);
    });
    ImageCacheManager::sharedImageCacheManager()->addImageCacheOperation(operation, sender);
}

void BRImageCacheArtworkSource::cancelImageCacheOperationsWithSender(const void* sender) {
    ImageCacheManager::sharedImageCacheManager()->cancelImageCacheOperationsWithSender(sender);
}

void BRImageCacheArtworkSource::clearCachedImagesOfFeed(CDFeed* feed) {
    ImageCacheManager::sharedImageCacheManager()->clearCachedImagesOfFeed(feed);
}

QString BRImageCacheArtworkSource::fileToCachedImageForImageURL(const Url& url, int size, bool grayscale) {
    // The manager answers with a file URL; callers get a plain local path.
    return ImageCacheManager::fileURLToCachedImageForImageURL(url, size, grayscale).toLocalFile();
}
