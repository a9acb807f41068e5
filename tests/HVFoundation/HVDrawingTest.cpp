/*
 * Draws into small in-memory images and reads single pixels back to check the drawing helpers. The
 * source images are coded by colour, so a drawn pixel tells which column or block it was copied
 * from. Tests start from a transparent canvas, where alpha 0 means that nothing was painted, and
 * end the painter before they read the result. The later tests cover painter state, tinting and
 * shadows.
 */
#include "HVDrawing.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <vector>

namespace {

// An image whose column i has red level 20 × i (opaque), so a drawn column tells its source.
QImage columnImage(int width, int height) {
    // A colour channel holds 0 to 255, so the code is unique up to column 12 (level 240). The
    // images here are at most ten columns wide.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(20 * x, 0, 0));
    return image;
}

QImage canvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so without this fill alpha 0 would not reliably mark
    // untouched places.
    image.fill(Qt::transparent);
    return image;
}

// The source column each drawn column came from (-1 where nothing was drawn), read on one row.
std::vector<int> sourceColumns(const QImage& drawn, int row) {
    std::vector<int> columns;
    for (int x = 0; x < drawn.width(); ++x) {
        const QRgb pixel = drawn.pixel(x, row);
        // Alpha is looked at first because column 0 has red level 0, the same as an empty pixel.
        // The division rounds down, so a level of 59 instead of 60 reads as column 2, not 3: the
        // copied colours must be exact.
        columns.push_back(qAlpha(pixel) == 0 ? -1 : qRed(pixel) / 20);
    }
    return columns;
}

// A 9 × 9 image of nine 3 × 3 blocks, each its own colour.
const QRgb kBlocks[3][3] = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                            {qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)},
                            {qRgb(128, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 128)}};
// Row by row, in the order of kBlocks, because blockColour splits the number: BR is 8, so row 8 /
// 3 = 2 and column 8 % 3 = 2. Reordering the names would break that lookup.
enum Block { TL, T, TR, L, C, R, BL, B, BR };
QRgb blockColour(Block block) {
    return kBlocks[block / 3][block % 3];
}

QImage blockImage() {
    QImage image(9, 9, QImage::Format_ARGB32);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            image.setPixel(x, y, kBlocks[y / 3][x % 9 / 3]);
    return image;
}

} // namespace

TEST(HVDrawing, ThreePartImageCapsAndTiles) {
    // Caps are 3 wide. With a ten-column image the tile is columns 3 to 6, and a width of 12
    // leaves 12 - 6 = 6 points for it: 3 4 5 6 and then 3 4, cut off by the right cap. With a
    // six-column image nothing lies between the caps, so column 3 serves as a one-point tile.
    const struct {
        const char* name;
        int imageWidth;
        int width;
        std::vector<int> expected;
    } cases[] = {
        {"exactly two caps: no middle", 10, 6, {0, 1, 2, 7, 8, 9}},
        {"one point more: one whole tile under the right cap", 10, 7, {0, 1, 2, 3, 7, 8, 9}},
        {"the middle repeats at its own width", 10, 12, {0, 1, 2, 3, 4, 5, 6, 3, 4, 7, 8, 9}},
        {"an image of two caps tiles one-point columns from the cap", 6, 10, {0, 1, 2, 3, 3, 3, 3, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        QImage drawn = canvas(c.width, 8);
        QPainter painter(&drawn);
        HVDrawThreePartImage(&painter, columnImage(c.imageWidth, 4), 3, QRectF(0, 0, c.width, 8));
        painter.end();
        EXPECT_EQ(sourceColumns(drawn, 0), c.expected) << c.name;
        // Stretched vertically: the last row shows the same columns.
        EXPECT_EQ(sourceColumns(drawn, 7), c.expected) << c.name;
    }
}

TEST(HVDrawing, ThreePartTilesStartAtWholePointsAndHonourTheOpacity) {
    QImage drawn = canvas(14, 4);
    QPainter painter(&drawn);
    // The destination runs from 0.5 to 12.5, so both caps lie on half points and their edge pixels
    // may blend.
    HVDrawThreePartImage(&painter, columnImage(10, 4), 3, QRectF(0.5, 0, 12, 4));
    painter.end();
    // Tiles from trunc(0.5 + 3) = 3, each four columns wide.
    const std::vector<int> columns = sourceColumns(drawn, 1);
    // Compares columns 3 to 8, the tiled part before the right cap begins at 9.5. The caps
    // themselves are left out because of their half-point position.
    EXPECT_EQ(std::vector<int>(columns.begin() + 3, columns.begin() + 9),
              (std::vector<int>{3, 4, 5, 6, 3, 4}));

    QImage faint = canvas(6, 4);
    QPainter faintPainter(&faint);
    HVDrawThreePartImageWithFraction(&faintPainter, columnImage(10, 4), 3, QRectF(0, 0, 6, 4), 0.5f);
    faintPainter.end();
    // Half of 255 is 127.5; the tolerance allows for rounding in the blend. The point lies in the
    // left cap.
    EXPECT_NEAR(qAlpha(faint.pixel(1, 1)), 128, 2);
}

TEST(HVDrawing, NinePartImagePieces) {
    // Insets of 3 on 15 × 12 leave a centre of 9 × 6 starting at (3, 3), so (7, 6) must show C.
    // Without insets the 9 × 9 image doubles to 18 × 18, each block covers 6 × 6, and (8, 8) falls
    // into C. At height 6 the top and bottom rows use 3 + 3 and nothing is left between them.
    const struct {
        const char* name;
        QSize size;
        HVEdgeInsets insets;
        std::vector<std::pair<QPoint, Block>> expected;
        std::vector<Block> absent;
    } cases[] = {
        {"corners kept, edges and centre stretched, upright",
         QSize(15, 12),
         {3, 3, 3, 3},
         {{{1, 1}, TL},
          {{7, 1}, T},
          {{13, 1}, TR},
          {{1, 6}, L},
          {{7, 6}, C},
          {{13, 6}, R},
          {{1, 10}, BL},
          {{7, 10}, B},
          {{13, 10}, BR}},
         {}},
        {"no insets: the centre alone, the whole image to the whole destination",
         QSize(18, 18),
         {0, 0, 0, 0},
         {{{0, 0}, TL}, {{8, 8}, C}, {{17, 17}, BR}, {{17, 0}, TR}, {{0, 17}, BL}},
         {}},
        {"height of top and bottom: no side edges, no centre",
         QSize(15, 6),
         {3, 3, 3, 3},
         {{{1, 1}, TL}, {{7, 1}, T}, {{13, 1}, TR}, {{1, 4}, BL}, {{7, 4}, B}, {{13, 4}, BR}},
         {L, C, R}},
    };
    for (const auto& c : cases) {
        QImage drawn = canvas(c.size.width(), c.size.height());
        QPainter painter(&drawn);
        HVDrawNinePartImage(&painter, blockImage(), QRectF(QPointF(0, 0), QSizeF(c.size)), c.insets);
        painter.end();
        for (const auto& [point, block] : c.expected)
            EXPECT_EQ(drawn.pixel(point), blockColour(block))
                << c.name << " at " << point.x() << "," << point.y();
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                // The expected points sample the pieces; this scan over the whole canvas finds
                // seams between them and colours of pieces that should not have been drawn.
                EXPECT_NE(qAlpha(drawn.pixel(x, y)), 0) << c.name << ": a gap at " << x << "," << y;
                for (Block block : c.absent)
                    EXPECT_NE(drawn.pixel(x, y), blockColour(block)) << c.name << " at " << x << "," << y;
            }
    }
}

TEST(HVDrawing, NinePartImageAtTwiceThePixelsUsesPoints) {
    // Plain scaling repeats pixels and mixes no colours, so exact comparison still works. 18
    // pixels at ratio 2 are 9 points, and an inset of 3 points covers a block of 6 pixels.
    QImage sharp = blockImage().scaled(18, 18);
    sharp.setDevicePixelRatio(2);
    QImage drawn = canvas(15, 12);
    QPainter painter(&drawn);
    HVDrawNinePartImage(&painter, sharp, QRectF(0, 0, 15, 12), {3, 3, 3, 3});
    painter.end();
    EXPECT_EQ(drawn.pixel(1, 1), blockColour(TL));
    EXPECT_EQ(drawn.pixel(7, 6), blockColour(C));
    EXPECT_EQ(drawn.pixel(13, 10), blockColour(BR));
}

TEST(HVDrawing, RoundedRectangleFillsOrStrokesAndKeepsThePainterState) {
    QImage drawn = canvas(20, 20);
    QPainter painter(&drawn);
    painter.setBrush(Qt::red);
    painter.setPen(QPen(Qt::blue, 2));
    // The clip, pen and brush are set to values that differ from the defaults, so that a painter
    // left changed by the call shows up in the checks below.
    painter.setClipRect(QRect(0, 0, 20, 20));
    HVDrawRoundedRectangle(&painter, false, QRectF(0, 0, 20, 20), 6);
    EXPECT_EQ(painter.brush().color(), QColor(Qt::red));
    EXPECT_EQ(painter.pen().color(), QColor(Qt::blue));
    EXPECT_EQ(painter.pen().widthF(), 2.0);
    EXPECT_EQ(painter.clipBoundingRect(), QRectF(0, 0, 20, 20));
    painter.end();
    EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0) << "the corner is rounded off";
    EXPECT_EQ(qAlpha(drawn.pixel(19, 19)), 0);
    EXPECT_EQ(drawn.pixel(10, 10), qRgb(255, 0, 0));
    // The fill reaches the top edge in the brush colour; the blue pen must leave no outline when
    // filling.
    EXPECT_EQ(drawn.pixel(10, 0), qRgb(255, 0, 0));

    QImage outline = canvas(20, 20);
    QPainter outlinePainter(&outline);
    outlinePainter.setPen(QPen(Qt::blue, 2));
    // The pen is 2 wide and centred on the outline, so a rectangle starting at 1 covers rows 0 and
    // 1 at the top and stays inside the canvas. Row 1 is therefore solid blue.
    HVDrawRoundedRectangle(&outlinePainter, true, QRectF(1, 1, 18, 18), 4);
    outlinePainter.end();
    EXPECT_EQ(qAlpha(outline.pixel(10, 10)), 0) << "a stroke leaves the inside alone";
    EXPECT_EQ(outline.pixel(10, 1), qRgb(0, 0, 255));
}

TEST(HVDrawing, SavelyDrawRestoresWithOrWithoutABlock) {
    QImage drawn = canvas(4, 4);
    QPainter painter(&drawn);
    painter.setPen(Qt::green);
    // The block may be left out; the painter is then saved and restored with nothing in between.
    savelyDraw(&painter);
    savelyDraw(&painter, [&] {
        painter.setPen(Qt::red);
        painter.setOpacity(0.2);
    });
    EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
    EXPECT_EQ(painter.opacity(), 1.0);
    painter.end();
    EXPECT_EQ(qAlpha(drawn.pixel(1, 1)), 0) << "nothing drawn";
}

TEST(HVDrawing, TintedCopyKeepsTheShapeAndItsOpacity) {
    // One opaque, one empty and one half-transparent pixel: the tint must replace the colour and
    // leave these three opacities as they are.
    QImage shape(3, 1, QImage::Format_ARGB32);
    shape.setPixel(0, 0, qRgba(10, 200, 30, 255));
    shape.setPixel(1, 0, qRgba(10, 200, 30, 0));
    shape.setPixel(2, 0, qRgba(10, 200, 30, 128));
    shape.setDevicePixelRatio(2);
    const QImage tinted = imageWithColor(shape, QColor(0, 0, 255)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(tinted.size(), shape.size());
    EXPECT_EQ(tinted.devicePixelRatio(), 2.0);
    EXPECT_EQ(tinted.pixel(0, 0), qRgba(0, 0, 255, 255));
    EXPECT_EQ(qAlpha(tinted.pixel(1, 0)), 0);
    EXPECT_NEAR(qAlpha(tinted.pixel(2, 0)), 128, 1);
    // Painting at half opacity scales the colour by alpha and back again, which can cost a level
    // or two.
    EXPECT_NEAR(qBlue(tinted.pixel(2, 0)), 255, 2);
    EXPECT_EQ(qRed(tinted.pixel(2, 0)), 0);
    EXPECT_TRUE(imageWithColor(QImage(), Qt::red).isNull());
}

TEST(HVDrawing, ShadowedCopyKeepsItsSizeAndCastsTheShadow) {
    QImage shape(20, 20, QImage::Format_ARGB32);
    shape.fill(Qt::transparent);
    QPainter painter(&shape);
    // The white square covers 4 to 11 both ways and its shadow, moved by 4, covers 8 to 15. So
    // (14, 14) sees the shadow alone, (6, 6) the square alone, and (1, 1) neither.
    painter.fillRect(QRect(4, 4, 8, 8), Qt::white);
    painter.end();
    const QImage shadowed = imageWithShadow(shape, HVShadow{QColor(0, 0, 0, 255), QPointF(4, 4), 2})
                                .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shadowed.size(), shape.size());
    EXPECT_EQ(shadowed.pixel(6, 6), qRgb(255, 255, 255)) << "the image lies over its shadow";
    // The bound is well under 255 to leave room for a soft edge.
    EXPECT_GT(qAlpha(shadowed.pixel(14, 14)), 100) << "the shadow below right";
    EXPECT_EQ(qRed(shadowed.pixel(14, 14)), 0);
    EXPECT_EQ(qAlpha(shadowed.pixel(1, 1)), 0) << "nothing above left";
}
