#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// The settings file "Brimlet.conf" in the INI form QSettings reads. QSettings reads it; the text
// is made here, so that the file is replaced through AtomicFile (QSettings's own save renames an
// empty file over the settings when the disk is full). Values are written as QSettings writes
// them, so files of either writer read back the same.
namespace SettingsFile {

// The user's values in the file; empty when there is no file.
QVariantMap read(const QString& path);

// The whole file for `values`, every key in the "General" section.
QByteArray text(const QVariantMap& values);

} // namespace SettingsFile
