#include "BRDirectoryDisplayNames.h"

#include "LocaleNames.h"

// The page shows a code without a name as the feed gives it.
QString BRDirectoryDisplayNames::languageName(const QString& code, const QString& localeIdentifier) {
    const QString name = LocaleNames::displayLanguageName(code, localeIdentifier);
    return name.isEmpty() ? code : name;
}

QString BRDirectoryDisplayNames::countryName(const QString& code, const QString& localeIdentifier) {
    const QString name = LocaleNames::displayCountryName(code, localeIdentifier);
    return name.isEmpty() ? code : name;
}
