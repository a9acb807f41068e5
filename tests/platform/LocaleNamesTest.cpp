/*
 * Checks that language and country codes are turned into names in a chosen locale, and that a
 * moment is written with that locale's long date and short time. A code or moment that cannot be
 * named gives an empty string.
 */
#include "LocaleNames.h"

#include <gtest/gtest.h>

TEST(LocaleNames, LanguagesAndCountriesAreNamedInTheGivenLocale) {
    struct Case {
        const char* code;
        const char* locale;
        const char* language;
        const char* country;
    };
    const Case cases[] = {
        {"de", "en_US", "German", "Germany"},
        {"de-AT", "en_US", "German", ""}, // a language tag is no country code
        {"DE", "de_DE", "Deutsch", "Deutschland"},
        {"at", "de-AT", "", "Österreich"}, // "at" names no language ICU knows
        {"fr_ca", "en", "French", ""},
        {"zz", "en_US", "", ""},
        {"QQ", "en_US", "", ""},
        {"und", "en_US", "", ""},
        {"<script>", "en_US", "", ""},
        {"", "en_US", "", ""},
        {"en", "xx-not a locale", "English", ""},
    };
    // Each code is asked for as a language and as a country, independently: "de" is both, "at"
    // only a country. Letter case does not matter, and "fr_ca" is read as a language tag like
    // "de-AT".
    for (const Case& c : cases) {
        const QString code = QString::fromUtf8(c.code);
        const QString locale = QString::fromUtf8(c.locale);
        EXPECT_EQ(LocaleNames::displayLanguageName(code, locale), QString::fromUtf8(c.language)) << c.code;
        EXPECT_EQ(LocaleNames::displayCountryName(code, locale), QString::fromUtf8(c.country)) << c.code;
    }
}

TEST(LocaleNames, DatesUseTheLocalesLongDateAndShortTime) {
    // Local time, so that 9:32 is shown whatever time zone the test runs in.
    const QDateTime moment(QDate(2026, 12, 17), QTime(9, 32), Qt::LocalTime);
    const QString english = LocaleNames::longDateShortTime(moment, QStringLiteral("en_US"));
    EXPECT_TRUE(english.startsWith(QLatin1String("December 17, 2026"))) << english.toStdString();
    // Looks for the digits alone, because the joining words and the spacing around the time depend
    // on the locale data.
    EXPECT_TRUE(english.contains(QLatin1String("9:32"))) << english.toStdString();
    EXPECT_TRUE(LocaleNames::longDateShortTime(moment, QStringLiteral("de_DE"))
                    .startsWith(QLatin1String("17. Dezember 2026")));
    EXPECT_TRUE(LocaleNames::longDateShortTime(QDateTime(), QStringLiteral("en_US")).isEmpty());
}
