#pragma once

#include "Url.h"

#include <QString>

// Where the directory finds its servers and the limits of what it reads from them. Every address
// is a setting (the "Defaults" resource registers the shipped values), so tests point them at
// loopback servers.
namespace DirectorySettings {

// The largest answer of the directory server or the store search that is read; larger ones are
// dropped as failures.
constexpr quint64 kAnswerSizeLimit = 8ull * 1024 * 1024;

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

// Whether the URL is one the directory may fetch from an answer: http or https only.
bool isFetchable(const Url& url);

} // namespace DirectorySettings
