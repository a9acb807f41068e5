/*
 * Builds the lambda that answers a player's picture request, calling done before it returns when
 * the picture is local. The captured pointer is not owned, so the source must outlive the lambda.
 */
#include "BRPlayerArtwork.h"

#include "BRArtworkSource.h"

BRArtworkRequester BRPlayerArtwork::cacheRequester(BRArtworkSource* artwork) {
    return [artwork](const Url& url, int size, const void* sender, std::function<void(const QImage&)> done) {
        if (!artwork)
            return;
        const QImage local = artwork->localImageForImageURL(url, size, false);
        if (!local.isNull()) {
            done(local);
            return;
        }
        artwork->cancelImageCacheOperationsWithSender(sender);
        artwork->addImageRequest(url, size, false, sender, std::move(done));
    };
}
