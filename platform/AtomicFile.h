#pragma once

#include "Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

// Every file Brimlet replaces (settings, property lists, exports, cached pictures) goes through
// here, so that it is written whole or not at all. A full disk must never leave an empty or
// shortened file in place of a good one: each write, the sync to disk and the close are checked,
// and only a file that reached the disk whole is renamed over the old one.
class AtomicFile : public QObject {
    Q_OBJECT
public:
    // Writes `data` to a new file in the folder of `path`, syncs it and renames it over `path`.
    // On any failure the new file is removed, what was at `path` stays as it was, `error` says
    // why (the system's reason, "No space left on device") and writeFailed is emitted.
    // Safe from any thread.
    static bool write(const QString& path, const QByteArray& data, Error* error = nullptr);

    // Removes the temporary files that writes into the folder left behind when they were cut short
    // between the write and the rename (a kill): regular files named as write() names them, last
    // changed before `before` (so that a write of this run under way keeps its file). For Brimlet's
    // own folders only. Returns how many were removed.
    static int removeLeftovers(const QString& folder, const QDateTime& before);

    // The sender of writeFailed: the shell tells the user about the first failure of a run.
    static AtomicFile* monitor();

Q_SIGNALS:
    // Emitted on the thread that wrote.
    void writeFailed(const QString& path, const QString& reason);

private:
    AtomicFile() = default;
};
