/*
 * Adapts the image cache to the BRArtworkSource interface, so row drawing depends on the interface
 * alone; it declares no fields, and requests are told apart by the sender pointer passed in.
 */
#pragma once

#include "BRArtworkSource.h"

// The main window's pictures from the artwork cache (ImageCacheManager).
class BRImageCacheArtworkSource : public BRArtworkSource {
public:
    QImage localImageForImageURL(const Url& url, int size, bool grayscale) override;
    void addImageRequest(const Url& url, int size, bool grayscale, const void* sender,
                         std::function<void(const QImage&)> done) override;
    void cancelImageCacheOperationsWithSender(const void* sender) override;
    void clearCachedImagesOfFeed(CDFeed* feed) override;
    QString fileToCachedImageForImageURL(const Url& url, int size, bool grayscale) override;
};
