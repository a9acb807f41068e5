/*
 * Reads and writes the global playback choices directly in the standard user defaults, with no
 * copy kept here, so a change made elsewhere shows at the next call. The volume is brought into
 * range when it is read, not when it is written.
 */
#include "PlaybackSettings.h"

#include "UserDefaults.h"

#include <QtGlobal>

#include <cmath>

namespace PlaybackSettings {

float volume() {
    const QVariant stored = UserDefaults::standardUserDefaults().objectForKey(kPlaybackVolume);
    if (!stored.isValid())
        return 1.0f; // nothing chosen yet: full volume, never silence
    const double value = stored.toDouble();
    // A stored 1.4 is read as 1.0 and a negative number as 0; NaN or infinity gives full volume.
    return std::isfinite(value) ? float(qBound(0.0, value, 1.0)) : 1.0f;
}

void setVolume(float volume) {
    UserDefaults::standardUserDefaults().setDouble(kPlaybackVolume, double(volume));
}

bool continuousPlaybackOfUpNext() {
    return UserDefaults::standardUserDefaults().boolForKey(kEnableContinuousPlaybackOfUpNext);
}

bool replayAfterPause() {
    return UserDefaults::standardUserDefaults().boolForKey(kReplayAfterPause);
}

bool mediaKeysEnabled() {
    return UserDefaults::standardUserDefaults().boolForKey(kEnableAppleMediaKeys);
}

bool preventSystemSleep() {
    return UserDefaults::standardUserDefaults().boolForKey(kDisableAutoLock);
}

bool streamingOverCellular() {
    return UserDefaults::standardUserDefaults().boolForKey(kEnableStreamingOver3G);
}

} // namespace PlaybackSettings
