#pragma once

#include "Error.h"
#include "Url.h"

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class BRImageCacheOperation;
class CDFeed;
class OperationQueue;

// The artwork of feeds, episodes and directory entries for the interface, asked for by image URL,
// size in points and a grayscale flag: from a memory cache of decoded images, from a JPEG file in
// the artwork folder ("<md5>_<pixels>[g].jpg" in "Images"), or by an artwork operation on the
// manager's queue (five at a time) that asks the artwork image server and then the image URL.
// Views queue operations with themselves as sender and cancel them when they go.
//
// The memory cache is bounded in bytes and drops the least recently used pictures beyond that, so
// scrolling a large library does not grow memory without end.
class ImageCacheManager : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const QImage& image)>;
    using LoadCompletion = std::function<void(const QImage& image, const Error& error)>;

    // The setting that holds the artwork image server's base URL ("image?ref=…&size=…" follows).
    static inline const QString kImageServerURLKey = QStringLiteral("ArtworkImageServerURL");
    static constexpr qint64 kDefaultMemoryCacheLimit = 32 * 1024 * 1024;

    // The one manager, made on first use on the main thread.
    static ImageCacheManager* sharedImageCacheManager();

    // The integer part of the main screen's scale (1 or 2); read anew on the main thread, the last
    // value read on other threads.
    static int scalingFactor();
    // Tests: a fixed factor (0 goes back to the screen's).
    static void setScalingFactorForTesting(int factor);

    // The artwork folder; by default the store's "Images" folder.
    static QString imageCacheFolder();
    static void setImageCacheFolder(const QString& path);

    // "<url>_<pixels>_<0|1>".
    static QString cacheKeyWithURL(const Url& url, int size, bool grayscale);
    // The disk cache file, whether or not it exists; empty without an artwork folder.
    static Url fileURLToCachedImageForImageURL(const Url& url, int size, bool grayscale);
    // "<base>image?ref=<url escaped>&size=<pixels>"; empty when no server is set.
    static Url cacheURLForImageURL(const Url& url, int size);
    static QImage grayscaleImageForImage(const QImage& image);

    // Fetches through an operation queued with the manager as sender; the completion runs on the
    // main thread with the picture or a null image and the error.
    void loadImageForURL(const Url& url, int size, bool grayscale, LoadCompletion completion);

    void addImageCacheOperation(const std::shared_ptr<BRImageCacheOperation>& operation, const void* sender);
    // Cancels the waiting and running operations queued with this very sender.
    void cancelImageCacheOperationsWithSender(const void* sender);

    QImage cachedImageForKey(const QString& key) const;
    void cacheImage(const QImage& image, const Url& url, int size, bool grayscale);
    void cacheImageForKey(const QImage& image, const QString& key);
    // From memory, else from the disk file (kept in memory then); no network.
    QImage localImageForImageURL(const Url& url, int size, bool grayscale);
    // The completion runs at once when the picture is local, else later on the main thread and
    // only when a picture arrived; never with a null image.
    void imageForURL(const Url& url, int size, bool grayscale, const void* sender, Completion completion);

    // The feed's picture at the sizes the views use.
    void clearCachedImagesOfFeed(CDFeed* feed);
    // Empties the memory cache and the artwork folder.
    bool clearTheFuckingCache();

    OperationQueue* operationQueue() const { return m_operationQueue; }

    qint64 memoryCacheLimit() const;
    void setMemoryCacheLimit(qint64 bytes);
    // Bytes of the pictures held in memory.
    qint64 memoryCacheCost() const;

    // Tests and the benchmark: forget every picture in memory.
    void removeAllMemoryCacheEntries();

private:
    void clearCachedImageWithRefURL(const Url& url, int size, bool grayscale);
    ImageCacheManager();
    ~ImageCacheManager() override;

    mutable QMutex m_cacheMutex;
    QCache<QString, QImage> m_imageCache;
    OperationQueue* m_operationQueue = nullptr;
};
