/*
 * Finds one artwork picture by trying ever slower sources and stops at the first that delivers.
 * main looks in the memory cache, then hands over to the full-size or the scaled path, which look
 * on disk before they go to the network. Both paths store what they fetched on disk and in memory
 * and end in _sendCompletionBlockImage, which hops to the main thread. The work runs on a worker
 * while the owner may change or cancel the operation, so the URL and the end block sit behind a
 * mutex and the plain values are atomic.
 */
#include "BRImageCacheOperation.h"

#include "BRApplication.h"
#include "CacheFileFunctions.h"
#include "ImageCacheManager.h"
#include "ImageFunctions.h"
#include "MainThread.h"
#include "MediaLogging.h"
#include "UserDefaults.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kEnableCachingImagesOver3G = QStringLiteral("EnableCachingImagesOver3G");

// Keeps the network-activity count up for as long as it lives.
class NetworkActivity {
public:
    NetworkActivity() { BRApplication::sharedApplication()->retainNetworkActivity(); }
    ~NetworkActivity() { BRApplication::sharedApplication()->releaseNetworkActivity(); }
    NetworkActivity(const NetworkActivity&) = delete;
    NetworkActivity& operator=(const NetworkActivity&) = delete;
};

// Marks a file as just used, so the tidy-up at quit keeps it a day longer.
void touch(const QString& path) {
    // The file time can only be set on an open file, and ReadWrite opens it without truncating the
    // picture.
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

} // namespace

BRImageCacheOperation::BRImageCacheOperation(const Url& url, int size, bool grayscale)
    : m_url(url), m_size(size), m_grayscale(grayscale) {
    setLimitSize(kMaximumImageBytes);
    // A server that trickles bytes would reset the request's time-out for ever; this bounds the
    // whole wait for one connection (twice this long).
    setTimeout(60);
}

BRImageCacheOperation::~BRImageCacheOperation() = default;

Url BRImageCacheOperation::url() const {
    QMutexLocker lock(&m_mutex);
    return m_url;
}

void BRImageCacheOperation::setUrl(const Url& url) {
    QMutexLocker lock(&m_mutex);
    m_url = url;
}

// Hands out a copy, so the block is called without the lock held and may itself use the
// operation's accessors.
BRImageCacheOperation::DidEndBlock BRImageCacheOperation::didEndBlock() const {
    QMutexLocker lock(&m_mutex);
    return m_didEndBlock;
}

void BRImageCacheOperation::setDidEndBlock(DidEndBlock block) {
    QMutexLocker lock(&m_mutex);
    m_didEndBlock = std::move(block);
}

// The minimum of four bytes keeps the two markers from overlapping: FF D8 FF D9 is the shortest
// data that passes, FF D8 D9 is refused.
bool BRImageCacheOperation::isJPEGValid(const QByteArray& data) {
    return data.size() >= 4 && quint8(data[0]) == 0xFF && quint8(data[1]) == 0xD8 &&
           quint8(data[data.size() - 2]) == 0xFF && quint8(data[data.size() - 1]) == 0xD9;
}

void BRImageCacheOperation::main() {
    if (isCancelled())
        return;
    const Url imageURL = url();
    // An empty URL still reports, with a null image, so the requester is not left waiting.
    if (imageURL.isEmpty()) {
        _sendCompletionBlockImage({}, {});
        return;
    }
    const QString key = ImageCacheManager::cacheKeyWithURL(imageURL, size(), grayscale());
    const QImage cached = ImageCacheManager::sharedImageCacheManager()->cachedImageForKey(key);
    if (!cached.isNull()) {
        _sendCompletionBlockImage(cached, {});
        return;
    }
    // Created only after the memory lookup, so a hit there does not touch the activity count. The
    // destructor lowers the count on whichever path main leaves.
    const NetworkActivity activity;
    // The scaled path gets the edge length in pixels: size 100 with a scaling factor of 2 makes a
    // square of 200. File and server address are still looked up with the unscaled 100.
    if (size() <= 0)
        _processWithCacheKey(key);
    else
        _processScaledWithCacheKey(key, size() * ImageCacheManager::scalingFactor());
}

std::optional<QByteArray> BRImageCacheOperation::fetch(const Url& target, double timeout, Error* error) {
    // Asked before each request, so a switch to cellular between the server attempt and the image
    // URL attempt also stops the second one.
    const int technology = BRApplication::sharedApplication()->networkAccessTechnology();
    if (BRApplication::isCellular(technology) &&
        !UserDefaults::standardUserDefaults().boolForKey(kEnableCachingImagesOver3G)) {
        *error = Error(kURLErrorDomain, -1009,
                       QStringLiteral("Artwork is not fetched over a cellular connection."));
        return std::nullopt;
    }
    HVHTTPRequest request(target, timeout);
    // No response object is passed, so the status is not looked at here; callers judge an answer
    // by whether its bytes decode as a picture.
    std::optional<QByteArray> body = sendSynchronousRequest(request, nullptr, error);
    if (!error->isNull())
        return std::nullopt;
    return body;
}

void BRImageCacheOperation::_processScaledWithCacheKey(const QString& cacheKey, int scaledSize) {
    const Url imageURL = url();
    const bool gray = grayscale();
    const QString file =
        ImageCacheManager::fileURLToCachedImageForImageURL(imageURL, size(), gray).toLocalFile();

    // A file that is absent or does not decode gives a null image, and the search goes on to the
    // network.
    const QImage onDisk = ImageFromFile(file);
    if (!onDisk.isNull()) {
        touch(file);
        _cacheImage(onDisk, cacheKey);
        _sendCompletionBlockImage(onDisk, {});
        return;
    }

    // Kept apart from the later error: a failed server attempt only leads on to the image URL,
    // whose own error is then the one reported.
    Error serverError;
    const Url serverURL = ImageCacheManager::cacheURLForImageURL(imageURL, size());
    if (!serverURL.isEmpty()) {
        const std::optional<QByteArray> answer = fetch(serverURL, kServerTimeout, &serverError);
        if (answer) {
            // Only a complete JPEG is kept: a truncated answer would stay in the cache for good.
            const QImage image = isJPEGValid(*answer) ? ImageFromData(*answer) : QImage();
            if (!image.isNull() && !isCancelled()) {
                QImage delivered = image;
                // The server's bytes are in colour, so a gray picture has to be encoded anew.
                // Otherwise the received bytes are stored as they are, which spares the picture a
                // second lossy JPEG compression.
                if (gray) {
                    delivered = CreateTintedGrayscaleImage(image);
                    _writeJPGImage(delivered, file);
                } else {
                    WriteDataToFileAtomically(*answer, file);
                }
                AddSkipBackupAttributeToFile(file);
                _cacheImage(delivered, cacheKey);
                _sendCompletionBlockImage(delivered, {});
                return;
            }
        }
    }
    // Checked between the two attempts so that a cancelled operation does not start another
    // download.
    if (isCancelled()) {
        _sendCompletionBlockImage({}, serverError);
        return;
    }

    Error error;
    const std::optional<QByteArray> data = fetch(imageURL, kImageURLTimeout, &error);
    const QImage picture = data ? ImageFromData(*data) : QImage();
    // The log line is only for an answer that arrived but was no picture; network errors travel
    // with the report instead.
    if (!error.isNull() || picture.isNull() || isCancelled()) {
        if (error.isNull() && !isCancelled())
            qCInfo(lcArtwork) << "no picture at" << imageURL.redactedString();
        _sendCompletionBlockImage({}, error);
        return;
    }
    QImage square = CreateSquareImage(picture, scaledSize);
    if (!square.isNull()) {
        if (gray)
            square = CreateTintedGrayscaleImage(square);
        _writeJPGImage(square, file);
        AddSkipBackupAttributeToFile(file);
        _cacheImage(square, cacheKey);
        _sendCompletionBlockImage(square, {});
    } else {
        _writeJPGImage(picture, file);
        _cacheImage(picture, cacheKey);
        _sendCompletionBlockImage(picture, {});
    }
}

// The file is looked up with size 0 whatever the operation's own size is, so sizes 0 and -1 share
// one file on disk.
void BRImageCacheOperation::_processWithCacheKey(const QString& cacheKey) {
    const Url imageURL = url();
    const QString file =
        ImageCacheManager::fileURLToCachedImageForImageURL(imageURL, 0, grayscale()).toLocalFile();
    if (QFileInfo::exists(file)) {
        const QImage image = ImageFromFile(file);
        _cacheImage(image, cacheKey);
        _sendCompletionBlockImage(image, {});
        return;
    }
    Error error;
    const std::optional<QByteArray> data = fetch(imageURL, kServerTimeout, &error);
    const QImage image = data ? ImageFromData(*data) : QImage();
    // Only a decoded picture is stored, so a failed fetch leaves no file behind and a later
    // operation tries again.
    if (!image.isNull()) {
        _writeJPGImage(image, file);
        _cacheImage(image, cacheKey);
    }
    _sendCompletionBlockImage(image, {});
}

// A failed write is only logged: the picture is still cached in memory and delivered, and the next
// lookup on disk simply misses.
void BRImageCacheOperation::_writeJPGImage(const QImage& image, const QString& path) {
    if (!WriteJPEGImageToFile(image, path))
        qCWarning(lcArtwork) << "could not write the artwork file" << QFileInfo(path).fileName();
}

// Null images are kept out because main takes a null image from the cache as a miss.
void BRImageCacheOperation::_cacheImage(const QImage& image, const QString& cacheKey) {
    if (!image.isNull())
        ImageCacheManager::sharedImageCacheManager()->cacheImageForKey(image, cacheKey);
}

// Cancellation is checked on the main thread at the moment of delivery, so a cancel that comes
// after the report was queued still silences it. The end block is also read only then, so one set
// in the meantime is the one called.
void BRImageCacheOperation::_sendCompletionBlockImage(const QImage& image, const Error& error) {
    runOnMain([self = shared_from_this(), image, error] {
        if (self->isCancelled())
            return;
        if (const DidEndBlock block = self->didEndBlock())
            block(image, error);
    });
}
