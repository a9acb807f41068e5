/*
 * Scales, tints, decodes and stores pictures, with no state kept between calls. The scaling
 * functions each work out a factor and a target rectangle, and one helper paints the picture there
 * on white. Both decoders go through one helper that sets the allocation limit before reading.
 * JPEG output is encoded in memory first and only then handed to the atomic write.
 */
#include "ImageFunctions.h"

#include "AtomicFile.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// ⌈side × factor⌉ in single precision, truncated to an integer.
int scaledSide(int side, float factor) {
    // Rounding up keeps a thin picture at least one pixel high: 1000 × 1 fitted to 100 becomes 100
    // × 1, where truncating alone would give height 0 and a null bitmap.
    return int(std::ceil(float(side) * factor));
}

// A bitmap of the given size, filled with opaque white, with the picture drawn into the rectangle.
QImage drawInto(const QImage& picture, const QSize& size, const QRectF& target) {
    QImage bitmap(size, QImage::Format_RGB32);
    if (bitmap.isNull())
        return {};
    bitmap.fill(Qt::white);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture, QRectF(picture.rect()));
    painter.end();
    return bitmap;
}

QImage readWithLimit(QImageReader& reader) {
    reader.setAllocationLimit(kImageAllocationLimitMB);
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

} // namespace

// A 300 × 200 picture at side 100 gets factor 0.5 and becomes 150 × 100; its left edge lands at
// -25, so 25 columns are lost on each side.
QImage CreateSquareImage(const QImage& picture, int side) {
    const int w = picture.width(), h = picture.height();
    if (w <= 0 || h <= 0 || side <= 0)
        return {};
    const float factor = float(side) / float(std::min(w, h));
    const int scaledWidth = scaledSide(w, factor), scaledHeight = scaledSide(h, factor);
    return drawInto(
        picture, QSize(side, side),
        QRectF((side - scaledWidth) / 2.0, (side - scaledHeight) / 2.0, scaledWidth, scaledHeight));
}

QImage CreateImageScaledToFit(const QImage& picture, int side) {
    const int w = picture.width(), h = picture.height();
    if (w <= 0 || h <= 0 || side <= 0)
        return {};
    const float factor = float(side) / float(std::max(w, h));
    const int scaledWidth = scaledSide(w, factor), scaledHeight = scaledSide(h, factor);
    return drawInto(picture, QSize(scaledWidth, scaledHeight), QRectF(0, 0, scaledWidth, scaledHeight));
}

QImage CreateSquareImageWithOffset(const QImage& picture, int side, double zoom, double offsetX,
                                   double offsetY) {
    const int w = picture.width(), h = picture.height();
    // The negated test refuses a NaN zoom too.
    if (w <= 0 || h <= 0 || side <= 0 || !(zoom > 0))
        return {};
    // The picture is not fitted first, so its own pixel size counts: at side 150 and zoom 2 the
    // factor is 1, a 400 × 300 picture keeps its size and an offset of 10 moves it 10 pixels,
    // against 5 at zoom 1.
    const float factor = float(side) / 300.0f * float(zoom);
    const int scaledWidth = scaledSide(w, factor), scaledHeight = scaledSide(h, factor);
    // y grows downward here, so a move down adds.
    return drawInto(picture, QSize(side, side),
                    QRectF((side - scaledWidth) / 2.0 + offsetX * factor,
                           (side - scaledHeight) / 2.0 + offsetY * factor, scaledWidth, scaledHeight));
}

QImage CreateTintedGrayscaleImage(const QImage& image) {
    // The result is in points: 200 × 200 pixels at a device pixel ratio of 2 give 100 × 100.
    const QSize size = image.deviceIndependentSize().toSize();
    if (image.isNull() || size.isEmpty())
        return {};
    QImage source(size, QImage::Format_RGB32);
    if (source.isNull())
        return {};
    source.fill(Qt::black);
    {
        // The painter's scope ends before the rows are read, so the drawing is finished by then.
        QPainter painter(&source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image, QRectF(image.rect()));
    }
    QImage result(size, QImage::Format_RGB32);
    if (result.isNull())
        return {};
    for (int y = 0; y < size.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double g = qGreen(in[x]);
            // Black gives v = 63 and the colour (88, 88, 100); white gives v = 191, where both
            // products pass 255 and are capped, so it stays white.
            const int v = std::clamp(int(std::floor(((g / 255.0 - 0.5) * 0.5 + 0.5) * 255.0)), 0, 255);
            const int redGreen = std::min(int(std::floor(v * 1.4)), 255);
            const int blue = std::min(int(std::floor(v * 1.6)), 255);
            out[x] = qRgb(redGreen, redGreen, blue);
        }
    }
    return result;
}

QImage ImageFromData(const QByteArray& data) {
    if (data.isEmpty())
        return {};
    // Declared before the reader, which keeps only a pointer to it, so that it outlives the
    // reader.
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readWithLimit(reader);
}

QImage ImageFromFile(const QString& path) {
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    return readWithLimit(reader);
}

bool WriteDataToFileAtomically(const QByteArray& data, const QString& path) {
    return AtomicFile::write(path, data);
}

bool WriteJPEGImageToFile(const QImage& image, const QString& path) {
    if (image.isNull())
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    // A failed encoding returns before the path is touched, so a file already there stays as it
    // was.
    if (!writer.write(image))
        return false;
    return WriteDataToFileAtomically(bytes, path);
}
