#pragma once

#include "Url.h"

#include <QString>
#include <QVariantMap>

// Marks the file as one that backups leave out (the freedesktop "user.xdg.robots.backup"
// attribute); an empty path does nothing; a failure is logged.
void AddSkipBackupAttributeToFile(const QString& path);

// The URL's query as a dictionary: keys in lower case, values with "+" as a space and escapes
// decoded; parts without "=" are skipped.
QVariantMap DictionaryFromURLQuery(const Url& url);

// The text percent-escaped as UTF-8, the reserved characters "!$&'()*+,-./:;=?@_~" included.
QString EscapeStringForURL(const QString& text);

// The extension of a downloaded episode's file, from its enclosure URL and MIME type: the URL's
// own extension when it is 1 to 10 letters and digits, replaced through the MIME table unless it
// is one of mp3, m4a, mp4, m4v and mov; empty when neither gives one.
QString cachedFileExtension(const Url& enclosureURL, const QString& mimeType);
// objectHash "." extension.
QString cachedFileName(const QString& objectHash, const Url& enclosureURL, const QString& mimeType);
