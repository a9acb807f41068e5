#pragma once

#include <QString>

// The application object's settings in the user defaults: the keys they are stored under and typed
// reading with their defaults.
namespace ServicesSettings {

// The interface sounds play (while playback is paused).
inline const QString kUISoundEnabled = QStringLiteral("UISoundEnabled");

bool interfaceSoundsEnabled();

} // namespace ServicesSettings
