/*
 * Reads and writes the directory's settings straight through the standard user defaults, with no
 * cache, so a changed value shows at the next call. Server addresses and affiliate ids go through
 * one helper that supplies a built-in fallback. The remembered choices are plain reads and writes,
 * of which only the search scope and the language list have a default.
 */
#include "DirectorySettings.h"

#include "UserDefaults.h"

#include <QLocale>

namespace {

// An empty stored string counts as unset, so clearing a setting brings the fallback back rather
// than giving an empty address. The fallback is read as Latin-1.
QString setting(const QString& key, const char* fallback) {
    const QString value = UserDefaults::standardUserDefaults().stringForKey(key);
    return value.isEmpty() ? QLatin1String(fallback) : value;
}

} // namespace

namespace DirectorySettings {

QString directoryAPIBaseURL() {
    return setting(kDirectoryAPIBaseURLKey, "http://directory.brimlet.invalid");
}
QString secondaryAPIBaseURL() {
    return setting(kSecondaryAPIBaseURLKey, "https://api.brimlet.invalid");
}
QString storeWebHost() {
    // Lowered after the fallback is chosen, so a stored "iTunes.Apple.com" becomes
    // "itunes.apple.com". Whatever is compared with it must be in lower case too.
    return setting(kStoreWebHostKey, "itunes.apple.com").toLower();
}
QString storeSearchURL() {
    return setting(kStoreSearchURLKey, "http://itunes.apple.com/search");
}
QString affiliateClickURL() {
    return setting(kAffiliateClickURLKey, "http://affiliate-one.brimlet.invalid/click");
}
QString affiliateRedirectURL() {
    return setting(kAffiliateRedirectURLKey, "http://affiliate-two.brimlet.invalid/fs-bin/stat");
}
QString affiliateID1() {
    return setting(kAffiliateID1Key, "5082736");
}
QString affiliateID2() {
    return setting(kAffiliateID2Key, "Qm3TzR8/wYd");
}

QString selectedSource() {
    // No fallback here: callers get an empty string until a source has been chosen.
    return UserDefaults::standardUserDefaults().stringForKey(kSelectedSourceKey);
}
void setSelectedSource(const QString& identifier) {
    UserDefaults::standardUserDefaults().setString(kSelectedSourceKey, identifier);
}
QString preferredLanguage() {
    return UserDefaults::standardUserDefaults().stringForKey(kPreferredLanguageKey);
}
void setPreferredLanguage(const QString& code) {
    UserDefaults::standardUserDefaults().setString(kPreferredLanguageKey, code);
}
QStringList preferredLanguages() {
    const QStringList preferred =
        UserDefaults::standardUserDefaults().stringArrayForKey(kPreferredLanguagesKey);
    // An empty stored list counts as unset too.
    return preferred.isEmpty() ? QLocale::system().uiLanguages() : preferred;
}

QString searchScope() {
    const QString scope = UserDefaults::standardUserDefaults().stringForKey(kSearchScopeKey);
    // Storing an empty scope therefore has the effect of resetting it.
    return scope.isEmpty() ? QStringLiteral("titleTerm") : scope;
}
void setSearchScope(const QString& scope) {
    UserDefaults::standardUserDefaults().setString(kSearchScopeKey, scope);
}
QString searchTerm() {
    return UserDefaults::standardUserDefaults().stringForKey(kSearchTermKey);
}
void setSearchTerm(const QString& term) {
    UserDefaults::standardUserDefaults().setString(kSearchTermKey, term);
}

bool isFetchable(const Url& url) {
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace DirectorySettings
