/*
 * Reads the sync settings from the user defaults on every call, keeping no copy here.
 */
#include "SyncSettings.h"

#include "UserDefaults.h"

namespace SyncSettings {

QString syncServiceURL() {
    const QString stored = UserDefaults::standardUserDefaults().stringForKey(kSyncServiceURL);
    // A null string counts as empty too, so either one selects the built-in address.
    return stored.isEmpty() ? QStringLiteral("https://sync.brimlet.invalid") : stored;
}

bool syncingOverCellular() {
    return UserDefaults::standardUserDefaults().boolForKey(kEnableSyncingOver3G);
}

bool cachingImagesOverCellular() {
    return UserDefaults::standardUserDefaults().boolForKey(kEnableCachingImagesOver3G);
}

} // namespace SyncSettings
