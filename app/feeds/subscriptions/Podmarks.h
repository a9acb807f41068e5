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
QByteArray XPFFData();

// (the bookmarks inserted, in document order; the reader's error, null on success).
using XPFFImportCompletion = std::function<void(const QList<CDBookmark*>& bookmarks, const Error& error)>;

// Reads the document on a background thread, then inserts one bookmark per mark into the store's
// context and calls the completion on the main thread. A document that fails to read inserts
// nothing: the completion gets the error alone. NO (and nothing happens) without a completion.
bool ImportXPFFData(const QByteArray& data, XPFFImportCompletion completion);
