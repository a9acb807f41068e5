#pragma once

#include <QDateTime>
#include <QString>

// Names and dates as a given locale writes them (ICU's data), for texts shown in a locale that is
// not necessarily the user's own.
namespace LocaleNames {

// The name, in the locale, of the language of a code such as "de", "de-AT" or "en_us"; empty when
// the code names no language ICU knows.
QString displayLanguageName(const QString& languageCode, const QString& localeIdentifier);
// The name, in the locale, of a country code such as "DE" or "at"; empty when it names none.
QString displayCountryName(const QString& countryCode, const QString& localeIdentifier);

// The moment in the local time zone, with the locale's long date and short time style
// ("December 17, 2026 at 9:32 AM" in "en_US"); empty for an invalid moment.
QString longDateShortTime(const QDateTime& moment, const QString& localeIdentifier);

// The identifier of the user's own locale ("de_DE").
QString currentLocaleIdentifier();

} // namespace LocaleNames
