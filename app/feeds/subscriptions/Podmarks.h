#pragma once

#include "Error.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class CDBookmark;

// Podmarks files ("xpff") of the stored bookmarks: export of all bookmarks or of chosen
// episodes, import into new stored bookmarks.

// The document of the stored bookmarks grouped by episode hash, restricted to the given hashes
// when there are any.
QByteArray XPFFDataForEpisodeHashes(const std::optional<QSet<QString>>& episodeHashes);
// How many bookmarks that document would hold.
qsizetype XPFFBookmarkCountForEpisodeHashes(const std::optional<QSet<QString>>& episodeHashes);
QByteArray XPFFData();

// (the bookmarks inserted, in document order; the reader's error, null on success).
using XPFFImportCompletion = std::function<void(const QList<CDBookmark*>& bookmarks, const Error& error)>;

// Reads the document on a background thread, then inserts one bookmark per mark into the store's
// context and calls the completion on the main thread. A mark equal to a stored bookmark (same
// episode, title and second) or to one earlier in the file is not inserted. A document that breaks
// off keeps the marks read before the break: the completion gets them and the error. false (and
// nothing happens) without a completion.
bool ImportXPFFData(const QByteArray& data, XPFFImportCompletion completion);

// The import of a podmarks file, wherever it was opened: the file is read off the main thread, its
// new bookmarks are inserted and announced to the store, and the store is saved before the
// completion runs, once, on the main thread, with the number of bookmarks added. A file that cannot
// be read adds nothing and is logged; the completion gets the error.
void ImportXPFFFileAtPath(const QString& path,
                          std::function<void(qsizetype added, const Error& error)> completion);
