#include "BRDirectoryDisplayNames.h"

#include <QRegularExpression>

#include <unicode/uloc.h>

namespace {

using DisplayFunction = int32_t (*)(const char*, const char*, UChar*, int32_t, UErrorCode*);

// ICU's name of the locale's part, or nothing when it has none (it then answers with the code).
QString displayName(DisplayFunction function, const QByteArray& locale, const QString& code,
                    const QString& displayLocale) {
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = function(locale.constData(), displayLocale.toLatin1().constData(), buffer,
                                    int32_t(std::size(buffer)), &status);
    if (U_FAILURE(status) || length <= 0 || length > int32_t(std::size(buffer)))
        return {};
    const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
    return name.compare(code, Qt::CaseInsensitive) == 0 ? QString() : name;
}

} // namespace

QString BRDirectoryDisplayNames::languageName(const QString& code, const QString& localeIdentifier) {
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z]{2,3})(?:[-_].*)?$"));
    const QRegularExpressionMatch match = pattern.match(code.trimmed());
    if (!match.hasMatch())
        return code;
    const QString language = match.captured(1).toLower();
    const QString name =
        displayName(uloc_getDisplayLanguage, language.toLatin1(), language, localeIdentifier);
    return name.isEmpty() ? code : name;
}

QString BRDirectoryDisplayNames::countryName(const QString& code, const QString& localeIdentifier) {
    static const QRegularExpression pattern(QStringLiteral("^(?:[A-Za-z]{2}|[0-9]{3})$"));
    const QString country = code.trimmed().toUpper();
    if (!pattern.match(country).hasMatch())
        return code;
    const QString name = displayName(uloc_getDisplayCountry, QByteArray("und_") + country.toLatin1(), country,
                                     localeIdentifier);
    return name.isEmpty() ? code : name;
}
