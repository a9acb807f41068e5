#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Copying downloaded episode files out of the library. Names come from episode titles (outside
// text), so they are cleaned into one safe file name; copies go to a temporary file in the
// destination folder that is renamed into place, and never replace an existing file.
class BREpisodeFileExport {
public:
    struct Job {
        QString sourcePath;
        QString destinationPath;
    };

    // The file name for an episode: the title without ":" and "/", control characters and leading
    // dots, the episode's hash when nothing is left, then "." and the extension; at most 255 bytes.
    static QString fileName(const QString& title, const QString& extension, const QString& objectHash);
    // The name, or the name with " 2", " 3" ... before its extension, that is neither among
    // `taken` nor a file in the folder; the answer is added to `taken`.
    static QString uniqueFileName(const QString& folder, const QString& name, QSet<QString>& taken);

    // Copies one file; false when the destination exists or the copy fails (nothing is left behind).
    static bool copyFile(const QString& source, const QString& destination, QString* error = nullptr);

    // Copies the files one after another on a thread of their own. `willCopy` runs on the main
    // thread before each copy (with the destination's file name), `finished` once after the last,
    // with the destination paths that could not be written.
    static void run(const QList<Job>& jobs, QObject* context,
                    std::function<void(const QString& fileName)> willCopy,
                    std::function<void(const QStringList& failed)> finished);
};
