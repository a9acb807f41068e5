/*
 * Turns episode titles into file names and copies files out of the library. fileName() builds a
 * name, uniqueFileName() moves it clear of existing files and of names already given out, and
 * run() passes its jobs to copyFile() one by one on a worker thread. Names for a batch need one
 * shared set of taken names, since the files they stand for do not exist yet. Progress and the
 * result go back through runOnMain() and are dropped once the context object is gone.
 */
#include "BREpisodeFileExport.h"

#include "MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

namespace {
// Counted in UTF-8 bytes, not characters: 100 characters of three bytes each are already too long.
constexpr int kMaxNameBytes = 255;

// The longest prefix of `text` whose UTF-8 form has at most `bytes` bytes, not splitting a
// character (surrogate pairs included).
QString truncatedToBytes(const QString& text, int bytes) {
    if (text.toUtf8().size() <= bytes)
        return text;
    QString out;
    int used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is measured and taken as one piece; with 3 bytes of room, an emoji of 4
        // bytes is left out whole.
        qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const int size = int(text.mid(i, len).toUtf8().size());
        if (used + size > bytes)
            break;
        out += text.mid(i, len);
        used += size;
        i += len - 1;
    }
    return out;
}

QString cleaned(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[:/]"));
    QString s = text;
    // Separators go before the leading dots are counted: ":.notes" becomes ".notes" and then
    // "notes". Stripping dots first would leave the dot in front.
    s.remove(separators);
    QString out;
    out.reserve(s.size());
    for (const QChar c : std::as_const(s))
        if (c.category() != QChar::Other_Control && c != QChar(0x7f))
            out += c;
    qsizetype dots = 0;
    while (dots < out.size() && out.at(dots) == QLatin1Char('.'))
        ++dots;
    return out.mid(dots);
}
} // namespace

QString BREpisodeFileExport::fileName(const QString& title, const QString& extension,
                                      const QString& objectHash) {
    QString stem = cleaned(title);
    if (stem.trimmed().isEmpty())
        stem = cleaned(objectHash);
    if (stem.trimmed().isEmpty())
        stem = QStringLiteral("Episode");
    // Cleaning also strips a leading dot, so "mp3" and ".mp3" both give the suffix ".mp3", leaving
    // 251 bytes for the stem.
    const QString ext = cleaned(extension);
    const QString suffix = ext.isEmpty() ? QString() : QLatin1Char('.') + ext;
    const int room = kMaxNameBytes - int(suffix.toUtf8().size());
    // An extension that fills the limit by itself is dropped, so that the stem is kept.
    if (room <= 0)
        return truncatedToBytes(stem, kMaxNameBytes);
    return truncatedToBytes(stem, room) + suffix;
}

QString BREpisodeFileExport::uniqueFileName(const QString& folder, const QString& name,
                                            QSet<QString>& taken) {
    const QDir dir(folder);
    auto isFree = [&](const QString& candidate) {
        return !taken.contains(candidate) && !QFileInfo::exists(dir.filePath(candidate));
    };
    QString result = name;
    if (!isFree(result)) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString stem = dot > 0 ? name.left(dot) : name;
        const QString ext = dot > 0 ? name.mid(dot) : QString();
        for (int n = 2; n < 10000; ++n) {
            const QString tag = QStringLiteral(" %1").arg(n);
            // Room for the number and extension is reserved first and the stem is shortened to
            // fit, so "Talk.mp3" becomes "Talk 2.mp3" and a long name still ends in its number.
            const int room = kMaxNameBytes - int(tag.toUtf8().size() + ext.toUtf8().size());
            const QString candidate = truncatedToBytes(stem, room) + tag + ext;
            if (isFree(candidate)) {
                result = candidate;
                break;
            }
        }
    }
    taken.insert(result);
    return result;
}

bool BREpisodeFileExport::copyFile(const QString& source, const QString& destination, QString* error) {
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (QFileInfo::exists(destination))
        return fail(QStringLiteral("the destination exists"));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    const QFileInfo target(destination);
    // In the destination's own folder, so that the last step is a plain rename and no half-written
    // file appears under the real name.
    const QString temp =
        target.dir().filePath(QStringLiteral(".%1.part").arg(QUuid::createUuid().toString(QUuid::Id128)));
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(out.errorString());
    QByteArray buffer;
    bool ok = true;
    while (ok && !in.atEnd()) {
        buffer = in.read(1 << 20);
        if (buffer.isEmpty() && in.error() != QFileDevice::NoError)
            ok = false;
        else if (out.write(buffer) != buffer.size())
            ok = false;
    }
    // Buffered data may fail only when it is written out, so the flush has to succeed before the
    // rename.
    ok = ok && out.flush();
    // Read before close(), which clears it.
    const QString outError = out.errorString();
    out.close();
    // QFile::rename never replaces an existing file.
    if (!ok || !QFile::rename(temp, destination)) {
        QFile::remove(temp);
        return fail(ok ? QStringLiteral("the destination exists") : outError);
    }
    return true;
}

void BREpisodeFileExport::run(const QList<Job>& jobs, QObject* context,
                              std::function<void(const QString& fileName)> willCopy,
                              std::function<void(const QStringList& failed)> finished) {
    // Tested inside the main-thread callbacks, since the context may go while files are copied;
    // the copying itself carries on without it.
    QPointer<QObject> guard(context);
    QThread* thread = QThread::create([jobs, guard, willCopy, finished] {
        QStringList failed;
        for (const Job& job : jobs) {
            const QString name = QFileInfo(job.destinationPath).fileName();
            if (willCopy)
                runOnMain([guard, willCopy, name] {
                    if (guard)
                        willCopy(name);
                });
            if (!copyFile(job.sourcePath, job.destinationPath))
                failed << job.destinationPath;
        }
        runOnMain([guard, finished, failed] {
            if (guard && finished)
                finished(failed);
        });
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}
