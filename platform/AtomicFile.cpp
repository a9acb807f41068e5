/*
 * Replaces a file by filling a new one beside it and renaming that over the target. Each step in
 * write() runs only if those before it succeeded, and the first failure's step and system code are
 * kept for the log, the caller's error and the signal. removeLeftovers() finds abandoned files
 * purely by the shape of their names, so temporaryName() and isTemporaryName() have to change
 * together.
 */
#include "AtomicFile.h"

#include "PlatformLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Repeats the write until all bytes are taken, because one call may accept only part of them.
// `code` is set only when the result is false. Empty data succeeds without a call.
bool writeAll(int fd, const char* data, qint64 length, int* code) {
    while (length > 0) {
        // At most 1 GiB is asked for at a time, so 2.5 GiB needs three calls or more.
        const ssize_t written = ::write(fd, data, size_t(std::min<qint64>(length, 1 << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *code = errno;
            return false;
        }
        if (written == 0) { // no room and no reason given: the disk is full
            *code = ENOSPC;
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

// The hidden name of a new file beside the file it replaces: ".<name>.<8 hex digits>".
QString temporaryName(const QString& fileName) {
    // Padded with zeros to eight digits, as the pattern below demands: the number 0x1f for
    // "a.plist" gives ".a.plist.0000001f".
    return QStringLiteral(".%1.%2").arg(fileName).arg(QRandomGenerator::global()->generate(), 8, 16,
                                                      QLatin1Char('0'));
}

bool isTemporaryName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-f]{8}$"));
    return pattern.match(name).hasMatch();
}

// A symbolic link keeps pointing where it did: the file it names is the one replaced.
QString finalPath(const QString& path) {
    const QFileInfo info(path);
    // Both answers are absolute, so the temporary file lands in the folder of the real file and
    // not in that of the link.
    return info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
}

} // namespace

int AtomicFile::removeLeftovers(const QString& folder, const QDateTime& before) {
    int removed = 0;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        // A file changed exactly at `before` is kept too.
        if (!entry.isFile() || !isTemporaryName(entry.fileName()) || entry.lastModified() >= before)
            continue;
        if (QFile::remove(entry.filePath())) {
            ++removed;
            qCInfo(lcFiles).noquote()
                << QStringLiteral("removed %1, left by a write cut short").arg(entry.filePath());
        }
    }
    return removed;
}

AtomicFile* AtomicFile::monitor() {
    // Created on first use, once even if several threads ask together, and never deleted, so a
    // late write can still report.
    static AtomicFile* monitor = new AtomicFile;
    return monitor;
}

bool AtomicFile::write(const QString& path, const QByteArray& data, Error* error) {
    const QString target = finalPath(path);
    const QString folder = QFileInfo(target).absolutePath();
    const QByteArray targetName = QFile::encodeName(target);
    QByteArray tempName;
    QString step;
    int code = 0;
    int fd = -1;

    // A hidden name of our own beside the target, so that the rename stays on one file system.
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
        tempName = QFile::encodeName(QDir(folder).filePath(temporaryName(QFileInfo(target).fileName())));
        // O_EXCL refuses a name that exists, so a file of another writer is never opened. Only
        // that refusal is worth another random name; other errors end the loop at once.
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    bool ok = fd >= 0;
    if (!ok) {
        code = errno;
        step = QStringLiteral("create");
        // No file was created here, so the cleanup below must not unlink one that happens to have
        // this name.
        tempName.clear();
    }
    if (ok) {
        struct stat existing;
        if (::stat(targetName.constData(), &existing) == 0)
            ::fchmod(fd, existing.st_mode & 07777); // keeps the old file's permissions
        // The contents are synced before the rename; otherwise a power cut could leave the new
        // name on a file whose data never arrived.
        if (!writeAll(fd, data.constData(), data.size(), &code)) {
            ok = false;
            step = QStringLiteral("write");
        } else if (::fsync(fd) != 0) {
            // Some file systems report a full disk only here.
            ok = false;
            code = errno;
            step = QStringLiteral("sync");
        }
    }
    // The descriptor is closed even after a failure, but a close error is recorded only if nothing
    // failed earlier, so the first reason survives.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
        step = QStringLiteral("close");
    }
    if (ok && ::rename(tempName.constData(), targetName.constData()) != 0) {
        ok = false;
        code = errno;
        step = QStringLiteral("rename");
    }
    if (!ok) {
        if (!tempName.isEmpty())
            ::unlink(tempName.constData());
        const QString reason = systemReason(code);
        qCWarning(lcFiles).noquote()
            << QStringLiteral("%1 was not replaced (%2 failed: %3)").arg(target, step, reason);
        if (error)
            *error = Error(QStringLiteral("NSPOSIXErrorDomain"), code, reason);
        Q_EMIT monitor()->writeFailed(target, reason);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so a folder that cannot be opened or synced does not turn
    // the result into a failure.
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}
