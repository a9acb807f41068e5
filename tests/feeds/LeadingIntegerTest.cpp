#include "BRParserString.h"
#include "XPFFParserDelegate.h"

#include <gtest/gtest.h>

// One rule for the numbers in feed texts: the date parser's components, durations, sizes and the
// podmarks files' times all read through it.
TEST(LeadingInteger, ReadsTheLeadingNumberAndCapsItAtTheLimit) {
    constexpr qint64 limit = kLeadingIntegerLimit;
    const struct {
        const char* text;
        qint64 limit;
        qint64 value;
        bool capped;
        int digits;
    } cases[] = {
        {"42", limit, 42, false, 2},
        {"  -7x", limit, -7, false, 1},
        {"+3:10", limit, 3, false, 1},
        {"", limit, 0, false, 0},
        {"abc", limit, 0, false, 0},
        {"\xef\xbc\x91\xef\xbc\x92", limit, 0, false, 0}, // full-width digits are no digits
        {"99999999999999999999", limit, limit, true, 20},
        {"-99999999999999999999", limit, -limit, true, 20},
        {"1000000000", 1'000'000'000, 1'000'000'000, false, 10},
        {"10000000000", 1'000'000'000, 1'000'000'000, true, 11},
    };
    for (const auto& c : cases) {
        bool capped = false;
        int digits = -1;
        EXPECT_EQ(leadingInteger(QString::fromUtf8(c.text), c.limit, &capped, &digits), c.value) << c.text;
        EXPECT_EQ(capped, c.capped) << c.text;
        EXPECT_EQ(digits, c.digits) << c.text;
    }
    // The podmarks reader once stopped reading near the type's end and took a prefix instead.
    EXPECT_DOUBLE_EQ(XPFFParserDelegate::secondsFromTime(QStringLiteral("99999999999999999999")),
                     double(limit));
}
