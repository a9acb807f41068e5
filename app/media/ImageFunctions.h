#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Image functions of the artwork cache. Each returns a new image, or a null image when the input
// is empty (no pixels, a side of 0 or less) or memory could not be had; none divides by zero.

// S × S: the picture scaled so that its shorter side is S, centred on opaque white, the overhang
// cut off.
QImage CreateSquareImage(const QImage& picture, int side);
// The picture scaled so that its longer side is S (each side ⌈side × factor⌉).
QImage CreateImageScaledToFit(const QImage& picture, int side);
// S × S: the picture scaled by (S / 300) × zoom and centred, then moved right by offsetX and down by
// offsetY, both given in a reference square of 300 and scaled likewise.
QImage CreateSquareImageWithOffset(const QImage& picture, int side, double zoom, double offsetX,
                                   double offsetY);
// The bluish grey of the image: the green level g of each pixel (over black where transparent),
// its contrast halved around the middle, v = ⌊((g / 255 − 0.5) × 0.5 + 0.5) × 255⌋, then
// red = green = min(⌊v × 1.4⌋, 255) and blue = min(⌊v × 1.6⌋, 255).
QImage CreateTintedGrayscaleImage(const QImage& image);

// The largest picture decoded, in megabytes of pixels: a small file that claims an enormous size
// is refused instead of exhausting memory.
inline constexpr int kImageAllocationLimitMB = 128;

// Decodes image bytes (any format Qt reads) within the allocation limit; null when they are not a
// picture.
QImage ImageFromData(const QByteArray& data);
// Reads an image file within the allocation limit; null when missing or unreadable.
QImage ImageFromFile(const QString& path);
// Encodes the image as JPEG with the encoder's default quality and writes it under a temporary name
// that is renamed into place, so no reader sees half a file. False when nothing was written.
bool WriteJPEGImageToFile(const QImage& image, const QString& path);
// Writes the bytes the same way.
bool WriteDataToFileAtomically(const QByteArray& data, const QString& path);
