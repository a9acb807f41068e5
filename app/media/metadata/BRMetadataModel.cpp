/*
 * Gives the metadata records their time spans, their text descriptions and, above all, their
 * pictures, which come from bytes in hand, a URL or a value item. The loading methods fill data
 * and then meet in imageFromData, which decodes, writes a JPG copy to the cache folder and scales.
 * In the asynchronous path the fetch runs on a pool thread, while data is set and the completion
 * called on the main thread. Once data holds bytes, later calls skip the fetch.
 */
#include "BRMetadataModel.h"

#include "AtomicFile.h"
#include "HVData.h"
#include "Localization.h"
#include "StandardFolders.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include <cmath>

// An item with an open end lasts until the track ends: a start of 10 in a track of 60 gives 50,
// and a start of 70 gives 0. With a finite end trackDuration plays no part.
double BRMetadataItem::durationWithTrackDuration(double trackDuration) const {
    if (end.isPositiveInfinity()) {
        const double from = start.isNumeric() ? start.seconds() : 0;
        return from < trackDuration ? trackDuration - from : 0;
    }
    const double to = end.isNumeric() ? end.seconds() : 0;
    const double from = start.isNumeric() ? start.seconds() : 0;
    return to - from;
}

namespace {

QString address(const void* object) {
    return QString::number(quintptr(object), 16);
}

// Pictures bigger than this are not decoded (a declared size in a file can be anything).
constexpr qint64 kMaximumPictureBytes = 16 * 1024 * 1024;
// Limits each side in pixels, both for pictures that are decoded and for the canvas that
// scaledImage creates.
constexpr int kMaximumPictureSide = 8192;

QImage decode(const QByteArray& data) {
    if (data.isEmpty() || data.size() > kMaximumPictureBytes)
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Some formats cannot tell their size before decoding; the size is then invalid and the
    // picture is read without this test.
    const QSize size = reader.size();
    // A header that claims a huge canvas is refused before anything is allocated for it.
    if (size.isValid() && (size.width() > kMaximumPictureSide || size.height() > kMaximumPictureSide))
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

// The call is queued, so the work runs in a later turn of the event loop even when the caller is
// already on the main thread.
void onMainThread(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace

QString BRMetadataChapter::description() const {
    return QStringLiteral("<BRMetadataChapter: 0x%1, title=%2, label=%3, link=%4, linkLabel=%5>")
        .arg(address(this), title, label, link.redactedString(), linkLabel);
}

QString BRMetadataImage::description() const {
    return QStringLiteral("<BRMetadataImage: 0x%1, mimeType=%2, label=%3, url=%4, item=%5>")
        .arg(address(this), mimeType, label, url.redactedString(), item ? item->description() : QString());
}

QString BRMetadataAsset::description() const {
    return QStringLiteral("<BRMetadataAsset: 0x%1, feedURL=%2, episodeGuid=%3>")
        .arg(address(this), feedURL.redactedString(), episodeGuid);
}

QString BRMetadataImage::previewItemTitle() const {
    return label.isEmpty() ? ls(QStringLiteral("Chapter Image")) : label;
}

QString BRMetadataImage::cacheFolder() {
    return StandardFolders::cachesFolder() + QStringLiteral("/BRMetadata");
}

bool BRMetadataImage::loadPlatformImage(Completion completion, URLLoader loader) {
    // A width of 0 means no scaling.
    return loadPlatformImageScaleToWidth(0, std::move(completion), std::move(loader));
}

// Returns whether there was something to load, not whether it became a picture. With data in hand,
// or with no source at all, the completion runs before this returns; otherwise it runs later on
// the main thread.
bool BRMetadataImage::loadPlatformImageScaleToWidth(double width, Completion completion, URLLoader loader) {
    Q_ASSERT_X(completion, "BRMetadataImage", "loading a picture needs a completion");
    if (!completion)
        return false;
    if (!data.isEmpty()) {
        completion(imageFromData(width));
        return true;
    }
    if (!url.isEmpty() || item) {
        // The fetch keeps a shared image alive until it has answered; one not shared loads into a copy.
        std::shared_ptr<BRMetadataImage> self = weak_from_this().lock();
        if (!self)
            self = std::make_shared<BRMetadataImage>(*this);
        // The worker gets its own copies of the source and the item, so it does not read fields of
        // the shared object while the main thread may change them.
        const Url source = url;
        const std::shared_ptr<BRMetadataValueItem> valueItem = item;
        QThreadPool::globalInstance()->start([source, valueItem, width, completion, self, loader] {
            std::optional<QByteArray> bytes;
            // A URL wins over an item here. A failed fetch, or a missing loader, becomes empty
            // bytes, so the completion still gets a null image.
            if (!source.isEmpty()) {
                bytes = loader ? loader(source) : std::nullopt;
                if (!bytes)
                    bytes = QByteArray();
            } else {
                bytes = valueItem->loadValue();
                if (!bytes)
                    return; // the value did not load: no answer, as with the platform's items
            }
            onMainThread([self, bytes = *bytes, width, completion] {
                self->data = bytes;
                completion(self->imageFromData(width));
            });
        });
        return true;
    }
    completion(QImage());
    return false;
}

// Loads on the calling thread and keeps the bytes in data. Here the item comes before the URL, the
// reverse of the asynchronous method. A failed load leaves data empty, so the next call tries
// again.
QImage BRMetadataImage::loadPlatformImageBlocking(double width, const URLLoader& loader) {
    if (data.isEmpty()) {
        if (item) {
            data = item->loadValue().value_or(QByteArray());
        } else if (!url.isEmpty()) {
            if (loader)
                data = loader(url).value_or(QByteArray());
        }
    }
    return imageFromData(width);
}

QImage BRMetadataImage::imageFromData(double width) {
    QImage image = decode(data);
    if (image.isNull())
        return image; // no bytes, or bytes that are no picture: nothing to copy
    // Caching comes before scaling, so the cached file has the full size whatever width was asked
    // for.
    cacheJPGImage(image);
    if (width > 0)
        image = scaledImage(image, width);
    return image;
}

void BRMetadataImage::cacheJPGImage(const QImage& image) {
    const QString folder = cacheFolder();
    QDir().mkpath(folder);
    // The name comes from the hash of the undecoded bytes, so the same picture always maps to the
    // same file.
    const QString path = folder + u'/' + MD5Hash(data) + QStringLiteral(".jpg");
    localCacheURL = Url::fromLocalFile(path);
    QImage opaque = image;
    // JPG has no alpha channel, so transparent areas are painted over white first.
    if (opaque.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    // Encoding goes to memory first; if it fails, no file is written.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (opaque.save(&buffer, "JPG"))
        AtomicFile::write(path, bytes);
}

// Fits the longer side to width and keeps the proportions: 1000 by 333 with a width of 250 gives
// 250 by 84. Smaller pictures are enlarged. Rounding up keeps the short side of a very thin
// picture at one pixel or more.
QImage BRMetadataImage::scaledImage(const QImage& image, double width) {
    const int w = image.width(), h = image.height();
    const int longer = std::max(w, h);
    if (longer <= 0 || width <= 0)
        return image;
    const int newWidth = int(std::ceil(width / longer * w));
    const int newHeight = int(std::ceil(width / longer * h));
    if (newWidth <= 0 || newHeight <= 0 || newWidth > kMaximumPictureSide || newHeight > kMaximumPictureSide)
        return QImage();
    QImage canvas(newWidth, newHeight, QImage::Format_RGB32);
    if (canvas.isNull())
        return QImage();
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, newWidth, newHeight), image);
    painter.end();
    return canvas;
}
