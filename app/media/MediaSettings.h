#pragma once

#include <QString>

// The download manager's settings: the keys they are stored under, read by the manager and
// written by the storage preferences.
namespace MediaSettings {

// How many megabytes the downloads may take before the oldest go (0: no limit).
inline const QString kAutoCacheStorageLimit = QStringLiteral("AutoCacheStorageLimit");
// Downloads also run over a mobile connection.
inline const QString kEnableCachingOver3G = QStringLiteral("EnableCachingOver3G");

} // namespace MediaSettings
