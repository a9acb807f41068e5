/*
 * Passes a changed speed setting to the playback manager, or to a replacement handler while one is
 * set, in which case the manager isn't called.
 */
#include "BRSpeedSetting.h"

#include "PlaybackManager.h"

namespace {
std::function<void()>& testHandler() {
    static std::function<void()> handler;
    return handler;
}
} // namespace

namespace BRSpeedSetting {
void settingsChanged() {
    if (testHandler())
        testHandler()();
    else
        PlaybackManager::playbackManager()->updateForSpeedControlSettingsChanged();
}

void setHandlerForTesting(std::function<void()> handler) {
    testHandler() = std::move(handler);
}
} // namespace BRSpeedSetting
