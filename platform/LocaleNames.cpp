/*
 * Turns language codes, country codes and moments into text for a given locale through ICU's C
 * functions. Both name lookups take the same path: a pattern reduces the code to plain ASCII,
 * localeID prepares the target locale, ICU fills a fixed buffer on the stack, and knownName
 * decides whether the result counts as a name. A rejected code, an ICU failure and a code without
 * a name all give an empty string, so callers need only one test.
 */
#include "LocaleNames.h"

#include <QLocale>
#include <QRegularExpression>

#include <unicode/udat.h>
#include <unicode/uloc.h>

namespace {

// Counted in UTF-16 units. A result of 256 or more leaves no room for the terminator, so the
// callers treat it as a failure.
constexpr int kCapacity = 256;

// Codes are checked before ICU sees them: letters only for languages, letters or three digits
// for countries.
QByteArray languagePart(const QString& code) {
    // Captures just the language: "de-AT" gives "de" and "en_us" gives "en", while "d" or the 11
    // letters of "deutschland" do not match.
    static const QRegularExpression language(QStringLiteral("^([A-Za-z]{2,8})(?:[-_].*)?$"));
    const QRegularExpressionMatch match = language.match(code.trimmed());
    return match.hasMatch() ? match.captured(1).toLower().toLatin1() : QByteArray();
}

QByteArray countryPart(const QString& code) {
    static const QRegularExpression country(QStringLiteral("^(?:[A-Za-z]{2}|[0-9]{3})$"));
    const QString trimmed = code.trimmed();
    return country.match(trimmed).hasMatch() ? trimmed.toUpper().toLatin1() : QByteArray();
}

// A locale identifier as ICU spells it; one that is no identifier at all names English.
QByteArray localeID(const QString& identifier) {
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!form.match(identifier).hasMatch())
        return QByteArrayLiteral("en_US");
    QByteArray id = identifier.toLatin1();
    // "de-AT" becomes "de_AT".
    id.replace('-', '_');
    return id;
}

// ICU answers a code it has no name for with the code itself ("und" and "ZZ" are the codes of
// the unknown language and region).
QString knownName(const UChar* name, int32_t length, UErrorCode status, const QByteArray& code) {
    // The comparisons can be exact because languagePart returns lower case and countryPart upper
    // case.
    if (U_FAILURE(status) || length <= 0 || length >= kCapacity || code == "und" || code == "ZZ")
        return {};
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(name), length);
    return text.compare(QLatin1String(code), Qt::CaseInsensitive) == 0 ? QString() : text;
}

} // namespace

QString LocaleNames::displayLanguageName(const QString& languageCode, const QString& localeIdentifier) {
    const QByteArray code = languagePart(languageCode);
    if (code.isEmpty())
        return {};
    UChar name[kCapacity];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayLanguage(code.constData(), localeID(localeIdentifier).constData(),
                                                   name, kCapacity, &status);
    return knownName(name, length, status, code);
}

QString LocaleNames::displayCountryName(const QString& countryCode, const QString& localeIdentifier) {
    const QByteArray code = countryPart(countryCode);
    if (code.isEmpty())
        return {};
    // ICU reads the country out of a full locale identifier; a bare "DE" would be parsed as the
    // language "de", so the unknown language is put in front.
    const QByteArray locale = "und_" + code;
    UChar name[kCapacity];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayCountry(locale.constData(), localeID(localeIdentifier).constData(),
                                                  name, kCapacity, &status);
    return knownName(name, length, status, code);
}

QString LocaleNames::longDateShortTime(const QDateTime& moment, const QString& localeIdentifier) {
    if (!moment.isValid())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // ICU takes the time style before the date style. The null zone with length -1 selects the
    // default time zone, and no pattern is passed.
    UDateFormat* format = udat_open(UDAT_SHORT, UDAT_LONG, localeID(localeIdentifier).constData(), nullptr,
                                    -1, nullptr, -1, &status);
    if (U_FAILURE(status) || !format) {
        if (format)
            udat_close(format);
        // Without an ICU formatter Qt writes the date. QLocale prints a moment in the zone it
        // carries, hence the conversion to local time.
        return QLocale(localeIdentifier).toString(moment.toLocalTime(), QLocale::LongFormat);
    }
    UChar text[kCapacity];
    const int32_t length =
        udat_format(format, UDate(moment.toMSecsSinceEpoch()), text, kCapacity, nullptr, &status);
    // Closed before the result is checked, so that the early return below does not leak the
    // formatter.
    udat_close(format);
    if (U_FAILURE(status) || length <= 0 || length >= kCapacity)
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

QString LocaleNames::currentLocaleIdentifier() {
    return QLocale::system().name();
}
