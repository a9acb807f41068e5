/*
 * Checks that ArbitraryDateParser turns loosely written date text into the right UTC instant, or
 * into an invalid date when it can't. A table of texts covers the accepted forms, and smaller
 * tests look at the steps beneath: classifying a token and turning zones and times into seconds.
 * The parser has two entries, dateFromString with a shortcut for the common form and
 * dateFromTokens without it, and a large cross product holds them to the same answers. The last
 * tests feed it awkward words and share one instance between threads.
 */
#include "ArbitraryDateParser.h"

#include <QDate>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct DateCase {
    // UTF-8, since some cases hold accented or Japanese month words; the tests decode it with
    // fromUtf8.
    const char* text;
    // Empty also covers dates that can be read but are refused: 1970-01-01 gives none, while
    // 1970-01-02 is the first day accepted here.
    const char* expectedUtc; // "yyyy-MM-dd HH:mm:ss.zzz"; empty for no date; "Y" stands for this year
};

// Replaces every Y, which is harmless because the other expectations hold only digits and
// punctuation. An empty expectation stays empty and so matches an invalid date.
QString expand(const char* expected) {
    QString text = QString::fromUtf8(expected);
    text.replace(QLatin1String("Y"), QString::number(QDate::currentDate().year()));
    return text;
}

// Converts to UTC first, so that dates compare by instant whatever zone they carry. Milliseconds
// are kept so that a fraction such as .5 shows, and an invalid date becomes an empty string.
QString formatted(const QDateTime& date) {
    return date.isValid() ? date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : QString();
}

class DateFormsTest : public ::testing::TestWithParam<DateCase> {};

// Each case gets a fresh parser, so no case can lean on state left by another. The text is added
// to the failure message because a case's index alone says little.
TEST_P(DateFormsTest, ReadsTheInstant) {
    ArbitraryDateParser parser;
    const DateCase& c = GetParam();
    EXPECT_EQ(formatted(parser.dateFromString(QString::fromUtf8(c.text))), expand(c.expectedUtc)) << c.text;
}

// Zones are subtracted: 10:00 NPT (+05:45) is 04:15 UTC, and +1300 falls on the day before.
// Without a zone the time counts as UTC. The weekday is not checked; 5 May 2013 was a Sunday, yet
// "Tue" reads. Numeric dates put the day first, so 05/06/2013 is 5 June, unless the second number
// can't be a month, as in 05/13/2013. Two-digit years up to 31 mean 20xx, later ones 19xx. Days
// out of range carry over: 32.01. is 1 February, 00.03. the last of February. 24:00:00 gives
// midnight of the same day.
INSTANTIATE_TEST_SUITE_P(
    Forms, DateFormsTest,
    ::testing::Values(
        // RFC 822 with numeric and alphabetic zones
        DateCase{"Tue, 05 May 2013 10:00:00 +0200", "2013-05-05 08:00:00.000"},
        DateCase{"Tue, 05 May 2013 10:00:00 GMT", "2013-05-05 10:00:00.000"},
        DateCase{"Tue, 05 May 2013 10:00:00 EST", "2013-05-05 15:00:00.000"},
        DateCase{"Sun, 05 May 2013 10:00:00 -0530", "2013-05-05 15:30:00.000"},
        DateCase{"Sun, 05 May 2013 10:00:00 CEST", "2013-05-05 08:00:00.000"},
        DateCase{"Sun, 05 May 2013 10:00:00 NPT", "2013-05-05 04:15:00.000"},
        DateCase{"Sun, 05 May 2013 10:00:00 Z", "2013-05-05 10:00:00.000"},
        DateCase{"05 May 2013 10:00:00 +1300", "2013-05-04 21:00:00.000"},
        DateCase{"05 May 2013 10:00:00 +05", "2013-05-05 05:00:00.000"},
        DateCase{"05 May 2013 10:00:00 +02:00", "2013-05-05 08:00:00.000"},
        DateCase{"2013-05-05T10:00:00PST", "2013-05-05 18:00:00.000"},
        // a time with its zone written on keeps its time of day
        DateCase{"2013-05-05 10:00:00PST", "2013-05-05 18:00:00.000"},
        DateCase{"2013-05-01 10:00:00Z", "2013-05-01 10:00:00.000"},
        DateCase{"Wed, 01 May 2013 10:00cest", "2013-05-01 08:00:00.000"}, DateCase{"10:00:00PST", ""},
        // ISO 8601
        DateCase{"2013-05-01T10:00:00+02:00", "2013-05-01 08:00:00.000"},
        DateCase{"2013-05-01T10:00:00.000+0200", "2013-05-01 08:00:00.000"},
        DateCase{"2013-05-01T10:00:00Z", "2013-05-01 10:00:00.000"},
        DateCase{"2013-05-01T10:00:00-05:00", "2013-05-01 15:00:00.000"},
        DateCase{"2013-05-01T10:00:00.5Z", "2013-05-01 10:00:00.500"},
        DateCase{"2013-05-01 24:00:00", "2013-05-01 00:00:00.000"},
        // numeric dates
        DateCase{"05/13/2013", "2013-05-13 00:00:00.000"}, DateCase{"13.05.2013", "2013-05-13 00:00:00.000"},
        DateCase{"05/06/2013", "2013-06-05 00:00:00.000"}, DateCase{"12/13/2013", "2013-12-13 00:00:00.000"},
        DateCase{"2013/05/01", "2013-05-01 00:00:00.000"}, DateCase{"01-05-13", "2013-05-01 00:00:00.000"},
        DateCase{"01-05-99", "1999-05-01 00:00:00.000"}, DateCase{"15-06", "Y-06-15 00:00:00.000"},
        DateCase{"13 05 2013", "2013-05-13 00:00:00.000"},
        // a year and a month: its first day
        DateCase{"2013-05", "2013-05-01 00:00:00.000"}, DateCase{"05/2013", "2013-05-01 00:00:00.000"},
        DateCase{"2013-13", ""},
        // month words, ordinals, languages
        DateCase{"1. Mai 2013", "2013-05-01 00:00:00.000"},
        DateCase{"May 1st, 2013", "2013-05-01 00:00:00.000"},
        DateCase{"MAY 1ST 2013", "2013-05-01 00:00:00.000"}, DateCase{"1 May 13", "2013-05-01 00:00:00.000"},
        DateCase{"May 2013", "2013-05-01 00:00:00.000"},
        DateCase{"5 septembre 2013", "2013-09-05 00:00:00.000"},
        DateCase{"5 sept. 2013", "2013-09-05 00:00:00.000"},
        DateCase{"3 déc 2013", "2013-12-03 00:00:00.000"}, DateCase{"3 März 2013", "2013-03-03 00:00:00.000"},
        DateCase{"2013 5月 3", "2013-05-03 00:00:00.000"}, DateCase{"3 ju1 2013", "2013-07-03 00:00:00.000"},
        DateCase{"May 5", "Y-05-05 00:00:00.000"},
        // two-digit years
        DateCase{"May 5 99", "1999-05-05 00:00:00.000"}, DateCase{"May 5 31", "2031-05-05 00:00:00.000"},
        DateCase{"May 5 32", ""}, // 1932: not after 1970
        DateCase{"May 5 70 10:00", "1970-05-05 10:00:00.000"},
        // afternoon
        DateCase{"3:15:00 pm, 6 May 2013", "2013-05-06 15:15:00.000"},
        DateCase{"6 May 2013 3:15 p.m.", "2013-05-06 15:15:00.000"},
        DateCase{"6 May 2013 12:30 pm", "2013-05-06 12:30:00.000"},
        // carried-over components
        DateCase{"32.01.2013", "2013-02-01 00:00:00.000"}, DateCase{"00.03.2013", "2013-02-28 00:00:00.000"},
        // unreadable or not after 1970
        DateCase{"", ""}, DateCase{"10:00", ""}, DateCase{"GMT", ""}, DateCase{"Tuesday", ""},
        DateCase{"1970-01-01", ""}, DateCase{"1970-01-02", "1970-01-02 00:00:00.000"},
        DateCase{"1-2-3-4", ""}, DateCase{"1T 10:00", ""}, DateCase{"May 99999999999999999999 2013", ""},
        DateCase{"May 5 2013 99999999999999999:00", ""}, DateCase{"May 5 2013999999", ""},
        DateCase{"5 5 99999999", ""}, DateCase{"garbage words only here", ""}));

TEST(ArbitraryDateParser, TablesHoldEveryEntry) {
    ArbitraryDateParser parser;
    // Exact counts, so adding or removing a zone or month must change the number here too.
    EXPECT_EQ(parser.zoneTableSize(), 205);
    EXPECT_EQ(parser.monthTableSize(), 74);
}

TEST(ArbitraryDateParser, ClassifiesTokens) {
    ArbitraryDateParser parser;
    // Several tokens fit more than one shape. The full ISO text contains a date, a time and an
    // offset but must be taken whole, and 10:00:00.5 has a dot without being a dot date. Case does
    // not matter for "cest" and "PM", and "p.m" is recognised without its last dot. A weekday is
    // Unknown, which fits with it having no say in the date.
    const struct {
        const char* token;
        ArbitraryDateParser::TokenKind kind;
    } cases[] = {{"cest", ArbitraryDateParser::ZoneAbbreviation},
                 {"+0200", ArbitraryDateParser::ZoneOffset},
                 {"10:00:00.5", ArbitraryDateParser::TimeOfDay},
                 {"2013-05-01", ArbitraryDateParser::DashDate},
                 {"05/01/2013", ArbitraryDateParser::SlashDate},
                 {"01.05.2013", ArbitraryDateParser::DotDate},
                 {"2013-05-01T10:00:00+02:00", ArbitraryDateParser::Iso8601},
                 {"PM", ArbitraryDateParser::PostMeridiem},
                 {"p.m", ArbitraryDateParser::PostMeridiem},
                 {"Février", ArbitraryDateParser::MonthWord},
                 {"22nd", ArbitraryDateParser::OrdinalDay},
                 {"2013", ArbitraryDateParser::Number},
                 {"Tue", ArbitraryDateParser::Unknown}};
    for (const auto& c : cases)
        EXPECT_EQ(parser.typeForToken(QString::fromUtf8(c.token)), c.kind) << c.token;
}

TEST(ArbitraryDateParser, ZoneOffsetsAreHoursAndMinutes) {
    ArbitraryDateParser parser;
    // The digits are hours and minutes, not one number: +0200 is 2 * 3600 = 7200 seconds. The sign
    // covers both parts, so -0530 is -(18000 + 1800) = -19800.
    EXPECT_EQ(parser.timeIntervalForTimezoneValue(u"+0200"), 7200);
    EXPECT_EQ(parser.timeIntervalForTimezoneValue(u"+02:00"), 7200);
    EXPECT_EQ(parser.timeIntervalForTimezoneValue(u"-0530"), -19800);
    EXPECT_EQ(parser.timeIntervalForTimezoneValue(u"+1300"), 46800);
    EXPECT_EQ(parser.timeIntervalForTimezoneValue(u"+1345"), 49500);
    // Two digits alone are hours: 5 * 3600 = 18000.
    EXPECT_EQ(parser.timeIntervalForTimezoneValue(u"+05"), 18000);
    // The fraction is kept, so the result is a double. Seconds may be missing: 10:30 is 36000 +
    // 1800 = 37800.
    EXPECT_DOUBLE_EQ(parser.timeIntervalForTimeValue(u"10:00:00.5"), 36000.5);
    EXPECT_DOUBLE_EQ(parser.timeIntervalForTimeValue(u"10:30"), 37800);
}

// The common RFC 822 form is read without tokens; every variant of it must give what the tokens
// give, near misses included (they take the token reading).
TEST(ArbitraryDateParser, CommonFormReadsAsTheTokensDo) {
    ArbitraryDateParser parser;
    // The null entry means no weekday. "Tue," has no space after it, so the day follows the comma
    // directly, and "Mar" has the same letters as the month in the list below.
    const QStringList weekdays{QString(),
                               QStringLiteral("Mon, "),
                               QStringLiteral("Tue, "),
                               QStringLiteral("Wed, "),
                               QStringLiteral("Thu, "),
                               QStringLiteral("Fri, "),
                               QStringLiteral("Sat, "),
                               QStringLiteral("Sun, "),
                               QStringLiteral("Tue,"),
                               QStringLiteral("Mar, ")};
    // Holds days that some months lack (31, and 29 for February 2013) and days no month has (0 and
    // 32), so both readings must carry over or refuse alike.
    const QStringList days{QStringLiteral("1"),  QStringLiteral("05"), QStringLiteral("29"),
                           QStringLiteral("31"), QStringLiteral("0"),  QStringLiteral("32")};
    // The last two are variants of May, one in capitals and one in another language.
    const QStringList months{QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                             QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                             QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                             QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec"),
                             QStringLiteral("MAY"), QStringLiteral("Mai")};
    // 1969 lies before the earliest accepted date, and 13 has to go through the two-digit rule.
    const QStringList years{QStringLiteral("2013"), QStringLiteral("1969"), QStringLiteral("0999"),
                            QStringLiteral("13")};
    // Besides plain times: one without seconds, hour 24, a one-digit hour and a fraction.
    const QStringList times{QStringLiteral("10:10:00"), QStringLiteral("23:59:59"),
                            QStringLiteral("00:00"),    QStringLiteral("24:00:00"),
                            QStringLiteral("9:05:00"),  QStringLiteral("10:10:00.5")};
    // Mixes numeric offsets, names in upper and lower case, and an offset with 60 minutes. The
    // final null entry means no zone.
    const QStringList zones{QStringLiteral("+0200"), QStringLiteral("-0530"), QStringLiteral("+1300"),
                            QStringLiteral("GMT"),   QStringLiteral("EST"),   QStringLiteral("Z"),
                            QStringLiteral("CEST"),  QStringLiteral("NPT"),   QStringLiteral("UT"),
                            QStringLiteral("UTC"),   QStringLiteral("gmt"),   QStringLiteral("+02:00"),
                            QStringLiteral("+05"),   QStringLiteral("+0260"), QString()};
    int compared = 0;
    for (const QString& weekday : weekdays)
        for (const QString& day : days)
            for (const QString& month : months)
                for (const QString& year : years)
                    for (const QString& time : times)
                        for (const QString& zone : zones) {
                            QString text = weekday + day + u' ' + month + u' ' + year + u' ' + time;
                            // Skipping the null zone also skips the space before it, so the text
                            // ends right after the time.
                            if (!zone.isNull())
                                text += u' ' + zone;
                            // Two refused dates both format as empty and count as equal, so the
                            // readings must agree on what they refuse too. The assert stops at the
                            // first difference, which keeps one mistake from printing thousands of
                            // failures.
                            ASSERT_EQ(formatted(parser.dateFromString(text)),
                                      formatted(parser.dateFromTokens(text)))
                                << qPrintable(text);
                            ++compared;
                        }
    // The lists give 10 * 6 * 14 * 4 * 6 * 15 = 302,400 texts. The floor catches a list that has
    // become empty or much shorter, which would otherwise let the loops pass while comparing
    // little or nothing.
    EXPECT_GT(compared, 100000);
    // Near misses that the lists can't produce: space around the text, an extra word, a double
    // space, and "pm" between time and zone.
    for (const char* text : {" Tue, 05 May 2013 10:00:00 +0200\n", "Tue, 05 May 2013 10:00:00 +0200 extra",
                             "Tue, 05 May 2013 10:00:00  +0200", "Tue, 05 May 2013 10:00:00 pm +0200"}) {
        const QString date = QString::fromUtf8(text);
        EXPECT_EQ(formatted(parser.dateFromString(date)), formatted(parser.dateFromTokens(date))) << text;
    }
}

// Words whose upper case is longer than the word, or that end in zone names over and over, must
// end: a fetched feed's date text is anyone's.
TEST(ArbitraryDateParser, HostileWordsEnd) {
    ArbitraryDateParser parser;
    // In upper case ß becomes SS and the ligatures become FF and FFI, so a position or length
    // taken from one form doesn't fit the other. The long word still ends in EST after each EST is
    // cut off, so cutting zones from its end has to stop at some point.
    for (const char* text : {"\u00df", "\ufb00", "\u00df\u00df\u00dfEST", "\ufb03\u00dfZ",
                             "ESTESTESTESTESTESTESTESTESTESTESTESTESTESTESTESTESTESTESTEST"}) {
        const QString date = QString::fromUtf8(text);
        // Both entries are called, so the token reading is exercised even if the shortcut were to
        // refuse the word early.
        EXPECT_FALSE(parser.dateFromString(date).isValid()) << text;
        EXPECT_FALSE(parser.dateFromTokens(date).isValid()) << text;
    }
    // The date around such a word still reads.
    EXPECT_EQ(formatted(parser.dateFromString(QString::fromUtf8("Tue, 05 May 2013 10:00:00 GMT \u00df"))),
              QLatin1String("2013-05-05 10:00:00.000"));
    // Here the month itself is a non-ASCII word, and the odd word at the end must not be taken for
    // a zone; with no time given, the date reads as midnight UTC.
    EXPECT_EQ(formatted(parser.dateFromString(QString::fromUtf8("Sa, 14 M\u00e4r 2020 Stra\u00dfe"))),
              QLatin1String("2020-03-14 00:00:00.000"));
}

TEST(ArbitraryDateParser, OneInstanceServesManyThreads) {
    // One parser is shared with no lock around it, so parsing must not keep state from one call in
    // the object where another thread could see it.
    ArbitraryDateParser parser;
    // Atomic because all four threads may add to it at once.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Four threads with 500 rounds each make 2000 readings, which have to overlap for the
            // test to mean much.
            for (int i = 0; i < 500; ++i)
                if (formatted(parser.dateFromString(QStringLiteral("Tue, 05 May 2013 10:00:00 +0200"))) !=
                    QLatin1String("2013-05-05 08:00:00.000"))
                    ++wrong;
        });
    // Every thread must be joined before the count is read. The lambdas use the parser and the
    // counter by reference, and destroying a thread that is still joinable ends the program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
