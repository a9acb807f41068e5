#include "DirectorySettings.h"

#include "UserDefaults.h"

namespace {

QString setting(const char* key, const char* fallback) {
    const QString value = UserDefaults::standardUserDefaults().stringForKey(QLatin1String(key));
    return value.isEmpty() ? QLatin1String(fallback) : value;
}

} // namespace

namespace DirectorySettings {

QString directoryAPIBaseURL() {
    return setting("DirectoryAPIBaseURL", "http://directory.brimlet.invalid");
}
QString secondaryAPIBaseURL() {
    return setting("DirectorySecondaryAPIBaseURL", "https://api.brimlet.invalid");
}
QString storeWebHost() {
    return setting("DirectoryStoreWebHost", "itunes.apple.com").toLower();
}
QString storeSearchURL() {
    return setting("DirectoryStoreSearchURL", "http://itunes.apple.com/search");
}
QString affiliateClickURL() {
    return setting("DirectoryAffiliateClickURL", "http://affiliate-one.brimlet.invalid/click");
}
QString affiliateRedirectURL() {
    return setting("DirectoryAffiliateRedirectURL", "http://affiliate-two.brimlet.invalid/fs-bin/stat");
}
QString affiliateID1() {
    return setting("DirectoryAffiliateID1", "5082736");
}
QString affiliateID2() {
    return setting("DirectoryAffiliateID2", "Qm3TzR8/wYd");
}

bool isFetchable(const Url& url) {
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace DirectorySettings
