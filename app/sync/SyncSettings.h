#pragma once

#include <QString>

// The sync settings in the user defaults: the keys they are stored under and typed reading with
// their defaults.
namespace SyncSettings {

// The sync service's address.
inline const QString kSyncServiceURL = QStringLiteral("SyncServiceURL");
// Sync over a cellular connection too.
inline const QString kEnableSyncingOver3G = QStringLiteral("EnableSyncingOver3G");
// Fetch the cloud's images over a cellular connection too.
inline const QString kEnableCachingImagesOver3G = QStringLiteral("EnableCachingImagesOver3G");

// The stored address, else the service's own.
QString syncServiceURL();
bool syncingOverCellular();
bool cachingImagesOverCellular();

} // namespace SyncSettings
