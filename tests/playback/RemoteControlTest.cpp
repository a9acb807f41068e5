// Remote controls: the play/pause rule, the skip texts, the tray (dock) menu, and the MPRIS2
// player on the session bus driven by a D-Bus client on a connection of its own.
#include "BRMprisService.h"
#include "BRPlaybackDockMenu.h"
#include "StorePlaybackFixture.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMenu>

namespace {

using RemoteControlTest = StorePlaybackFixture;

// The text comes from the feed of the session's episode when there is one, and from the app-wide
// setting otherwise. A period of 120 is told in minutes and 45 in seconds, and 60 already counts
// as one minute with the singular word.
TEST_F(RemoteControlTest, SkipTextsFollowTheSessionEpisodesFeed) {
    struct Case {
        qint64 period;
        bool forward;
        const char* text;
    };
    for (const Case& c : {Case{120, false, "Backward 2 minutes"}, Case{60, false, "Backward 1 minute"},
                          Case{45, false, "Backward 45 seconds"}, Case{60, true, "Forward 1 minute"},
                          Case{90, true, "Forward 1 minutes"}, Case{10, true, "Forward 10 seconds"}})
        EXPECT_EQ(PlaybackManager::skipInfoText(c.period, c.forward), QString::fromUtf8(c.text)) << c.text;

    UserDefaults::standardUserDefaults().setInteger(QStringLiteral("PlayerSkipBackPeriod"), 45);
    // The session has no episode yet, so the app-wide 45 is used.
    EXPECT_EQ(engine->skipBackwardInfoText(), QStringLiteral("Backward 45 seconds"));
    CDEpisode* episode = addEpisode(QStringLiteral("a"), 0, 1800);
    feed->setInteger(120, QStringLiteral("PlayerSkipBackPeriod"));
    session->playEpisode(episode);
    // With an episode of the feed in the session, the feed's 120 wins over the app-wide 45, which
    // is still set.
    EXPECT_EQ(engine->skipBackwardInfoText(), QStringLiteral("Backward 2 minutes"));
}

TEST_F(RemoteControlTest, PlayPauseTogglesAnOpenEpisodeOrPlaysTheSessionEpisode) {
    // Nothing at all: nothing happens.
    engine->mediaKeysTogglePlayPauseNotification();
    // With neither an open episode nor one in the session, the toggle must not reach the backend.
    EXPECT_EQ(backend->openCount(), 0);

    CDEpisode* episode = addEpisode(QStringLiteral("a"), 600, 1800);
    playReady(episode, 1800, 600);
    ASSERT_FALSE(engine->isPaused());
    engine->mediaKeysTogglePlayPauseNotification();
    EXPECT_TRUE(engine->isPaused());
    engine->mediaKeysTogglePlayPauseNotification();
    EXPECT_FALSE(engine->isPaused());

    // After a restart the session holds the episode but nothing is open: it opens at its place.
    engine->pause();
    // The store stays open across this restart, so the episode pointer remains valid and can be
    // compared by address below. The fixture's session and engine names refer to the new objects
    // after the launch.
    quit();
    launch();
    runPendingEvents();
    ASSERT_EQ(session->episode(), episode);
    ASSERT_EQ(engine->playingEpisode(), nullptr);
    // The engine has nothing open, so the toggle takes the other branch and plays the session's
    // episode instead of flipping the pause state.
    engine->mediaKeysTogglePlayPauseNotification();
    EXPECT_EQ(engine->playingEpisode(), episode);
    // The start is the 600 seconds the episode was stored with and played from before the restart,
    // not the beginning.
    EXPECT_EQ(backend->openedStart(), 600.0);
}

TEST_F(RemoteControlTest, TheDockMenuShowsTheEpisodePlayOrPauseAndTheSkips) {
    QMenu menu;
    // The menu is built by a direct call here, so each state has to be followed by another build
    // before it can be checked.
    BRPlaybackDockMenu::applicationDockMenu(&menu, engine, session);
    QStringList titles;
    for (QAction* item : menu.actions())
        if (!item->isSeparator())
            titles << item->text();
    EXPECT_EQ(titles.first(), QStringLiteral("Play")); // no episode: no title item
    EXPECT_FALSE(menu.actions().first()->isEnabled());

    UserDefaults::standardUserDefaults().setInteger(QStringLiteral("PlayerSkipForwardPeriod"), 30);
    CDEpisode* episode =
        addEpisode(QStringLiteral("7"), 0, 1800, QStringLiteral("Night Shift - Episode 7: Owls"));
    playReady(episode, 1800);
    // Building again into the same menu must replace the old entries. The exact count of four
    // below would fail if the earlier "Play" and its neighbours were still there.
    BRPlaybackDockMenu::applicationDockMenu(&menu, engine, session);
    QList<QAction*> items;
    QMenu* sleepTimer = nullptr;
    for (QAction* item : menu.actions()) {
        // The sleep timer is told apart by having a submenu, which leaves the title, play or
        // pause, backward and forward in the list, in that order.
        if (item->menu())
            sleepTimer = item->menu();
        else if (!item->isSeparator())
            items << item;
    }
    // This has to be an assertion that ends the test, because the lines below index into the list.
    ASSERT_EQ(items.size(), 4);
    // The entry joins the feed's title to a shortened episode title: "Night Shift - Episode 7:
    // Owls" loses the repeated feed name and the word "Episode", which leaves "7: Owls".
    EXPECT_EQ(items[0]->text(), QStringLiteral("Night Shift - 7: Owls"));
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_EQ(items[1]->text(), QStringLiteral("Pause"));
    EXPECT_EQ(items[3]->text(), QStringLiteral("Forward 30 seconds"));
    EXPECT_TRUE(items[3]->isEnabled());
    items[1]->trigger();
    EXPECT_TRUE(engine->isPaused());
    // Drops what opening and pausing recorded, so that the one seek counted below comes from the
    // menu entry.
    backend->clearRecords();
    items[3]->trigger();
    ASSERT_EQ(backend->seeks().size(), 1);
    // Playback stands at 0, so skipping by the period of 30 seeks to 30 seconds.
    EXPECT_EQ(backend->seeks().first().seconds, 30.0);

    // The sleep timer's menu ends the tray menu and stays the same menu across rebuilds.
    ASSERT_NE(sleepTimer, nullptr);
    EXPECT_EQ(menu.actions().last()->menu(), sleepTimer);
    EXPECT_EQ(sleepTimer->title(), QStringLiteral("Sleep Timer"));
    sleepTimer->actions().at(2)->trigger(); // "5 Minutes"
    EXPECT_EQ(session->timerValue(), 5);
    BRPlaybackDockMenu::applicationDockMenu(&menu, engine, session);
    // The same pointer after a rebuild shows that the submenu is kept while the entries around it
    // are replaced; only its title changes, to the time left.
    EXPECT_EQ(menu.actions().last()->menu(), sleepTimer);
    EXPECT_EQ(sleepTimer->title(), QStringLiteral("Sleep Timer (5:00 left)"));
    session->setTimerValue(0);
}

TEST_F(RemoteControlTest, TheTrayMenuFollowsTheFeedsSkipSettingWithoutBeingOpened) {
    QMenu menu;
    // Unlike the direct build in the test before, this ties the menu to the engine and session,
    // and the test never asks for a rebuild itself.
    BRPlaybackDockMenu::attach(&menu, engine, session);
    // Separators are skipped, so an index counts visible entries. An index past the end gives an
    // empty string, which lets the polling below go on while the menu is short.
    auto text = [&menu](int index) {
        QStringList titles;
        for (QAction* item : menu.actions())
            if (!item->isSeparator())
                titles << item->text();
        return titles.value(index);
    };
    UserDefaults::standardUserDefaults().setInteger(QStringLiteral("PlayerSkipBackPeriod"), 45);
    // Without an episode there is no title entry, so "Play" is at 0 and the backward skip at 1.
    // The change may arrive on a later turn of the event loop, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return text(1) == QStringLiteral("Backward 45 seconds"); }))
        << text(1).toStdString();
    CDEpisode* episode = addEpisode(QStringLiteral("7"), 0, 1800, QStringLiteral("Owls"));
    playReady(episode, 1800);
    EXPECT_TRUE(waitUntil([&] { return text(1) == QStringLiteral("Pause"); })) << text(1).toStdString();
    feed->setInteger(120, QStringLiteral("PlayerSkipBackPeriod"));
    // The title entry has moved the others down by one: title 0, "Pause" 1, backward skip 2.
    EXPECT_TRUE(waitUntil([&] { return text(2) == QStringLiteral("Backward 2 minutes"); }))
        << text(2).toStdString();
}

// A client of the player on a bus connection of its own, as a desktop's media keys are.
class MprisTest : public StorePlaybackFixture {
protected:
    // A skip returns from here before the client exists, and TearDown still runs after it.
    void SetUp() override {
        StorePlaybackFixture::SetUp();
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus (run the tests under dbus-run-session)";
        // A connection name of its own gives a second connection to the bus, so the calls really
        // travel over it to the player.
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("mpris-test-client")));
        ASSERT_TRUE(client->isConnected());
        runPendingEvents(); // the engine's set-up turn
        engine->setHelperAppEnabled(true);
        ASSERT_TRUE(engine->helperAppEnabled());
    }
    void TearDown() override {
        // Null when SetUp skipped the test. The handle is released before the name is dropped,
        // since the connection closes only once no copy of it is left.
        if (client) {
            client.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-client"));
        }
        StorePlaybackFixture::TearDown();
    }
    // The name the player took: the plain one, or its instance form while another test's player
    // holds the plain one on the shared bus.
    QString serviceName() const {
        // The cast gives null when the remote control is absent or of another kind, and the name
        // is then empty.
        auto* service = qobject_cast<BRMprisService*>(engine->remoteControl());
        return service ? service->serviceName() : QString();
    }
    // Calls the player without blocking this thread, which answers the call.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            serviceName(), QString::fromLatin1(BRMprisService::kObjectPath), interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = client->asyncCall(message);
        // The player lives on this thread, so a blocking call would wait for an answer that cannot
        // be produced. The wait has to keep the event loop turning.
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    }
    QVariant property(const QString& name) {
        const QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.mpris.MediaPlayer2.Player"), name});
        // Get answers with the value wrapped in a D-Bus variant, which is unwrapped here. A reply
        // without arguments gives an invalid QVariant.
        return reply.arguments().isEmpty() ? QVariant()
                                           : reply.arguments().first().value<QDBusVariant>().variant();
    }
    std::unique_ptr<QDBusConnection> client;
    const QString player = QStringLiteral("org.mpris.MediaPlayer2.Player");
};

TEST_F(MprisTest, APlayPauseFromABusClientTogglesPlayback) {
    CDEpisode* episode =
        addEpisode(QStringLiteral("7"), 0, 1800, QStringLiteral("Night Shift - Episode 7: Owls"));
    episode->setImageURL(Url(QStringLiteral("https://example.test/7.jpg")));
    playReady(episode, 1800);
    ASSERT_FALSE(engine->isPaused());
    EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));

    EXPECT_EQ(call(player, QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(engine->isPaused());
    EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
    call(player, QStringLiteral("PlayPause"));
    EXPECT_FALSE(engine->isPaused());

    // The map arrives as a packed D-Bus argument, so it needs qdbus_cast; a plain toMap() would
    // come back empty.
    const QVariantMap metadata = qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata")));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("7: Owls"));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Night Shift"));
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:artUrl")).toString(),
              QStringLiteral("https://example.test/7.jpg"));
    // MPRIS gives lengths in microseconds: 1800 seconds become 1800000000.
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).toLongLong(), 1800LL * 1000000);
    // True although nothing is queued, because Next moves within the episode.
    EXPECT_TRUE(property(QStringLiteral("CanGoNext")).toBool());
    EXPECT_DOUBLE_EQ(property(QStringLiteral("Rate")).toDouble(), 1.0);

    // Next skips forward by the skip period.
    UserDefaults::standardUserDefaults().setInteger(QStringLiteral("PlayerSkipForwardPeriod"), 30);
    backend->clearRecords();
    call(player, QStringLiteral("Next"));
    ASSERT_EQ(backend->seeks().size(), 1);
    EXPECT_EQ(backend->seeks().first().seconds, 30.0);
}

TEST_F(MprisTest, ThePlayerLeavesTheBusWhenMediaKeysAreSwitchedOff) {
    // Taken while the player is on the bus, as the check for its disappearance needs the old name.
    const QString name = serviceName();
    // Only the start is compared, so the instance form passes too.
    EXPECT_TRUE(name.startsWith(QString::fromLatin1(BRMprisService::kServiceName)));
    // Asks the bus through the client's connection, so it shows what other programs would see.
    auto registered = [&] { return client->interface()->isServiceRegistered(name).value(); };
    EXPECT_TRUE(registered());
    UserDefaults::standardUserDefaults().setBool(QStringLiteral("EnableAppleMediaKeys"), false);
    EXPECT_FALSE(engine->helperAppEnabled());
    // The engine's flag changes at once, but the bus is given time to drop the name.
    EXPECT_TRUE(waitUntil([&] { return !registered(); }));
    UserDefaults::standardUserDefaults().setBool(QStringLiteral("EnableAppleMediaKeys"), true);
    EXPECT_TRUE(engine->helperAppEnabled());
    // Back on the bus, under the instance name if another player took the plain one meanwhile.
    EXPECT_TRUE(waitUntil([&] {
        // Read anew on each try, since the name may differ from the one held before.
        const QString now = serviceName();
        return !now.isEmpty() && client->interface()->isServiceRegistered(now).value();
    }));
}

} // namespace
