#pragma once

#include "Url.h"

#include <QImage>

#include <functional>

class CDFeed;

// The pictures of directory rows: what the artwork cache holds already, a request for one it must
// fetch, and cancelling a sender's requests. The application hands the artwork cache behind it to
// each directory sheet it opens, which hands it to its pages' rows; without one rows keep their
// placeholder.
class BRDirectoryArtwork {
public:
    virtual ~BRDirectoryArtwork() = default;
    virtual QImage localImageForImageURL(const Url& url, int size, bool grayscale) = 0;
    // done runs on the main thread, unless the sender's requests were cancelled first.
    virtual void addImageRequest(const Url& url, int size, bool grayscale, const void* sender,
                                 std::function<void(const QImage&)> done) = 0;
    virtual void cancelImageCacheOperationsWithSender(const void* sender) = 0;
    // Forgets the feed's cached pictures (after it was subscribed again).
    virtual void clearCachedImagesOfFeed(CDFeed* feed) = 0;
};
