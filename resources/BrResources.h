#pragma once

#include <QString>

// The resource paths of the application's own files.
namespace BrResources {
// ":/Defaults.plist": the registered defaults.
QString defaultsPath();
// ":/sounds/<name>.wav": an interface sound.
QString soundPath(const QString& name);
// ":/images/<name>.png": an image of the interface.
QString imagePath(const QString& name);
} // namespace BrResources
