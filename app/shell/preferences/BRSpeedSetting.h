#pragma once

#include <functional>

// A changed speed setting ("DefaultPlaybackSpeed", global or a subscription's) reaches the
// playing episode at once: the playback engine re-reads the episode's setting and, while playing,
// takes the new rate.
namespace BRSpeedSetting {
void settingsChanged();
// Tests stand in for the engine (none: the shared engine again).
void setHandlerForTesting(std::function<void()> handler);
} // namespace BRSpeedSetting
