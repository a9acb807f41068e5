/*
 * Asks the user defaults anew at each call and keeps no copy here.
 */
#include "ServicesSettings.h"

#include "UserDefaults.h"

namespace ServicesSettings {

bool interfaceSoundsEnabled() {
    return UserDefaults::standardUserDefaults().boolForKey(kUISoundEnabled);
}

} // namespace ServicesSettings
