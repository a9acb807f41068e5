// The engine's picture: libmpv's software renderer draws a video item into the player view.
#include "PlayerView.h"
#include "MpvMediaBackend.h"
#include "Wait.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Ten seconds of plain red picture, made once with ffmpeg.
QString redVideo() {
    static QTemporaryDir dir;
    static QString path;
    if (!path.isEmpty())
        return path;
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return {};
    const QString target = dir.filePath(QStringLiteral("red.mp4"));
    QProcess process;
    process.start(ffmpeg,
                  {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                   QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("color=c=red:size=320x180:rate=25:duration=10"), QStringLiteral("-pix_fmt"),
                   QStringLiteral("yuv420p"), QStringLiteral("-y"), target});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    path = target;
    return path;
}

TEST(PlayerView, AVideoItemShowsItsPicture) {
    const QString video = redVideo();
    if (video.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    MpvMediaBackend::Options options;
    options.audioOutput = QStringLiteral("null");
    MpvMediaBackend backend(options);
    ASSERT_TRUE(backend.isValid());
    PlayerView view;
    view.resize(160, 90);
    view.setPlayer(&backend); // before the item opens, as the engine's view is
    ASSERT_TRUE(view.hasRenderer());
    view.show();
    backend.open(Url::fromLocalFile(video), 0);
    ASSERT_TRUE(waitUntil([&] { return backend.status() == MediaBackend::Status::Ready; }));
    backend.setRate(1.0);
    EXPECT_TRUE(waitUntil([&] { return backend.hasMovingVideo(); }));
    EXPECT_TRUE(waitUntil([&] {
        const QImage frame = view.lastFrame();
        if (frame.isNull())
            return false;
        const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
        return middle.red() > 200 && middle.green() < 60 && middle.blue() < 60;
    })) << "no red picture drawn";
    EXPECT_TRUE(waitUntil([&] { return backend.currentTime() > 0.3; }));
    // Setting the same player again keeps the renderer.
    view.setPlayer(&backend);
    EXPECT_TRUE(view.hasRenderer());
}

} // namespace
