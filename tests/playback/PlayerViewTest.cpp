// The engine's picture: libmpv draws a video item into the player view, in software where there is
// no OpenGL.
#include "PlayerView.h"
#include "MpvTestMedia.h"
#include "Wait.h"

#include <gtest/gtest.h>

namespace {

TEST(PlayerView, AVideoItemShowsItsPicture) {
    const QString video = MpvTestMedia::redVideo();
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
    // No OpenGL on a headless platform: libmpv draws in software.
    EXPECT_FALSE(PlayerView::openGLAvailable());
    EXPECT_EQ(view.drawing(), PlayerView::Drawing::Software);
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

TEST(PlayerView, AMaskRoundsTheTopCornersAtEverySize) {
    PlayerView view;
    view.resize(100, 60);
    view.show();
    auto mask = std::make_shared<BRPlayerVideoMaskLayer>();
    view.setMaskLayer(mask);
    EXPECT_FALSE(view.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(view.mask().contains(QPoint(99, 0)));
    EXPECT_TRUE(view.mask().contains(QPoint(50, 0)));
    EXPECT_TRUE(view.mask().contains(QPoint(0, 59)));
    EXPECT_TRUE(view.mask().contains(QPoint(99, 59)));
    view.resize(200, 100);
    EXPECT_FALSE(view.mask().contains(QPoint(199, 0)));
    EXPECT_TRUE(view.mask().contains(QPoint(199, 99)));
    view.setMaskLayer(nullptr);
    EXPECT_TRUE(view.mask().isEmpty());
}

} // namespace
