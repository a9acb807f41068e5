#pragma once

#include <QString>
#include <QUrl>

// The shell's settings in the user defaults: the keys they are stored under and typed reading
// with their defaults (the stored value, else the application's registered default, else off or
// empty).
namespace ShellSettings {

// When the profile was first used; written once.
inline const QString kFirstLaunchDate = QStringLiteral("FirstLaunchDate");
// The first-run window comes up at start-up.
inline const QString kDisplayGettingStartedDialog = QStringLiteral("DisplayGettingStartedDialog");
// The separate player window was open at the end of the last run.
inline const QString kDirectoryPlayerVisible = QStringLiteral("DirectoryPlayerVisible");
// The main window was in full screen at the end of the last run.
inline const QString kWindowInFullScreenMode = QStringLiteral("WindowInFullScreenMode");
inline const QString kPlayerAlwaysInFront = QStringLiteral("PlayerAlwaysInFront");
inline const QString kAutomaticallySendDiagnostics = QStringLiteral("AutomaticallySendDiagnostics");
inline const QString kEnableAutomaticUpdateChecks = QStringLiteral("EnableAutomaticUpdateChecks");
// The update feed's address.
inline const QString kUpdateFeedURL = QStringLiteral("UpdateFeedURL");

bool displayGettingStartedDialog();
void setDisplayGettingStartedDialog(bool display);
bool directoryPlayerVisible();
void setDirectoryPlayerVisible(bool visible);
bool windowInFullScreenMode();
void setWindowInFullScreenMode(bool fullScreen);
bool playerAlwaysInFront();
void setPlayerAlwaysInFront(bool inFront);
bool automaticallySendDiagnostics();
bool automaticUpdateChecks();
QUrl updateFeedURL();

} // namespace ShellSettings
