/*
 * Keeps artwork in two layers, a memory cache limited by bytes and a folder of JPEG files, and
 * queues fetch operations for what neither holds. Both layers identify a picture by its URL, its
 * size in device pixels and its grey flag, so each variant is a separate entry. imageForURL()
 * looks in memory, then on disk, then queues an operation; loadImageForURL() goes straight to the
 * queue. One mutex guards the memory cache and another the folder path, while the scaling factors
 * are atomics, so worker threads can use the lookups too.
 */
#include "ImageCacheManager.h"

#include "BRImageCacheOperation.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "HVString.h"
#include "ImageFunctions.h"
#include "MainThread.h"
#include "MediaLogging.h"
#include "OperationQueue.h"
#include "UserDefaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <atomic>

namespace {

std::atomic<int> g_screenFactor{1};
std::atomic<int> g_testFactor{0};

QMutex g_folderMutex;
QString g_folder;

// The variants a feed's picture is cleared at: the sizes the views ask for (subscription rows 56,
// episode rows and show notes 72, player 320, previews at full size) and the older 60 and grey 72.
struct Variant {
    int size;
    bool grayscale;
};
constexpr Variant kFeedVariants[] = {{56, false}, {60, false},  {72, false},
                                     {72, true},  {320, false}, {0, false}};

} // namespace

ImageCacheManager* ImageCacheManager::sharedImageCacheManager() {
    // Made once, even when first asked from several threads; never released.
    static ImageCacheManager* const instance = new ImageCacheManager();
    return instance;
}

ImageCacheManager::ImageCacheManager()
    : m_operationQueue(new OperationQueue(QStringLiteral("artwork"), 5, this)) {
    m_imageCache.setMaxCost(kDefaultMemoryCacheLimit);
    // Both calls are made for what they store: on the main thread they record the folder and the
    // screen factor, which other threads can then read but not find out themselves.
    imageCacheFolder();
    scalingFactor();
}

ImageCacheManager::~ImageCacheManager() = default;

// Off the main thread this returns the factor last read on it, or 1 before any reading. Fractions
// are cut off, so a ratio of 1.5 counts as 1. A test factor above 0 overrides the screen.
int ImageCacheManager::scalingFactor() {
    if (const int fixed = g_testFactor.load(); fixed > 0)
        return fixed;
    if (isMainThread() && qGuiApp) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            g_screenFactor = std::max(1, int(screen->devicePixelRatio()));
    }
    return g_screenFactor.load();
}

void ImageCacheManager::setScalingFactorForTesting(int factor) {
    g_testFactor = std::max(0, factor);
}

QString ImageCacheManager::imageCacheFolder() {
    {
        QMutexLocker lock(&g_folderMutex);
        if (!g_folder.isEmpty())
            return g_folder;
    }
    if (!isMainThread())
        return {};
    // The lock is not held while the database manager is asked. The path is therefore tested again
    // afterwards, so that one set in the meantime by setImageCacheFolder() is kept.
    const QString folder = DatabaseManager::sharedDatabaseManager()->imageCacheURL().toLocalFile();
    QMutexLocker lock(&g_folderMutex);
    if (g_folder.isEmpty())
        g_folder = folder;
    return g_folder;
}

void ImageCacheManager::setImageCacheFolder(const QString& path) {
    QMutexLocker lock(&g_folderMutex);
    g_folder = path;
}

// Size 72 at factor 2 gives a key ending in "_144_0", or "_144_1" for grey. Size 0, the full-size
// variant, stays 0 at any factor.
QString ImageCacheManager::cacheKeyWithURL(const Url& url, int size, bool grayscale) {
    // Built by joining: a URL's own "%2" must not be taken for a placeholder.
    return url.absoluteString() + QLatin1Char('_') + QString::number(qint64(size) * scalingFactor()) +
           (grayscale ? QLatin1String("_1") : QLatin1String("_0"));
}

// The URL is hashed because its slashes and length would not suit a file name. The rest mirrors
// the memory key: size 72 at factor 2 ends in "_144.jpg", or "_144g.jpg" for grey. A change to one
// naming scheme usually needs the same change in the other.
Url ImageCacheManager::fileURLToCachedImageForImageURL(const Url& url, int size, bool grayscale) {
    const QString folder = imageCacheFolder();
    // Without the artwork folder there is no disk cache (never a file in the working directory).
    if (folder.isEmpty())
        return {};
    const QString name = MD5Hash(url.absoluteString()) + QLatin1Char('_') +
                         QString::number(qint64(size) * scalingFactor()) +
                         (grayscale ? QLatin1String("g.jpg") : QLatin1String(".jpg"));
    return Url::fromLocalFile(QDir(folder).filePath(name));
}

// An empty result means that no image server is set. The picture's own URL is escaped because it
// travels as the value of "ref"; size 56 at factor 2 is requested as "size=112".
Url ImageCacheManager::cacheURLForImageURL(const Url& url, int size) {
    QString base = UserDefaults::standardUserDefaults().stringForKey(kImageServerURLKey).trimmed();
    if (base.isEmpty())
        return {};
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return Url(base + QLatin1String("image?ref=") + stringByEscapingStandardCharacters(url.absoluteString()) +
               QLatin1String("&size=") + QString::number(qint64(size) * scalingFactor()));
}

QImage ImageCacheManager::grayscaleImageForImage(const QImage& image) {
    return CreateTintedGrayscaleImage(image);
}

// Neither cache layer is consulted first. The completion is also called on failure, with a null
// image and the error, unlike that of imageForURL(). The manager itself is the sender, so
// cancelling with its pointer reaches these loads.
void ImageCacheManager::loadImageForURL(const Url& url, int size, bool grayscale, LoadCompletion completion) {
    auto operation = std::make_shared<BRImageCacheOperation>(url, size, grayscale);
    operation->setDidEndBlock(
        [this, url, size, grayscale, completion](const QImage& image, const Error& error) {
            if (!image.isNull())
                cacheImage(image, url, size, grayscale);
            if (completion)
                completion(image, error);
        });
    addImageCacheOperation(operation, this);
}

void ImageCacheManager::addImageCacheOperation(const std::shared_ptr<BRImageCacheOperation>& operation,
                                               const void* sender) {
    if (!operation)
        return;
    operation->setSender(sender);
    m_operationQueue->addOperation(operation);
}

void ImageCacheManager::cancelImageCacheOperationsWithSender(const void* sender) {
    // Operations added without a sender carry null, so a null argument would otherwise cancel all
    // of those.
    if (!sender)
        return;
    for (const OperationPtr& operation : m_operationQueue->operations()) {
        auto* artwork = qobject_cast<BRImageCacheOperation*>(operation.get());
        if (artwork && artwork->sender() == sender)
            artwork->cancel();
    }
}

// Returns a copy, which shares its pixels with the cached image and stays valid after the lock is
// released, even if the entry is evicted.
QImage ImageCacheManager::cachedImageForKey(const QString& key) const {
    QMutexLocker lock(&m_cacheMutex);
    // QCache::object moves the entry to the front, which is a change of the cache.
    if (const QImage* image = const_cast<QCache<QString, QImage>&>(m_imageCache).object(key))
        return *image;
    return {};
}

void ImageCacheManager::cacheImage(const QImage& image, const Url& url, int size, bool grayscale) {
    cacheImageForKey(image, cacheKeyWithURL(url, size, grayscale));
}

// The cache owns the copy made here. Its cost is its size in bytes, so a 640 by 640 picture at 32
// bits per pixel counts as 1,638,400, and inserting it can evict the entries unused for longest.
void ImageCacheManager::cacheImageForKey(const QImage& image, const QString& key) {
    if (image.isNull() || key.isEmpty())
        return;
    QMutexLocker lock(&m_cacheMutex);
    // A picture larger than the whole cache is not kept (QCache drops it).
    m_imageCache.insert(key, new QImage(image), std::max<qint64>(1, image.sizeInBytes()));
}

QImage ImageCacheManager::localImageForImageURL(const Url& url, int size, bool grayscale) {
    if (url.isEmpty())
        return {};
    const QString key = cacheKeyWithURL(url, size, grayscale);
    QImage image = cachedImageForKey(key);
    if (!image.isNull())
        return image;
    // A picture found on disk is put into memory, so the next request for the same variant needs
    // no file access.
    image = ImageFromFile(fileURLToCachedImageForImageURL(url, size, grayscale).toLocalFile());
    if (!image.isNull())
        cacheImageForKey(image, key);
    return image;
}

// A local hit calls the completion before this method returns, so callers must be ready for that;
// the disk read also happens on the calling thread. Otherwise it is called when the operation
// ends, and not at all if no image came, so a caller that needs to know about failures should use
// loadImageForURL().
void ImageCacheManager::imageForURL(const Url& url, int size, bool grayscale, const void* sender,
                                    Completion completion) {
    const QImage local = localImageForImageURL(url, size, grayscale);
    if (!local.isNull()) {
        if (completion)
            completion(local);
        return;
    }
    auto operation = std::make_shared<BRImageCacheOperation>(url, size, grayscale);
    operation->setDidEndBlock([completion](const QImage& image, const Error&) {
        if (!image.isNull() && completion)
            completion(image);
    });
    addImageCacheOperation(operation, sender);
}

void ImageCacheManager::clearCachedImageWithRefURL(const Url& url, int size, bool grayscale) {
    // The file goes first: if the memory entry went first, a localImageForImageURL() call in
    // between could read the file and put the entry back.
    QFile::remove(fileURLToCachedImageForImageURL(url, size, grayscale).toLocalFile());
    QMutexLocker lock(&m_cacheMutex);
    m_imageCache.remove(cacheKeyWithURL(url, size, grayscale));
}

void ImageCacheManager::clearCachedImagesOfFeed(CDFeed* feed) {
    if (!feed)
        return;
    const Url url = feed->imageURL();
    if (url.isEmpty())
        return;
    for (const Variant& variant : kFeedVariants)
        clearCachedImageWithRefURL(url, variant.size, variant.grayscale);
}

// Empties the memory cache and the artwork folder but keeps the folder itself. The result is true
// in every case, so it does not tell whether each file could be deleted.
bool ImageCacheManager::clearTheFuckingCache() {
    removeAllMemoryCacheEntries();
    const QString folder = imageCacheFolder();
    if (folder.isEmpty())
        return true;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    // Paths are collected before anything is deleted, so the iterator does not walk a tree that is
    // changing under it. A link to a folder counts as a file: the link is removed and its target
    // is left alone.
    QStringList files, folders;
    while (it.hasNext()) {
        it.next();
        (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? folders : files).append(it.filePath());
    }
    for (const QString& file : files)
        QFile::remove(file);
    // Deepest first, so each folder is empty when its turn comes.
    for (auto folderPath = folders.crbegin(); folderPath != folders.crend(); ++folderPath)
        QDir().rmdir(*folderPath);
    return true;
}

qint64 ImageCacheManager::memoryCacheLimit() const {
    QMutexLocker lock(&m_cacheMutex);
    return m_imageCache.maxCost();
}

// Lowering the limit evicts entries at once until the rest fit. Negative values count as 0, and
// since each picture costs at least 1, a limit of 0 keeps nothing in memory.
void ImageCacheManager::setMemoryCacheLimit(qint64 bytes) {
    QMutexLocker lock(&m_cacheMutex);
    m_imageCache.setMaxCost(std::max<qint64>(0, bytes));
}

qint64 ImageCacheManager::memoryCacheCost() const {
    QMutexLocker lock(&m_cacheMutex);
    return m_imageCache.totalCost();
}

void ImageCacheManager::removeAllMemoryCacheEntries() {
    QMutexLocker lock(&m_cacheMutex);
    m_imageCache.clear();
}
