#pragma once

#include "Url.h"

#include <QString>
#include <QStringList>

// Where the directory finds its servers and the limits of what it reads from them. Every address
// is a setting (the "Defaults" resource registers the shipped values), so tests point them at
// loopback servers.
namespace DirectorySettings {

// The largest answer of the directory server or the store search that is read; larger ones are
// dropped as failures.
constexpr quint64 kAnswerSizeLimit = 8ull * 1024 * 1024;

// The keys of the settings below (the stored names).
inline const QString kDirectoryAPIBaseURLKey = QStringLiteral("DirectoryAPIBaseURL");
inline const QString kSecondaryAPIBaseURLKey = QStringLiteral("DirectorySecondaryAPIBaseURL");
inline const QString kStoreWebHostKey = QStringLiteral("DirectoryStoreWebHost");
inline const QString kStoreSearchURLKey = QStringLiteral("DirectoryStoreSearchURL");
inline const QString kAffiliateClickURLKey = QStringLiteral("DirectoryAffiliateClickURL");
inline const QString kAffiliateRedirectURLKey = QStringLiteral("DirectoryAffiliateRedirectURL");
inline const QString kAffiliateID1Key = QStringLiteral("DirectoryAffiliateID1");
inline const QString kAffiliateID2Key = QStringLiteral("DirectoryAffiliateID2");

// Base URL (scheme and host) of the "api/v1" commands, and of every other command.
QString directoryAPIBaseURL();
QString secondaryAPIBaseURL();
// Host of the podcast store's web pages (compared in lower case).
QString storeWebHost();
// The store search endpoint (ending in "/search").
QString storeSearchURL();
// The two affiliate networks' endpoints and the maker's ids at them.
QString affiliateClickURL();
QString affiliateRedirectURL();
QString affiliateID1();
QString affiliateID2();

// What the sheet remembers: the selected source's identifier and the content language's code
// (empty when unset); the languages the user prefers, most preferred first (the system's list
// when unset).
inline const QString kSelectedSourceKey = QStringLiteral("DirectorySelectedSource");
inline const QString kPreferredLanguageKey = QStringLiteral("DirectoryPreferredLanguage");
inline const QString kPreferredLanguagesKey = QStringLiteral("AppleLanguages");
QString selectedSource();
void setSelectedSource(const QString& identifier);
QString preferredLanguage();
void setPreferredLanguage(const QString& code);
QStringList preferredLanguages();

// What the search page remembers: its scope ("titleTerm" when unset) and its search term.
inline const QString kSearchScopeKey = QStringLiteral("DirectorySearchScope");
inline const QString kSearchTermKey = QStringLiteral("DirectorySearchTerm");
QString searchScope();
void setSearchScope(const QString& scope);
QString searchTerm();
void setSearchTerm(const QString& term);

// Whether the URL is one the directory may fetch from an answer: http or https only.
bool isFetchable(const Url& url);

} // namespace DirectorySettings
