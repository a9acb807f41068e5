#pragma once

// libmpv in the tests: a player with no sound card and no window, and media files made once per
// run with ffmpeg (empty where ffmpeg is not installed: the test skips).
#include "MpvMediaBackend.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace MpvTestMedia {

// Null sound and picture outputs; untimed, the null sound output plays faster than real time.
inline MpvMediaBackend::Options headlessOptions(bool untimed = true) {
    MpvMediaBackend::Options options;
    options.audioOutput = QStringLiteral("null");
    options.videoOutput = QStringLiteral("null");
    if (untimed)
        options.extraOptions.append({QStringLiteral("ao-null-untimed"), QStringLiteral("yes")});
    return options;
}

// The file `name` made from a lavfi source with the given output arguments.
inline QString generated(const QString& name, const QString& source, const QStringList& output) {
    static QTemporaryDir dir;
    static QHash<QString, QString> made;
    if (const auto found = made.constFind(name); found != made.cend())
        return *found;
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QString path;
    if (!ffmpeg.isEmpty() && dir.isValid()) {
        const QString target = dir.filePath(name);
        QProcess process;
        process.start(ffmpeg, QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                                          QStringLiteral("error"), QStringLiteral("-f"),
                                          QStringLiteral("lavfi"), QStringLiteral("-i"), source} +
                                  output + QStringList{QStringLiteral("-y"), target});
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
            process.exitCode() == 0)
            path = target;
    }
    made.insert(name, path);
    return path;
}

// A mono 440 Hz tone of that many seconds, as MP3.
inline QString tone(int seconds) {
    return generated(QStringLiteral("tone%1.mp3").arg(seconds),
                     QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                     {QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                      QStringLiteral("22050"), QStringLiteral("-b:a"), QStringLiteral("64k")});
}

// A minute of low-rate mono noise as MP3 bytes, standing for a long episode.
inline QByteArray minuteOfAudio() {
    QFile file(generated(QStringLiteral("minute.mp3"), QStringLiteral("anoisesrc=duration=60:amplitude=0.1"),
                         {QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                          QStringLiteral("16000"), QStringLiteral("-b:a"), QStringLiteral("32k")}));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Ten seconds of plain red picture, 320 × 180.
inline QString redVideo() {
    return generated(QStringLiteral("red.mp4"),
                     QStringLiteral("color=c=red:size=320x180:rate=25:duration=10"),
                     {QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
}

} // namespace MpvTestMedia
