/*
 * Checks the scripting interface against a fake playback engine and a real object store in a
 * temporary home. Two tests call BRScripting directly and read the result from the engine's fields
 * and log; the third goes through the session bus, as an outside script would, and is skipped
 * where there is none. The fixture builds the same two podcasts for each test, the first with
 * three episodes, and object paths such as /podcast/0/episode/0 follow from their order.
 */
#include "BRManagedObjectContext.h"
#include "BRScripting.h"
#include "BRScriptingServices.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "TempHome.h"
#include "Url.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The engine as BRScripting sees it. Transport commands are logged and volume and time are stored
// exactly as given, without limits, so any clamping a test observes was done by BRScripting.
struct FakeEngine : BRScriptingServices {
    bool ready = false, paused = true, open = false;
    double currentVolume = 0.5, currentTime = 0, duration = 0;
    CDEpisode* episode = nullptr;
    QList<CDFeed*> feeds;
    QStringList log;

    bool engineReady() override { return ready; }
    bool enginePaused() override { return paused; }
    bool engineHasOpenEpisode() override { return open; }
    // Flips paused as well as logging, because BRScripting's next decision depends on that state.
    // A log alone would make a second play look like the first.
    void play() override {
        log << QStringLiteral("play");
        paused = false;
    }
    void pause() override {
        log << QStringLiteral("pause");
        paused = true;
    }
    void seekForward() override { log << QStringLiteral("forward"); }
    void seekBackward() override { log << QStringLiteral("backward"); }
    double volume() override { return currentVolume; }
    void setVolume(double v) override { currentVolume = v; }
    double time() override { return currentTime; }
    void seekToTime(double s) override { currentTime = s; }
    double playableDuration() override { return duration; }
    CDEpisode* sessionEpisode() override { return episode; }
    // Only logs the title: open, ready and paused stay as they were, so a test that wants the
    // episode loaded sets them itself.
    void playEpisode(CDEpisode* e) override { log << QStringLiteral("session %1").arg(e->title()); }
    QList<CDFeed*> podcasts() override { return feeds; }
    QImage cachedArtwork(const Url&) override { return {}; }
};

class ScriptingTest : public ::testing::Test {
protected:
    // The temporary home comes first, so that the database manager, created on first use, finds it
    // in place. BRScripting comes last and works on the engine member of this fixture.
    void SetUp() override {
        home = std::make_unique<TempHome>();
        DatabaseManager::setFatalExitHandler([](int) {});
        auto* context = DatabaseManager::sharedDatabaseManager()->objectContext();
        for (const QString& title : {QStringLiteral("Alpha"), QStringLiteral("Beta")}) {
            auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
            feed->setTitle(title);
            // The position in this list is the podcast's number in object paths: Alpha is
            // /podcast/0 and Beta /podcast/1.
            engine.feeds << feed;
        }
        // Stored newest first; scripts see them oldest first.
        for (int day : {3, 1, 2}) {
            // Inserted as day 3, 1, 2, an order that is neither ascending nor descending, so only
            // sorting by date can give 1, 2, 3.
            auto* episode = context->insert<CDEpisode>(QStringLiteral("Episode"));
            episode->setTitle(QStringLiteral("Alpha: Day %1").arg(day));
            episode->setPubDate(QDateTime(QDate(2026, 1, day), QTime(8, 0), Qt::UTC));
            episode->setFeed(engine.feeds[0]);
        }
        scripting = std::make_unique<BRScripting>(engine);
    }
    // Undoes SetUp in reverse: the scripting object goes before the store whose feeds and episodes
    // it hands out, and the store before the home that holds its files.
    void TearDown() override {
        scripting.reset();
        DatabaseManager::resetSharedDatabaseManagerForTesting();
        DatabaseManager::setFatalExitHandler({});
        home.reset();
    }

    std::unique_ptr<TempHome> home;
    FakeEngine engine;
    std::unique_ptr<BRScripting> scripting;
};

TEST_F(ScriptingTest, ValuesAreClampedAndNumbersThatAreNotFiniteIgnored) {
    scripting->setVolume(1.5);
    EXPECT_EQ(engine.currentVolume, 1.0);
    scripting->setVolume(-0.2);
    EXPECT_EQ(engine.currentVolume, 0.0);
    // NaN compares false with everything, so a plain range check could let it through. The volume
    // must stay at the 0.0 set just before.
    scripting->setVolume(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(engine.currentVolume, 0.0);
    scripting->volumeDown();
    EXPECT_EQ(engine.currentVolume, 0.0);
    // One step up from 0.95 would pass the top, so the result has to stop at exactly 1.0.
    engine.currentVolume = 0.95;
    scripting->volumeUp();
    EXPECT_EQ(engine.currentVolume, 1.0);

    // The playable duration is the upper limit for seeking: with 600, a request for 9999 lands on
    // 600 and -5 on 0, while infinity is ignored rather than clamped and leaves 120.
    engine.duration = 600;
    scripting->setPlayerTime(120);
    EXPECT_EQ(engine.currentTime, 120);
    scripting->setPlayerTime(std::numeric_limits<double>::infinity());
    EXPECT_EQ(engine.currentTime, 120);
    scripting->setPlayerTime(-5);
    EXPECT_EQ(engine.currentTime, 0);
    scripting->setPlayerTime(9999);
    EXPECT_EQ(engine.currentTime, 600);
}

TEST_F(ScriptingTest, ARestoredEpisodeIsNotPlayingAndPlayPauseStartsItWhilePlayDoesNothing) {
    // episodesOf() sorts oldest first, so this is Day 1 although Day 3 was inserted first.
    CDEpisode* restored = BRScripting::episodesOf(engine.feeds[0]).first();
    // A session episode with open still false is the restored state: known, but not loaded in the
    // engine.
    engine.episode = restored;
    EXPECT_FALSE(scripting->isPlaying());
    scripting->play();
    scripting->pause();
    EXPECT_TRUE(engine.log.isEmpty());
    scripting->playPause();
    EXPECT_EQ(engine.log, QStringList{QStringLiteral("session Alpha: Day 1")});
    // The path has no prefix here because exportOn() was not called; the bus test sees the same
    // form behind its own base path.
    EXPECT_EQ(scripting->playingEpisodePath().path(), QStringLiteral("/podcast/0/episode/0"));

    engine.log.clear();
    // Now the engine holds the episode, paused. The four calls give play, pause, play and then
    // nothing, since the last play() finds it already playing.
    engine.open = engine.ready = true;
    scripting->playPause();
    EXPECT_TRUE(scripting->isPlaying());
    scripting->playPause();
    scripting->play();
    scripting->play();
    EXPECT_EQ(engine.log,
              (QStringList{QStringLiteral("play"), QStringLiteral("pause"), QStringLiteral("play")}));
}

TEST_F(ScriptingTest, ADBusClientListsThePodcastsReadsTheirEpisodesAndTogglesPlayback) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    // The session bus connection is shared by the whole process, so a random suffix keeps this
    // path from clashing with another registration.
    const QString path =
        QStringLiteral("/org/brimlet/Test%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    QObject exported;
    ASSERT_TRUE(bus.registerObject(path, &exported));
    ASSERT_TRUE(scripting->exportOn(&exported, bus, path));
    engine.open = engine.ready = true;

    // A second, named connection makes the calls travel over the bus to the first one's unique
    // name, with real marshalling of arguments and replies.
    QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("script-client"));
    ASSERT_TRUE(client.isConnected());
    // Server and client share this thread. BlockWithGui keeps the event loop running while it
    // waits, so the exported object can answer; a plain block would hold up the very reply it
    // waits for until the 5000 ms ran out.
    auto call = [&](const QString& objectPath, const QString& interface, const QString& member,
                    const QVariantList& args) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(bus.baseService(), objectPath, interface, member);
        message.setArguments(args);
        return client.call(message, QDBus::BlockWithGui, 5000);
    };
    // Properties.Get wraps its result in a D-Bus variant, which is unpacked here. An error reply
    // fails the expectation and yields an invalid QVariant.
    auto property = [&](const QString& objectPath, const QString& interface, const QString& name) {
        const QDBusMessage reply = call(objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    };
    // An array of object paths arrives still marshalled as a QDBusArgument and has to be streamed
    // out into a typed list.
    auto paths = [](const QVariant& value) {
        QList<QDBusObjectPath> list;
        value.value<QDBusArgument>() >> list;
        QStringList out;
        for (const QDBusObjectPath& p : list)
            out << p.path();
        return out;
    };

    const QString app = QStringLiteral("org.brimlet.Brimlet");
    const QStringList podcasts = paths(property(path, app, QStringLiteral("Podcasts")));
    ASSERT_EQ(podcasts,
              (QStringList{path + QStringLiteral("/podcast/0"), path + QStringLiteral("/podcast/1")}));
    const QString podcast = QStringLiteral("org.brimlet.Brimlet.Podcast");
    EXPECT_EQ(property(podcasts[1], podcast, QStringLiteral("Name")).toString(), QStringLiteral("Beta"));
    const QStringList episodes = paths(property(podcasts[0], podcast, QStringLiteral("Episodes")));
    ASSERT_EQ(episodes.size(), 3);
    const QString episode = QStringLiteral("org.brimlet.Brimlet.Episode");
    EXPECT_EQ(property(episodes[0], episode, QStringLiteral("Name")).toString(),
              QStringLiteral("Alpha: Day 1"));
    // CleanTitle drops the podcast's name from the front: "Alpha: Day 3" in the podcast Alpha
    // becomes "Day 3".
    EXPECT_EQ(property(episodes[2], episode, QStringLiteral("CleanTitle")).toString(),
              QStringLiteral("Day 3"));
    EXPECT_TRUE(property(episodes[2], episode, QStringLiteral("Image")).toByteArray().isEmpty())
        << "never cached";
    // Only podcasts 0 and 1 exist, so number 7 must produce an error reply and not an empty set of
    // properties.
    EXPECT_EQ(call(path + QStringLiteral("/podcast/7"), QStringLiteral("org.freedesktop.DBus.Properties"),
                   QStringLiteral("GetAll"), {podcast})
                  .type(),
              QDBusMessage::ErrorMessage);

    EXPECT_FALSE(property(path, app, QStringLiteral("IsPlaying")).toBool());
    ASSERT_EQ(call(path, app, QStringLiteral("PlayPause"), {}).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(property(path, app, QStringLiteral("IsPlaying")).toBool());
    call(path, app, QStringLiteral("PlayPause"), {});
    EXPECT_FALSE(property(path, app, QStringLiteral("IsPlaying")).toBool());
    EXPECT_EQ(engine.log, (QStringList{QStringLiteral("play"), QStringLiteral("pause")}));

    // Writing the volume through the bus is clamped like any other.
    call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
         {app, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(3.0))});
    // The call above waited for its reply, so the write has already reached the engine, with 3.0
    // cut to 1.0.
    EXPECT_EQ(engine.currentVolume, 1.0);

    QDBusConnection::disconnectFromBus(QStringLiteral("script-client"));
    // The scripting object is released while the exported QObject and its registration still
    // exist; only then is the path withdrawn. TearDown's own reset() then finds a null pointer and
    // does nothing.
    scripting.reset();
    bus.unregisterObject(path);
}

} // namespace
