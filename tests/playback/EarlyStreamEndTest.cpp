// A stream that stops well before its end: the player closes, and the episode keeps the position
// and the played state it had.
#include "LoopbackHttpServer.h"
#include "MpvTestMedia.h"
#include "PlaybackFixture.h"
#include "PlaybackTestPorts.h"
#include "Wait.h"

#include <QCoreApplication>

namespace {

class EarlyStreamEndTest : public PlaybackFixture {};

TEST_F(EarlyStreamEndTest, ClosesWithoutChangingTheStoredPosition) {
    const struct {
        double duration;
        double stoppedAt;
        bool pausedFirst;
    } cases[] = {{1000, 900, false}, {1000, 989, false}, {3600, 120, false}, {1000, 900, true}};
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.stoppedAt << " of " << c.duration << (c.pausedFirst ? ", paused" : ""));
        CDEpisode* e = library->add(QStringLiteral("early%1").arg(++number), 77, qint64(c.duration));
        playReady(e, c.duration);
        ASSERT_EQ(engine->playingEpisode(), e);
        backend->setTime(c.stoppedAt);
        qint64 stored = 77;
        if (c.pausedFirst) {
            engine->pause(); // a pause saves where the listener is
            stored = qint64(c.stoppedAt);
            ASSERT_EQ(of(e).position, stored);
        }
        const int saves = library->saves;

        backend->reachEnd();
        EXPECT_EQ(engine->playingEpisode(), nullptr);
        EXPECT_EQ(session->episode(), nullptr);
        EXPECT_EQ(of(e).position, stored);
        EXPECT_FALSE(of(e).consumed);
        EXPECT_EQ(library->saves, saves);
        EXPECT_TRUE(cloud->events.isEmpty());
        EXPECT_TRUE(posted.contains(QStringLiteral("MPPlaybackManagerDidEndNotification")));
        posted.clear();
    }
}

// The same over libmpv: the server drops the connection after a quarter of the file.
TEST_F(EarlyStreamEndTest, ABrokenStreamOnTheRealPlayerIsNotMarkedPlayed) {
    const QByteArray audio = MpvTestMedia::minuteOfAudio();
    if (audio.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    LoopbackHttpServer server;
    LoopbackHttpServer::Response broken = LoopbackHttpServer::Response::ok(audio, "audio/mpeg");
    broken.interruption = LoopbackHttpServer::Interruption::DropAfterBytes;
    broken.interruptAfterBytes = audio.size() / 4;
    broken.acceptRanges = false;
    server.setResponse(QStringLiteral("/broken.mp3"), broken);

    quit();
    environment.backends = std::make_shared<TestMediaBackends>(
        [] { return new MpvMediaBackend(MpvTestMedia::headlessOptions()); });
    launch();
    CDEpisode* e = library->add(QStringLiteral("broken"), 0, 60);
    of(e).media = server.url(QStringLiteral("/broken.mp3"));
    session->playEpisode(e, true, 0);
    EXPECT_TRUE(waitUntil([&] { return !engine->playingEpisode(); }, 30000));
    ASSERT_EQ(engine->playingEpisode(), nullptr) << "the stream did not end";
    EXPECT_FALSE(of(e).consumed);
    EXPECT_TRUE(cloud->events.isEmpty());
}

// A stream whose file is shorter than its feed declares, delivered whole (with and without a
// length announced): the file's end is the episode's end, as for a downloaded file.
TEST_F(EarlyStreamEndTest, AStreamThatEndsBeforeItsDeclaredDurationIsPlayedToItsEnd) {
    const QByteArray audio = MpvTestMedia::minuteOfAudio();
    if (audio.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    LoopbackHttpServer server;
    LoopbackHttpServer::Response whole = LoopbackHttpServer::Response::ok(audio, "audio/mpeg");
    server.setResponse(QStringLiteral("/whole.mp3"), whole);
    LoopbackHttpServer::Response unannounced = whole;
    unannounced.contentLength = LoopbackHttpServer::kNoContentLength;
    unannounced.acceptRanges = false;
    server.setResponse(QStringLiteral("/unannounced.mp3"), unannounced);

    quit();
    environment.backends = std::make_shared<TestMediaBackends>(
        [] { return new MpvMediaBackend(MpvTestMedia::headlessOptions()); });
    launch();
    for (const char* path : {"/whole.mp3", "/unannounced.mp3"}) {
        SCOPED_TRACE(path);
        CDEpisode* e = library->add(QString::fromLatin1(path), 0, 3600); // the feed says an hour
        of(e).media = server.url(QString::fromLatin1(path));
        session->playEpisode(e, true, 0);
        ASSERT_TRUE(waitUntil([&] { return engine->playingEpisode() == e; }, 10000));
        EXPECT_TRUE(waitUntil([&] { return of(e).consumed; }, 30000)) << "not played to its end";
        EXPECT_EQ(cloud->events.size(), 1);
        cloud->events.clear();
        EXPECT_TRUE(waitUntil([&] { return !engine->playingEpisode(); }, 10000));
    }
}

} // namespace
