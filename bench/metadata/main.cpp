// Reads the chapters and pictures of two files built here, each many times, through the same
// blocking read the facade runs on its worker thread: an MP3 with 130 chapter frames (each with
// a title, a link and a 300 x 300 JPEG picture) and an M4B with 60 QuickTime chapters (titles,
// links and a JPEG per chapter). Prints the median time of one read and the memory a kept result
// holds, against the bytes of the pictures it keeps.
#include "BRMetadataParser.h"
#include "MetadataFixtures.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace fixtures;

namespace {

// The resident set in kB, from the VmRSS line of the process's status: "VmRSS:   51200 kB" loses
// its six-character label and its padding, and the first word left gives 51200. Returns 0 when the
// file can't be opened or holds no such line.
long residentKB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

// Times `rounds` separate reads, then weighs 20 more results held at once. One failed read among
// the timed ones ends the measurement of this file with a message and no figures.
void measure(const char* label, const QString& path, int rounds) {
    std::vector<double> times;
    BRMetadataAsset kept;
    for (int i = 0; i < rounds; ++i) {
        BRMetadataAsset asset;
        QElapsedTimer timer;
        timer.start();
        if (!BRMetadataParser::readAssetBlocking(Url::fromLocalFile(path), asset)) {
            std::printf("%s: read failed\n", label);
            return;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Kept for the picture sum below. It is already in memory at the first memory reading, so
        // it stays out of the growth.
        if (i == 0)
            kept = asset;
    }
    std::sort(times.begin(), times.end());
    const long before = residentKB();
    // Twenty results stay alive together so that the growth is large against single pages; divided
    // by 20 it gives the share of one.
    QList<BRMetadataAsset> held;
    for (int i = 0; i < 20; ++i) {
        BRMetadataAsset asset;
        BRMetadataParser::readAssetBlocking(Url::fromLocalFile(path), asset);
        held.append(asset);
    }
    const long after = residentKB();
    qint64 pictureBytes = 0;
    for (const BRMetadataImagePtr& image : kept.images)
        pictureBytes += image->data.size();
    // In the sorted times index size / 2 is the median, for an even count the upper of the middle
    // two: index 25 of 50.
    std::printf("%s: %lld chapters, %lld pictures; median read %.2f ms (goal < 20 ms), worst %.2f ms\n",
                label, qlonglong(kept.chapters.size()), qlonglong(kept.images.size()),
                times[times.size() / 2], times.back());
    std::printf("%s: memory per kept result %.1f KB; picture bytes kept in it %.1f KB\n", label,
                double(after - before) / 20.0, double(pictureBytes) / 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TempHome home;
    QTemporaryDir dir;

    QList<Chapter> chapters;
    // Chapters of 30 seconds, 65 minutes in all. The hue runs from 0 to 258, inside the 0 to 359
    // that fromHsv accepts, so each picture has its own colour.
    for (int i = 0; i < 130; ++i)
        chapters.append(Chapter{quint32(i * 30000), quint32(i * 30000 + 30000),
                                QStringLiteral("Chapter %1").arg(i + 1), QStringLiteral("Part %1").arg(i + 1),
                                QStringLiteral("https://example.org/c/%1").arg(i),
                                jpegPicture(QColor::fromHsv(i * 2, 200, 200), 300, 300)});
    const QString mp3Path =
        write(dir, QStringLiteral("130.mp3"),
              mp3(chapters, QStringLiteral("https://example.org/f.xml"), QStringLiteral("g"), 2000));

    // The closing 2, 3 and 4 are the ids of the tracks below. The single sample of 44100 * 3600
    // units at 44100 a second lasts one hour.
    Track audio{1, "soun", "mp4a", 44100, {{44100u * 3600, QByteArray(64, 'a')}}, {2, 3, 4}};
    Track titles{2, "text", "text", 1000, {}, {}};
    Track links{3, "text", "text", 1000, {}, {}};
    Track pictures{4, "vide", "jpeg", 600, {}, {}};
    pictures.width = pictures.height = 300;
    // Each pass adds one minute to each of the three tracks: 60000 units at 1000 a second, or
    // 36000 at 600. Sixty passes match the hour of audio and the 3600000 given to mp4(), so these
    // numbers change together.
    for (int i = 0; i < 60; ++i) {
        titles.samples.append({60000, textSample(QStringLiteral("Chapter %1").arg(i + 1))});
        links.samples.append({60000, textSample(QStringLiteral("Link %1").arg(i + 1),
                                                QStringLiteral("https://example.org/l/%1").arg(i))});
        pictures.samples.append({36000, jpegPicture(QColor::fromHsv(i * 4, 200, 200), 300, 300)});
    }
    const QString m4bPath = write(dir, QStringLiteral("60.m4b"),
                                  mp4({audio, titles, links, pictures}, podcastItems(), 1000, 3600000));

    measure("mp3 130 chapters", mp3Path, 50);
    measure("m4b 60 chapters", m4bPath, 50);
    return 0;
}
