/*
 * Turns the chapters and pictures found by BRMetadataParser into the player's PlaybackMetadata.
 * load starts the parser, whose completion takes the result and sends a second job to the thread
 * pool, because fetching and preparing pictures blocks. The answer then goes back through the main
 * event loop: nullopt if the read failed, otherwise the chapters and whatever pictures could be
 * prepared.
 */
#include "BRMetadataPlaybackSource.h"

#include "BRHTTPByteSource.h"
#include "BRMetadataParser.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace {

constexpr qint64 kMaximumPictureBytes = 16 * 1024 * 1024;
constexpr double kPictureTimeoutSeconds = 30;

void onMainThread(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// Chapter pictures at web addresses: http and https only, capped in size and time.
std::optional<QByteArray> fetchPicture(const Url& url) {
    return fetchWebResource(url, kMaximumPictureBytes, kPictureTimeoutSeconds);
}

double secondsOf(const MediaTime& time) {
    return time.isNumeric() ? time.seconds() : 0;
}

} // namespace

void BRMetadataPlaybackSource::load(const Url& media,
                                    std::function<void(std::optional<PlaybackMetadata>)> completion) {
    std::shared_ptr<BRMetadataParser> parser = BRMetadataParser::withAssetURL(media);
    parser->loadAsynchronously([parser, completion](bool success, const Error&) {
        if (!success) {
            // A refused address answers at once: the player is still promised a later answer.
            onMainThread([completion] { completion(std::nullopt); });
            return;
        }
        const BRMetadataAsset asset = parser->metadataAsset();
        QThreadPool::globalInstance()->start([asset, completion] {
            PlaybackMetadata found;
            for (const BRMetadataChapter& chapter : asset.chapters) {
                PlaybackChapter item;
                item.start = secondsOf(chapter.start);
                // An open end becomes -1, while any other non-numeric time becomes 0 through
                // secondsOf.
                item.end = chapter.end.isPositiveInfinity() ? -1 : secondsOf(chapter.end);
                item.title = chapter.title;
                item.link = chapter.link;
                found.chapters.append(item);
            }
            int prepared = 0;
            for (const BRMetadataImagePtr& image : asset.images) {
                // Attempts are counted, including pictures that fail to load: with a limit of 512,
                // the 513th ends the loop.
                if (++prepared > kMaximumPictures)
                    break;
                // An image that yields no picture is left out, and the ones after it are still
                // tried.
                if (image->loadPlatformImageBlocking(0, fetchPicture).isNull())
                    continue;
                found.artworks.append(PlaybackArtwork{secondsOf(image->start), image->previewItemURL()});
                // The file is there now; the bytes need not stay in memory.
                image->data.clear();
            }
            onMainThread([found, completion] { completion(found); });
        });
    });
}
