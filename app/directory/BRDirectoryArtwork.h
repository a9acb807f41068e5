#pragma once

#include "Url.h"

#include <QImage>

#include <functional>

class CDFeed;

// The pictures of directory rows: what the artwork cache holds already, a request for one it must
// fetch, and cancelling a sender's requests. The application installs the artwork cache behind
// it; without one rows keep their placeholder.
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

    static BRDirectoryArtwork* sharedArtwork();
    // The caller keeps ownership; none removes it.
    static void setSharedArtwork(BRDirectoryArtwork* artwork);
};
