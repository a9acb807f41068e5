/*
 * Runs raw values through the duration, chapter-number and timecode transformers and compares the
 * resulting strings, then checks the lookup of the timecode transformer by name and the square
 * crop of the image cell. The three transformers share one table, so a row shows how they differ
 * on the same input. The lookup test changes the registry behind ValueTransformer and clears its
 * entry before it ends.
 */
#include "BRPlaybackChapterIndexValueTransformer.h"
#include "BRPlaybackDurationValueTransformer.h"
#include "BRPlayerImageCell.h"
#include "BRTimecodeValueTransformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One input with the text expected from each transformer; name is printed on failure to tell which
// row broke.
struct TransformerCase {
    const char* name;
    QVariant input;
    QString duration;
    QString chapterIndex;
    QString timecode;
};

TEST(PlaybackValueTransformersTest, TurnNumbersIntoTimesAndChapterNumbers) {
    // The duration gains an hours field only above 3600: 3600 gives 60:00, but 3601 gives 1:00:01.
    // The timecode has its hours field from zero on. The chapter number is the truncated index
    // plus one, so 59.9 becomes 59 and then "60.". Missing, NaN and infinite inputs give the same
    // texts as zero.
    const TransformerCase cases[] = {
        {"zero", 0, QStringLiteral("0:00"), QStringLiteral("1."), QStringLiteral("0:00:00")},
        {"missing", QVariant(), QStringLiteral("0:00"), QStringLiteral("1."), QStringLiteral("0:00:00")},
        {"minute less one", 59, QStringLiteral("0:59"), QStringLiteral("60."), QStringLiteral("0:00:59")},
        {"hour less one", 3599, QStringLiteral("59:59"), QStringLiteral("3600."), QStringLiteral("0:59:59")},
        {"hour", 3600, QStringLiteral("60:00"), QStringLiteral("3601."), QStringLiteral("1:00:00")},
        {"hour and one", 3601, QStringLiteral("1:00:01"), QStringLiteral("3602."), QStringLiteral("1:00:01")},
        {"hour minute second", 3661, QStringLiteral("1:01:01"), QStringLiteral("3662."),
         QStringLiteral("1:01:01")},
        {"fraction truncated", 59.9, QStringLiteral("0:59"), QStringLiteral("60."),
         QStringLiteral("0:00:59")},
        {"number as text", QStringLiteral("61"), QStringLiteral("1:01"), QStringLiteral("62."),
         QStringLiteral("0:01:01")},
        {"not a number", std::nan(""), QStringLiteral("0:00"), QStringLiteral("1."),
         QStringLiteral("0:00:00")},
        {"infinite", std::numeric_limits<double>::infinity(), QStringLiteral("0:00"), QStringLiteral("1."),
         QStringLiteral("0:00:00")},
    };
    const BRPlaybackDurationValueTransformer duration;
    const BRPlaybackChapterIndexValueTransformer chapterIndex;
    const BRTimecodeValueTransformer timecode;
    for (const TransformerCase& c : cases) {
        EXPECT_EQ(duration.transformedValue(c.input).toString(), c.duration) << c.name;
        EXPECT_EQ(chapterIndex.transformedValue(c.input).toString(), c.chapterIndex) << c.name;
        EXPECT_EQ(timecode.transformedValue(c.input).toString(), c.timecode) << c.name;
    }
    EXPECT_FALSE(duration.allowsReverseTransformation());
    EXPECT_FALSE(chapterIndex.allowsReverseTransformation());
    EXPECT_FALSE(timecode.allowsReverseTransformation());
}

TEST(PlaybackValueTransformersTest, TheRegisteredTimecodeTransformerIsUsedByName) {
    EXPECT_NE(BRTimecodeValueTransformer::registeredOrDefault(), nullptr); // works before registration
    auto registered = std::make_shared<BRTimecodeValueTransformer>();
    // The lookup has to return this very object, so the check below compares pointers instead of
    // transformed text.
    ValueTransformer::setValueTransformer(registered, BRTimecodeValueTransformer::kName);
    EXPECT_EQ(BRTimecodeValueTransformer::registeredOrDefault(), registered.get());
    // Clears the entry, so the transformer made here does not stay registered for tests that run
    // later in the process.
    ValueTransformer::setValueTransformer(nullptr, BRTimecodeValueTransformer::kName);
}

TEST(PlaybackValueTransformersTest, ImageCellShowsTheMiddleSquare) {
    // The crop is as wide and high as the shorter side and centred along the longer one, with the
    // offset floored: 301 high by 100 wide leaves 201 spare, half is 100.5, so y is 100.
    const struct {
        QSizeF image;
        QRectF source;
    } cases[] = {
        {QSizeF(300, 100), QRectF(100, 0, 100, 100)}, // landscape
        {QSizeF(100, 301), QRectF(0, 100, 100, 100)}, // portrait, floored
        {QSizeF(64, 64), QRectF(0, 0, 64, 64)},       // square: whole
    };
    for (const auto& c : cases)
        EXPECT_EQ(BRPlayerImageCell::sourceRect(c.image), c.source)
            << c.image.width() << "x" << c.image.height();
}

} // namespace
