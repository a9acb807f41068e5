#pragma once

#include <QString>

// Keeping the display or the computer awake while something needs it (video playing, a setting
// that forbids sleep). An assertion is held from create to release.
class PowerAssertions {
public:
    enum class Type {
        PreventUserIdleDisplaySleep, // the screen neither blanks nor locks while idle
        PreventUserIdleSystemSleep,  // the computer does not fall asleep while idle
    };

    virtual ~PowerAssertions() = default;

    // Takes an assertion named for the user (the reason shown by the system). Answers its
    // identifier, or 0 when it could not be taken.
    virtual quint32 create(Type type, const QString& name) = 0;
    // Gives an assertion back; false when the identifier is not held.
    virtual bool release(quint32 identifier) = 0;
};
