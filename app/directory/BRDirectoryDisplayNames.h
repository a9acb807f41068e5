#pragma once

#include <QString>

// Names of languages and countries as a feed gives them (codes such as "de-at" and "AT"), in the
// language of a locale. A code the locale has no name for, or that is not a code, comes back as
// given.
namespace BRDirectoryDisplayNames {

// The language part of a language code ("en" of "en-US" or "en_us").
QString languageName(const QString& code, const QString& localeIdentifier);
QString countryName(const QString& code, const QString& localeIdentifier);

} // namespace BRDirectoryDisplayNames
