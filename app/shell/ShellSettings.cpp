#include "ShellSettings.h"

#include "UserDefaults.h"

namespace ShellSettings {

namespace {

bool shellSettingsBool(const QString& key) {
    return UserDefaults::standardUserDefaults().boolForKey(key);
}

void setShellSettingsBool(const QString& key, bool on) {
    UserDefaults::standardUserDefaults().setBool(key, on);
}

} // namespace

bool displayGettingStartedDialog() {
    return shellSettingsBool(kDisplayGettingStartedDialog);
}

void setDisplayGettingStartedDialog(bool display) {
    setShellSettingsBool(kDisplayGettingStartedDialog, display);
}

bool directoryPlayerVisible() {
    return shellSettingsBool(kDirectoryPlayerVisible);
}

void setDirectoryPlayerVisible(bool visible) {
    setShellSettingsBool(kDirectoryPlayerVisible, visible);
}

bool windowInFullScreenMode() {
    return shellSettingsBool(kWindowInFullScreenMode);
}

void setWindowInFullScreenMode(bool fullScreen) {
    setShellSettingsBool(kWindowInFullScreenMode, fullScreen);
}

bool playerAlwaysInFront() {
    return shellSettingsBool(kPlayerAlwaysInFront);
}

void setPlayerAlwaysInFront(bool inFront) {
    setShellSettingsBool(kPlayerAlwaysInFront, inFront);
}

bool automaticallySendDiagnostics() {
    return shellSettingsBool(kAutomaticallySendDiagnostics);
}

bool automaticUpdateChecks() {
    return shellSettingsBool(kEnableAutomaticUpdateChecks);
}

QUrl updateFeedURL() {
    return QUrl(UserDefaults::standardUserDefaults().stringForKey(kUpdateFeedURL));
}

} // namespace ShellSettings
