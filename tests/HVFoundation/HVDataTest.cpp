/*
 * Checks Base64 in both directions: the encoder's padding, alphabet and line breaks, and a decoder
 * that skips foreign characters and drops incomplete groups. Tables drive both, and the row name
 * is printed on failure. The last check sends all byte values through the pair, so the decoder
 * must skip the line feeds the encoder wrote.
 */
#include "HVData.h"

#include <gtest/gtest.h>

namespace {

// Takes int so that values such as 0xFB can stand in braces without narrowing to char.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

} // namespace

TEST(HVData, Base64EncodingAndLines) {
    const QByteArray twelve = bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    const struct {
        const char* name;
        QByteArray data;
        qint64 lineLength;
        const char* expected;
    } cases[] = {
        {"empty", QByteArray(), 0, ""},
        {"one byte pads twice", QByteArray("M"), 0, "TQ=="},
        {"two bytes pad once", QByteArray("Ma"), 0, "TWE="},
        {"three bytes no pad", QByteArray("Man"), 0, "TWFu"},
        {"high bytes use + and /", bytes({0xFB, 0xFF, 0xBF}), 0, "+/+/"},
        {"line length 8: two full lines", twelve, 8, "AAECAwQF\nBgcICQoL\n"},
        {"line length 6 rounds up to 8", twelve, 6, "AAECAwQF\nBgcICQoL\n"},
        {"last line not full: no final feed", twelve, 12, "AAECAwQFBgcI\nCQoL"},
        {"line length 0: one line", twelve, 0, "AAECAwQFBgcICQoL"},
        {"negative line length: one line", twelve, -4, "AAECAwQFBgcICQoL"},
    };
    // Twelve bytes give 16 characters. A limit of 6 becomes 8, so 6 bytes fill a line; a limit of
    // 12 leaves four characters in an unfinished line, which gets no feed.
    for (const auto& c : cases)
        EXPECT_EQ(stringFromBase64EncodedDataWithLineLength(c.data, c.lineLength), QLatin1String(c.expected))
            << c.name;

    // 76 and 75 both give lines of 76 characters (57 bytes each).
    const QByteArray long_(120, 'x');
    for (qint64 length : {76, 75}) {
        const QString text = stringFromBase64EncodedDataWithLineLength(long_, length);
        EXPECT_EQ(text.indexOf(QLatin1Char('\n')), 76) << length;
    }
    EXPECT_EQ(stringFromBase64EncodedData(twelve), QStringLiteral("AAECAwQFBgcICQoL"));
}

TEST(HVData, Base64DecodingIsLenient) {
    const struct {
        const char* name;
        QString text;
        QByteArray expected;
    } cases[] = {
        {"plain", QStringLiteral("TWFu"), QByteArray("Man")},
        {"blanks and line feeds skipped", QStringLiteral(" TW\nFu\r\n TQ= ="), QByteArray("ManM")},
        {"other characters skipped", QStringLiteral("T*W-F.u"), QByteArray("Man")},
        {"everything after the first = ignored", QStringLiteral("TWE=TWFu"), QByteArray("Ma")},
        {"one pad: one byte", QStringLiteral("TQ=="), QByteArray("M")},
        {"three letters without pad dropped", QStringLiteral("TWE"), QByteArray("")},
        {"seven letters without pad: first group only", QStringLiteral("TWFuTWE"), QByteArray("Man")},
        {"lone value before = dropped", QStringLiteral("TWFuT="), QByteArray("Man")},
        {"= first", QStringLiteral("=TWFu"), QByteArray("")},
        {"non-ASCII gives empty data", QStringLiteral("TWFu\u00e9"), QByteArray("")},
    };
    // Four letters make a group, and = closes a shorter one: TWE= yields two bytes, TWE alone
    // none. A single letter holds six bits, less than a byte, so TWFuT= ends after Man.
    for (const auto& c : cases) {
        const std::optional<QByteArray> decoded = dataWithBase64EncodedString(c.text);
        ASSERT_TRUE(decoded.has_value()) << c.name;
        EXPECT_EQ(*decoded, c.expected) << c.name;
    }
    // A null string gives no value, unlike text that decodes to nothing, which gives an empty
    // array.
    EXPECT_FALSE(dataWithBase64EncodedString(QString()).has_value());

    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // 256 bytes become 344 characters, hence four full lines of 76 and one of 40.
    EXPECT_EQ(dataWithBase64EncodedString(stringFromBase64EncodedDataWithLineLength(all, 76)), all);
}
