/*
 * Checks the picture helpers by feeding them small pictures painted in memory and reading back
 * sizes and single pixels. The striped input tells by its colour which part of the picture a pixel
 * came from, and pixels are compared with a small tolerance because scaling blends neighbours. The
 * tests cover cropping, fitting, offsets, tinting, decoding and writing, and hold empty or
 * unusable input to a null image or a false result.
 */
#include "ImageFunctions.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Three stripes, red, green and blue, across the longer side.
QImage stripes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    const bool across = width >= height;
    // Whole-number division: 600 gives stripes of 200 and 90 gives stripes of 30, with nothing
    // left over. The tests that look at colours keep to longer sides divisible by three.
    const int third = (across ? width : height) / 3;
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i)
        painter.fillRect(across ? QRect(i * third, 0, third, height) : QRect(0, i * third, width, third),
                         colours[i]);
    return image;
}

// Alpha is not compared. A channel may be off by up to 12, so smoothing passes but a pixel from
// another stripe does not.
bool near(QRgb pixel, QColor expected, int tolerance = 12) {
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// A PNG header that claims the given size, with correct checksums but no pixel data.
QByteArray pngClaiming(quint32 width, quint32 height) {
    auto crc32 = [](const QByteArray& bytes) {
        quint32 crc = 0xFFFFFFFFu;
        for (char c : bytes) {
            // The cast keeps a byte such as 0x89 from being sign-extended where char is signed,
            // which would disturb the upper bits of the checksum.
            crc ^= quint8(c);
            // 0 - 1 wraps to a mask of all ones and 0 - 0 stays zero, so the polynomial is mixed
            // in only when the bit shifted out was set.
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    auto be32 = [](quint32 v) {
        QByteArray out;
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xFF));
        return out;
    };
    // The checksum covers type and data, so chunk holds both, while the length of 13 written
    // before it counts the data alone: 4 + 4 + 5. The explicit 5 keeps the zero bytes, at which a
    // plain string would end.
    QByteArray chunk = "IHDR" + be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + chunk + be32(crc32(chunk)) + be32(0) + "IDAT" +
           be32(crc32("IDAT"));
}

} // namespace

TEST(ImageFunctions, SquareCropsTheMiddleOfTheLongerSide) {
    const struct {
        const char* name;
        QSize picture;
        int side;
        QList<QPair<QPoint, QColor>> expected;
    } cases[] = {
        // 600 × 400 to 112: scaled to 168 × 112, 28 cut off each side; the stripes meet at 28 and 84.
        {"landscape", {600, 400}, 112, {{{10, 56}, Qt::red}, {{56, 56}, Qt::green}, {{100, 56}, Qt::blue}}},
        {"portrait", {400, 600}, 112, {{{56, 10}, Qt::red}, {{56, 56}, Qt::green}, {{56, 100}, Qt::blue}}},
        {"already square", {90, 90}, 30, {{{2, 15}, Qt::red}, {{15, 15}, Qt::green}, {{27, 15}, Qt::blue}}},
    };
    for (const auto& c : cases) {
        const QImage square = CreateSquareImage(stripes(c.picture.width(), c.picture.height()), c.side);
        ASSERT_EQ(square.size(), QSize(c.side, c.side)) << c.name;
        for (const auto& [point, colour] : c.expected)
            EXPECT_TRUE(near(square.pixel(point), colour))
                << c.name << " at " << point.x() << "," << point.y();
    }
    // The stripe borders land where the cut puts them (28 and 84 of 112).
    const QImage landscape = CreateSquareImage(stripes(600, 400), 112);
    // Two pixels on either side of each border leave room for the blended edge, yet a cut shifted
    // by a few pixels fails.
    EXPECT_TRUE(near(landscape.pixel(26, 56), Qt::red));
    EXPECT_TRUE(near(landscape.pixel(30, 56), Qt::green));
    EXPECT_TRUE(near(landscape.pixel(82, 56), Qt::green));
    EXPECT_TRUE(near(landscape.pixel(86, 56), Qt::blue));
}

TEST(ImageFunctions, ScaledToFitAndOffsetSquares) {
    // 112 × 400 / 600 is 74.67, so the shorter side is rounded to 75 and not cut to 74.
    EXPECT_EQ(CreateImageScaledToFit(stripes(600, 400), 112).size(), QSize(112, 75));
    EXPECT_EQ(CreateImageScaledToFit(stripes(400, 600), 112).size(), QSize(75, 112));

    // A 300 × 300 picture in a 300 square at zoom 1, moved 30 right and 20 down: white shows left
    // of it and above it.
    QImage picture(300, 300, QImage::Format_RGB32);
    picture.fill(Qt::black);
    const QImage moved = CreateSquareImageWithOffset(picture, 300, 1.0, 30, 20);
    ASSERT_EQ(moved.size(), QSize(300, 300));
    // The edges are expected at x = 30 and y = 20, and each is probed two pixels before and after.
    EXPECT_TRUE(near(moved.pixel(28, 150), Qt::white));
    EXPECT_TRUE(near(moved.pixel(32, 150), Qt::black));
    EXPECT_TRUE(near(moved.pixel(150, 18), Qt::white));
    EXPECT_TRUE(near(moved.pixel(150, 22), Qt::black));
    // At half the side the offsets halve too.
    const QImage small = CreateSquareImageWithOffset(picture, 150, 1.0, 30, 20);
    // 30 × 150 / 300 puts the edge at x = 15.
    EXPECT_TRUE(near(small.pixel(13, 75), Qt::white));
    EXPECT_TRUE(near(small.pixel(17, 75), Qt::black));
}

TEST(ImageFunctions, EmptyPicturesAndSidesGiveNothingInsteadOfDividingByZero) {
    const QImage picture = stripes(60, 40);
    EXPECT_TRUE(CreateSquareImage(QImage(), 56).isNull());
    EXPECT_TRUE(CreateSquareImage(QImage(0, 10, QImage::Format_RGB32), 56).isNull());
    EXPECT_TRUE(CreateSquareImage(picture, 0).isNull());
    EXPECT_TRUE(CreateImageScaledToFit(QImage(), 56).isNull());
    EXPECT_TRUE(CreateImageScaledToFit(picture, -1).isNull());
    // Picture and side are usable here; the zoom alone is zero.
    EXPECT_TRUE(CreateSquareImageWithOffset(picture, 56, 0, 0, 0).isNull());
    EXPECT_TRUE(CreateTintedGrayscaleImage(QImage()).isNull());
}

TEST(ImageFunctions, TintedGrayscaleFollowsTheFormula) {
    // The expected values fit v = (green + 127) / 2 rounded down, with red and green at 1.4 v and
    // blue at 1.6 v, cut to whole numbers and to 255. Green 128 gives v = 127, then 177.8 and
    // 203.2, so 177 and 203.
    const struct {
        QRgb in;
        QRgb out;
    } cases[] = {
        {qRgb(0, 255, 0), qRgb(255, 255, 255)}, // v = 191: red and green held at 255
        {qRgb(255, 0, 255), qRgb(88, 88, 100)}, // only green counts: v = 63
        {qRgb(0, 128, 0), qRgb(177, 177, 203)}, // v = 127
        {qRgba(0, 0, 0, 0), qRgb(88, 88, 100)}, // transparent reads as black
    };
    // The format needs an alpha channel, or the transparent case could not be stored. The results
    // are compared with alpha included and must be opaque.
    QImage image(int(std::size(cases)), 1, QImage::Format_ARGB32);
    for (int i = 0; i < int(std::size(cases)); ++i)
        image.setPixel(i, 0, cases[i].in);
    const QImage grey = CreateTintedGrayscaleImage(image);
    ASSERT_EQ(grey.size(), image.size());
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(grey.pixel(i, 0), cases[i].out) << "case " << i;
}

TEST(ImageFunctions, DecodingRefusesPicturesBeyondTheAllocationLimit) {
    // At four bytes a pixel this header claims 40 GB.
    EXPECT_TRUE(ImageFromData(pngClaiming(100000, 100000)).isNull());
    EXPECT_TRUE(ImageFromData(QByteArray("not a picture")).isNull());
    EXPECT_TRUE(ImageFromData(QByteArray()).isNull());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(stripes(30, 20));
    // A proper PNG still decodes, so the null results above do not come from a function that
    // refuses everything.
    EXPECT_EQ(ImageFromData(png).size(), QSize(30, 20));
}

TEST(ImageFunctions, FilesAreWrittenWholeOrNotAtAll) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a_56.jpg"));
    ASSERT_TRUE(WriteJPEGImageToFile(stripes(56, 56), path));
    EXPECT_EQ(ImageFromFile(path).size(), QSize(56, 56));
    // Replacing it leaves no temporary file behind.
    ASSERT_TRUE(WriteJPEGImageToFile(stripes(60, 60), path));
    EXPECT_EQ(ImageFromFile(path).size(), QSize(60, 60));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a_56.jpg")});
    // Neither a null image nor a folder that does not exist may leave a file behind, so the
    // listing below is unchanged.
    EXPECT_FALSE(WriteJPEGImageToFile(QImage(), dir.filePath(QStringLiteral("b.jpg"))));
    EXPECT_FALSE(WriteDataToFileAtomically("x", dir.filePath(QStringLiteral("missing/c.jpg"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a_56.jpg")});
}
