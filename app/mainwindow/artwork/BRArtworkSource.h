#pragma once

#include "Url.h"

#include <QImage>
#include <QString>

#include <functional>

class CDFeed;

// What the main window asks of the artwork cache: a picture it holds already, a request for one
// it must fetch, cancelling a sender's requests, forgetting a feed's pictures and the file of a
// cached picture. BRImageCacheArtworkSource serves it from the artwork cache; the window's owner
// hands it down in the window's ports. Without one rows show their placeholder and previews have no
// picture.
class BRArtworkSource {
public:
    virtual ~BRArtworkSource() = default;

    // From memory or disk only; a null image when it is not cached.
    virtual QImage localImageForImageURL(const Url& url, int size, bool grayscale) = 0;
    // Fetches the picture; done runs on the main thread with it (or a null image), unless the
    // sender's requests were cancelled first.
    virtual void addImageRequest(const Url& url, int size, bool grayscale, const void* sender,
                                 std::function<void(const QImage&)> done) = 0;
    virtual void cancelImageCacheOperationsWithSender(const void* sender) = 0;
    virtual void clearCachedImagesOfFeed(CDFeed* feed) = 0;
    // The cache's file for the picture at that size (0: unscaled), whether or not it exists.
    virtual QString fileToCachedImageForImageURL(const Url& url, int size, bool grayscale) = 0;
};
