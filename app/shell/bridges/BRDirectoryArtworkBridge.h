/*
 * Declares an adapter that lets code knowing only the directory's artwork interface use an artwork
 * source owned elsewhere.
 */
#pragma once

#include "BRDirectoryArtwork.h"

class BRArtworkSource;

// The directory's rows reach the main window's artwork source through this bridge.
class BRDirectoryArtworkBridge : public BRDirectoryArtwork {
public:
    explicit BRDirectoryArtworkBridge(BRArtworkSource& source) : m_source(source) {}
    QImage localImageForImageURL(const Url& url, int size, bool grayscale) override;
    void addImageRequest(const Url& url, int size, bool grayscale, const void* sender,
                         std::function<void(const QImage&)> done) override;
    void cancelImageCacheOperationsWithSender(const void* sender) override;
    void clearCachedImagesOfFeed(CDFeed* feed) override;

private:
    // Held by reference and not owned: the source must outlive this bridge, as every call goes
    // straight to it.
    BRArtworkSource& m_source;
};
