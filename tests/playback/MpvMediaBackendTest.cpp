// The media engine on the real libmpv, headless: no audio device, no picture.
#include "LoopbackHttpServer.h"
#include "MpvTestMedia.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using MpvTestMedia::headlessOptions;

// Supplies a five-second tone to each test. Skipping in SetUp keeps the test body from running, so
// the bodies may take the path as given.
class MpvMediaBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        tone = MpvTestMedia::tone(5);
        if (tone.isEmpty())
            GTEST_SKIP() << "ffmpeg is not installed";
    }
    QString tone;
};

// Reads the options back from the live handle rather than from what was passed in. The test for
// playing to the end depends on one of them: keep-open is what lets the item stay Ready there.
TEST_F(MpvMediaBackendTest, HandleIsHardened) {
    MpvMediaBackend backend(headlessOptions());
    ASSERT_TRUE(backend.isValid());
    const struct {
        const char* name;
        const char* value;
    } expected[] = {
        {"config", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"cover-art-auto", "no"},
        {"sub-auto", "no"},
        {"audio-file-auto", "no"},
        {"keep-open", "yes"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"audio-pitch-correction", "yes"},
        {"title", "${media-title}"},
    };
    // The option's name is printed on failure, since the loop would otherwise not tell which entry
    // differed.
    for (const auto& option : expected)
        EXPECT_EQ(backend.propertyString(QString::fromLatin1(option.name)), QString::fromLatin1(option.value))
            << option.name;
}

TEST_F(MpvMediaBackendTest, FilePlaysSeeksChangesSpeedAndReachesItsEnd) {
    // Timed output, unlike the other tests here: an untimed null output runs faster than real
    // time, and comparing double speed with the clock would prove nothing.
    MpvMediaBackend backend(headlessOptions(false));
    ASSERT_TRUE(backend.isValid());
    QSignalSpy ends(&backend, &MediaBackend::endReached);

    backend.open(Url::fromLocalFile(tone), 1.0);
    // Checked without waiting: open() itself must switch to Loading, or the wait below could end
    // on the status from before.
    EXPECT_EQ(backend.status(), MediaBackend::Status::Loading);
    ASSERT_TRUE(waitUntil([&] { return backend.status() != MediaBackend::Status::Loading; }));
    ASSERT_EQ(backend.status(), MediaBackend::Status::Ready) << backend.error().toString().toStdString();
    EXPECT_NEAR(backend.duration(), 5.0, 0.2);
    EXPECT_NEAR(backend.currentTime(), 1.0, 0.2); // opened at its start position
    EXPECT_EQ(backend.rate(), 0.0);               // opened paused
    EXPECT_TRUE(backend.isPlaybackLikelyToKeepUp());
    ASSERT_EQ(backend.loadedTimeRanges().size(), 1);
    EXPECT_NEAR(backend.loadedTimeRanges().constFirst().end, 5.0, 0.2);
    EXPECT_FALSE(backend.hasMovingVideo());

    // Plays at double speed: the time moves on faster than the clock.
    backend.setRate(2.0);
    EXPECT_EQ(backend.rate(), 2.0);
    // The rate is reported at once, while the player's own speed property is given time to follow.
    EXPECT_TRUE(waitUntil([&] { return backend.propertyString(QStringLiteral("speed")).toDouble() == 2.0; }));
    QElapsedTimer clock;
    clock.start();
    const double from = backend.currentTime();
    ASSERT_TRUE(waitUntil([&] { return backend.currentTime() >= from + 1.0; }, 5000));
    // One second of media at double speed takes about 500 ms. The limit of 900 ms leaves room for
    // a slow machine and is still under the 1000 ms that normal speed would need.
    EXPECT_LT(clock.elapsed(), 900);

    backend.setRate(0);
    EXPECT_EQ(backend.rate(), 0.0);
    // Created right before the seek, so completions from opening at the start position are not
    // counted.
    QSignalSpy seeks(&backend, &MediaBackend::seekCompleted);
    backend.seek(3.5, MediaBackend::SeekTolerance::Precise);
    ASSERT_TRUE(waitUntil([&] { return !seeks.isEmpty(); }));
    EXPECT_NEAR(backend.currentTime(), 3.5, 0.1);

    backend.setRate(1.0);
    // From 3.5 s at normal speed about 1.5 s remain, far less than the limit of 8 s.
    ASSERT_TRUE(waitUntil([&] { return !ends.isEmpty(); }, 8000));
    EXPECT_TRUE(backend.isEndReached());
    EXPECT_TRUE(backend.isEndOfMedia());                      // a local file read to its end
    EXPECT_EQ(backend.status(), MediaBackend::Status::Ready); // kept open at the end
    EXPECT_NEAR(backend.currentTime(), 5.0, 0.3);
    EXPECT_EQ(backend.rate(), 0.0); // paused at the end
}

// Opening fails asynchronously and leaves an error behind. The same backend must then load another
// file, so a failure may not spoil the handle.
TEST_F(MpvMediaBackendTest, MissingFileFailsAndALaterFileStillOpens) {
    MpvMediaBackend backend(headlessOptions());
    backend.open(Url::fromLocalFile(QStringLiteral("/nonexistent/file.mp3")), 0);
    ASSERT_TRUE(waitUntil([&] { return backend.status() != MediaBackend::Status::Loading; }));
    EXPECT_EQ(backend.status(), MediaBackend::Status::Failed);
    EXPECT_FALSE(backend.error().isNull());

    backend.open(Url::fromLocalFile(tone), 0);
    ASSERT_TRUE(waitUntil([&] { return backend.status() != MediaBackend::Status::Loading; }));
    EXPECT_EQ(backend.status(), MediaBackend::Status::Ready);
}

// Events arrive asynchronously, so one that belongs to an earlier item can turn up after the next
// open(). Two cases are covered: an item that failed and one that reached its end.
TEST_F(MpvMediaBackendTest, EventsOfAReplacedItemAreDropped) {
    MpvMediaBackend backend(headlessOptions());
    QSignalSpy ends(&backend, &MediaBackend::endReached);
    // A failing item replaced at once: its failure must not be reported for the second one.
    backend.open(Url::fromLocalFile(QStringLiteral("/nonexistent/first.mp3")), 0);
    // No event is processed between the two opens, so the first item's failure can come in only
    // after this one has been asked for.
    backend.open(Url::fromLocalFile(tone), 4.5);
    ASSERT_TRUE(waitUntil([&] { return backend.status() != MediaBackend::Status::Loading; }));
    EXPECT_EQ(backend.status(), MediaBackend::Status::Ready);
    EXPECT_NEAR(backend.currentTime(), 4.5, 0.2);

    // The first item played to its end; its end is not reported once another one opens.
    backend.setRate(1.0);
    ASSERT_TRUE(waitUntil([&] { return !ends.isEmpty(); }));
    // The earlier end was legitimate; once cleared, an entry found below must have come after the
    // new open.
    ends.clear();
    backend.open(Url::fromLocalFile(tone), 0);
    EXPECT_FALSE(backend.isEndReached());
    ASSERT_TRUE(waitUntil([&] { return backend.status() == MediaBackend::Status::Ready; }));
    // Ready may be reached while a late event of the old item is still queued; delivering the
    // queue gives it the chance to show up before the check.
    runPendingEvents();
    EXPECT_TRUE(ends.isEmpty());
    EXPECT_FALSE(backend.isEndReached());
    // The old item stood near 5 s, so a time carried over from it would fail here.
    EXPECT_LT(backend.currentTime(), 1.0);
}

// The volume is set before there is an item and has to reach the one opened later. After close()
// the times and the status must be back to their idle values at once, hence no waits.
TEST_F(MpvMediaBackendTest, CloseForgetsTheItemAndTheVolumeIsKept) {
    MpvMediaBackend backend(headlessOptions());
    backend.setVolume(0.25f);
    backend.open(Url::fromLocalFile(tone), 0);
    ASSERT_TRUE(waitUntil([&] { return backend.status() == MediaBackend::Status::Ready; }));
    EXPECT_FLOAT_EQ(backend.volume(), 0.25f);
    // The backend's scale of 0 to 1 becomes 0 to 100 in mpv: 0.25 reads as 25.
    EXPECT_EQ(backend.propertyString(QStringLiteral("volume")).toDouble(), 25.0);
    backend.close();
    EXPECT_FALSE(backend.hasItem());
    EXPECT_EQ(backend.currentTime(), 0.0);
    EXPECT_EQ(backend.duration(), 0.0);
    EXPECT_EQ(backend.status(), MediaBackend::Status::Idle);
}

// Takes the path over HTTP with the bytes served from memory. The tolerances are wider than for
// the local file where positions are compared.
TEST_F(MpvMediaBackendTest, StreamFromTheLoopbackServerPlaysToItsEnd) {
    QFile file(tone);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    LoopbackHttpServer server;
    server.setResponse(QStringLiteral("/episode.mp3"),
                       LoopbackHttpServer::Response::ok(file.readAll(), "audio/mpeg"));

    MpvMediaBackend backend(headlessOptions());
    QSignalSpy ends(&backend, &MediaBackend::endReached);
    backend.open(server.url(QStringLiteral("/episode.mp3")), 2.0);
    ASSERT_TRUE(waitUntil([&] { return backend.status() != MediaBackend::Status::Loading; }));
    ASSERT_EQ(backend.status(), MediaBackend::Status::Ready) << backend.error().toString().toStdString();
    EXPECT_NEAR(backend.currentTime(), 2.0, 0.3);
    EXPECT_NEAR(backend.duration(), 5.0, 0.3);
    // The small file is soon loaded whole.
    EXPECT_TRUE(waitUntil([&] {
        const auto ranges = backend.loadedTimeRanges();
        // Starting at 2 s may leave the loaded part in more than one range, so it is the last one
        // that has to come near the 5 s end.
        return !ranges.isEmpty() && ranges.constLast().end > 4.5 && backend.isPlaybackLikelyToKeepUp();
    }));
    // Shows that the data really came through the server.
    EXPECT_FALSE(server.requests(QStringLiteral("/episode.mp3")).isEmpty());

    backend.setRate(1.5);
    ASSERT_TRUE(waitUntil([&] { return !ends.isEmpty(); }));
    // Reaching the end pauses a stream as well, although it was playing at 1.5.
    EXPECT_EQ(backend.rate(), 0.0);
}

// An HTTP error has to end the loading with Failed; a backend that kept on waiting would run into
// the limit of the wait.
TEST_F(MpvMediaBackendTest, StreamAnsweredWithAnErrorFails) {
    LoopbackHttpServer server;
    server.setResponse(QStringLiteral("/gone.mp3"), LoopbackHttpServer::Response::withStatus(404));
    MpvMediaBackend backend(headlessOptions());
    backend.open(server.url(QStringLiteral("/gone.mp3")), 0);
    ASSERT_TRUE(waitUntil([&] { return backend.status() != MediaBackend::Status::Loading; }));
    EXPECT_EQ(backend.status(), MediaBackend::Status::Failed);
}

} // namespace
