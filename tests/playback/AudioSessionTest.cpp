// The session's rules: Up Next and its persistence across a restart, the next playable episode,
// the sleep timer, power assertions, the sleep notice and removed downloads.
#include "BRSleepTimerMenu.h"
#include "PlaybackFixture.h"

#include <QAction>

namespace {

class AudioSessionTest : public PlaybackFixture {};

QStringList hashesOf(const QList<CDEpisode*>& episodes) {
    QStringList hashes;
    for (CDEpisode* e : episodes)
        hashes << FakePlaybackLibrary::of(e).hash;
    return hashes;
}

TEST_F(AudioSessionTest, PlayingPutsThePreviousEpisodeAtTheHeadOfUpNext) {
    CDEpisode* a = library->add(QStringLiteral("a"));
    CDEpisode* b = library->add(QStringLiteral("b"));
    CDEpisode* c = library->add(QStringLiteral("c"));
    session->appendToUpNext({b, c});
    session->playEpisode(a);
    session->playEpisode(b);
    EXPECT_EQ(session->episode(), b);
    // Starting from [b, c]: playing a has no previous episode to queue; playing b takes b out of
    // the list and puts a at its head, giving [a, c].
    EXPECT_EQ(hashesOf(session->playlist()), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    session->playEpisode(b); // the current one again: Up Next unchanged
    EXPECT_EQ(hashesOf(session->playlist()), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));

    // The engine continuing at an episode's end does not queue the previous one.
    session->playEpisode(c, false, 0);
    // With false as the second argument c leaves the list as before, but b, which was playing, is
    // not put back into it.
    EXPECT_EQ(hashesOf(session->playlist()), QStringList{QStringLiteral("a")});
}

TEST_F(AudioSessionTest, EpisodeWithoutPlayableMediumBeepsAndChangesNothing) {
    CDEpisode* a = library->add(QStringLiteral("a"));
    CDEpisode* silent = library->add(QStringLiteral("silent"));
    of(silent).playable = false;
    session->playEpisode(a);
    session->playEpisode(silent);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(session->episode(), a);
    EXPECT_EQ(engine->playingEpisode(), a);
}

TEST_F(AudioSessionTest, UpNextOperationsMoveInsteadOfDuplicating) {
    CDEpisode* current = library->add(QStringLiteral("current"));
    CDEpisode* a = library->add(QStringLiteral("a"));
    CDEpisode* b = library->add(QStringLiteral("b"));
    CDEpisode* c = library->add(QStringLiteral("c"));
    session->playEpisode(current);
    session->appendToUpNext({a, b, current});
    EXPECT_EQ(hashesOf(session->playlist()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The given order is kept at the head, and b moves from its old place: [a, b] becomes [c, b,
    // a].
    session->prependToUpNext({c, b});
    EXPECT_EQ(hashesOf(session->playlist()),
              (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    session->appendToUpNext({c});
    EXPECT_EQ(hashesOf(session->playlist()),
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    // The target index counts after the removal: [b, a, c] without b is [a, c], and inserting at 2
    // gives [a, c, b]. Counting before the removal would give [a, b, c].
    session->reorderUpNextEpisodeFromIndex(0, 2);
    EXPECT_EQ(hashesOf(session->playlist()),
              (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
    session->reorderUpNextEpisodeFromIndex(2, 0);
    EXPECT_EQ(hashesOf(session->playlist()),
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    session->eraseEpisodesFromUpNext({a});
    EXPECT_EQ(hashesOf(session->playlist()), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    session->insertUpNextEpisode(a, 1);
    EXPECT_EQ(hashesOf(session->playlist()),
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    session->eraseAllEpisodesFromUpNext();
    EXPECT_TRUE(session->playlist().isEmpty());
    EXPECT_EQ(defaults().stringArrayForKey(QStringLiteral("PlaybackPlaylist")), QStringList{});
}

TEST_F(AudioSessionTest, SessionSurvivesARestartAndTheFirstPlayResumes) {
    CDEpisode* a = library->add(QStringLiteral("a"), 0, 1000);
    CDEpisode* b = library->add(QStringLiteral("b"), 0, 1000);
    // An episode without a guid can be queued, but it is left out of the stored list, as the check
    // of PlaybackPlaylist shows.
    CDEpisode* noGuid = library->add(QStringLiteral("noguid"), 0, 0, QString());
    CDEpisode* gone = library->add(QStringLiteral("gone"));
    playReady(a);
    // Playing b after a puts a in Up Next, which is why the stored list starts with a although
    // only noGuid and gone were appended.
    session->playEpisode(b);
    session->appendToUpNext({noGuid, gone});
    backend->becomeReady(1000);
    // 321 is the position the first play after the restart must resume at; the 30 seconds that
    // follow let it be stored without any pause or close.
    backend->setTime(321);
    clock->advance(30); // a temporary position, as if the program then crashed
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("PlaybackEpisode")), QStringLiteral("b"));
    EXPECT_EQ(defaults().stringArrayForKey(QStringLiteral("PlaybackPlaylist")),
              (QStringList{QStringLiteral("a"), QStringLiteral("gone")}));

    // Deleted between the two runs, so restoring has to drop it from the list read back.
    of(gone).deleted = true;
    posted.clear();
    relaunch();
    EXPECT_EQ(session->episode(), b);
    EXPECT_EQ(hashesOf(session->playlist()), QStringList{QStringLiteral("a")});
    // Restoring sets the session's episode but opens nothing, so session and engine differ until
    // the first play.
    EXPECT_EQ(engine->playingEpisode(), nullptr);
    EXPECT_TRUE(posted.contains(QStringLiteral("AudioSessionDidRestorePlaybackNotification")));

    // This is the session's current episode already, yet it must be opened because the engine has
    // none, and Up Next must not change by it.
    session->playEpisode(session->episode());
    EXPECT_EQ(backend->openedStart(), 321);
    EXPECT_EQ(hashesOf(session->playlist()), QStringList{QStringLiteral("a")});
}

// The query only looks: head stays in Up Next through each call. With the network unreachable it
// qualifies through the streaming setting or a cached download, and an unplayable medium or a
// disabled continuation rules it out in spite of the download.
TEST_F(AudioSessionTest, NextPlayableEpisode) {
    CDEpisode* head = library->add(QStringLiteral("head"));
    session->appendToUpNext({head});
    EXPECT_EQ(session->nextPlayableEpisode(), head);

    BRApplication::sharedApplication()->setNetworkAccessTechnology(BRApplication::NetworkUnreachable);
    EXPECT_EQ(session->nextPlayableEpisode(), nullptr);
    defaults().setBool(QStringLiteral("EnableStreamingOver3G"), true);
    EXPECT_EQ(session->nextPlayableEpisode(), head);
    defaults().setBool(QStringLiteral("EnableStreamingOver3G"), false);
    downloads->cached << head;
    EXPECT_EQ(session->nextPlayableEpisode(), head);

    of(head).playable = false;
    EXPECT_EQ(session->nextPlayableEpisode(), nullptr);
    of(head).playable = true;
    session->disableContinuousPlaybackForCurrentEpisode();
    EXPECT_EQ(session->nextPlayableEpisode(), nullptr);
    // Playing another episode lifts the block, which held only for the episode current when it was
    // set.
    session->playEpisode(library->add(QStringLiteral("other")));
    EXPECT_EQ(session->nextPlayableEpisode(), head);
}

TEST_F(AudioSessionTest, DisabledContinuationClosesAtTheEnd) {
    // With the setting on, b would follow by itself, so the close at the end can only come from
    // the disabled continuation.
    defaults().setBool(QStringLiteral("EnableContinuousPlaybackOfUpNext"), true);
    CDEpisode* a = library->add(QStringLiteral("a"), 0, 100);
    session->appendToUpNext({library->add(QStringLiteral("b"))});
    playReady(a, 100);
    // This has to come after playback starts, because playing an episode clears the block.
    session->disableContinuousPlaybackForCurrentEpisode();
    backend->setTime(100);
    backend->reachEnd();
    EXPECT_EQ(engine->playingEpisode(), nullptr);
    EXPECT_EQ(session->episode(), nullptr);
    EXPECT_EQ(session->playlist().size(), 1);
}

TEST_F(AudioSessionTest, PlayChapterSeeksWithinThePlayingEpisodeOrOpensIt) {
    CDEpisode* a = library->add(QStringLiteral("a"), 500, 1000);
    // The chapter is represented by this local number, so it must stay alive for both
    // playChapter() calls. Both land at 61, one second past the chapter's 60.
    double timecode = 60;
    auto* chapter = reinterpret_cast<CDChapter*>(&timecode);
    playReady(a);
    // Clears what opening the episode recorded, so that the chapter's seek is the only one
    // counted.
    backend->clearRecords();
    session->playChapter(chapter);
    ASSERT_EQ(backend->seeks().size(), 1);
    EXPECT_EQ(backend->seeks().constFirst().seconds, 61);
    EXPECT_EQ(backend->seeks().constFirst().tolerance, MediaBackend::SeekTolerance::Precise);

    engine->close();
    // Makes a the session's episode without opening it, so playChapter() has to open the engine,
    // at 61 and not at the 500 the episode was added with.
    session->restorePlaybackState(QStringLiteral("a"), {}, -1);
    session->playChapter(chapter);
    EXPECT_EQ(engine->playingEpisode(), a);
    EXPECT_EQ(backend->openedStart(), 61);
}

// ---------------------------------------------------------------------------------------------
// Sleep timer

class SleepTimerTest : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        defaults().setBool(QStringLiteral("UISoundEnabled"), true);
        // These handlers live in the shared BRApplication and this one captures the fixture, so
        // TearDown() must remove them before the fixture goes.
        BRApplication::sharedApplication()->setSoundPlayer([this](const QString& name) { sounds << name; });
        BRApplication::sharedApplication()->setPlaybackPausedTest([] { return true; });
        playReady(library->add(QStringLiteral("a"), 0, 7200), 7200);
    }
    void TearDown() override {
        BRApplication::sharedApplication()->setSoundPlayer({});
        BRApplication::sharedApplication()->setPlaybackPausedTest({});
        PlaybackFixture::TearDown();
    }
    QStringList sounds;
};

TEST_F(SleepTimerTest, TicksTenSecondsBeforeAndPausesAtTheEnd) {
    // One minute is 60 seconds: the tick is due at 50, between the checks at 49.9 and 50.1, and
    // the pause at 60, which the last step passes at 60.1.
    session->setTimerValue(1);
    EXPECT_EQ(session->timerRemainingTime(), 60);
    clock->advance(49.9);
    EXPECT_TRUE(sounds.isEmpty());
    clock->advance(0.2);
    EXPECT_EQ(sounds, QStringList{QStringLiteral("ClockTicking")});
    EXPECT_FALSE(engine->isPaused());
    clock->advance(10);
    EXPECT_TRUE(engine->isPaused());
    EXPECT_EQ(session->timerValue(), 0);
    EXPECT_FALSE(session->stopDate().isValid());
    EXPECT_EQ(session->timerRemainingTime(), 0);
}

TEST_F(SleepTimerTest, CancellingOrReplacingTheTimerCancelsThePendingPause) {
    session->setTimerValue(1);
    clock->advance(55); // the warning sounded; the pause is 5 seconds away
    session->setTimerValue(0);
    EXPECT_FALSE(session->stopDate().isValid());
    EXPECT_EQ(session->timerRemainingTime(), 0);
    clock->advance(30);
    EXPECT_FALSE(engine->isPaused());

    session->setTimerValue(1);
    clock->advance(55);
    session->setTimerValue(2); // a new timer: the old one's pause must not come
    // The old pause was due 5 seconds after the change; the new timer runs 120 seconds from it, so
    // nothing happens at 30 and playback has paused by 125.
    clock->advance(30);
    EXPECT_FALSE(engine->isPaused());
    EXPECT_EQ(session->timerValue(), 2);
    clock->advance(95);
    EXPECT_TRUE(engine->isPaused());
}

// The Sleep Timer menu of the Controls and tray menus: the choice sets the session's timer, the
// running value is checked, the title counts down, and playback pauses when the time is up.
TEST_F(SleepTimerTest, TheMenuSetsTheTimerShowsTheTimeLeftAndPlaybackPausesAtTheEnd) {
    BRSleepTimerMenu menu(session);
    QStringList titles;
    QAction* fifteen = nullptr;
    QAction* off = nullptr;
    for (QAction* item : menu.actions()) {
        if (item->isSeparator())
            continue;
        titles << item->text();
        if (item->text() == QStringLiteral("15 Minutes"))
            fifteen = item;
        if (item->text() == QStringLiteral("Off"))
            off = item;
    }
    EXPECT_EQ(titles, (QStringList{"Off", "5 Minutes", "10 Minutes", "15 Minutes", "30 Minutes", "45 Minutes",
                                   "60 Minutes", "90 Minutes", "120 Minutes"}));
    ASSERT_TRUE(fifteen && off);
    EXPECT_TRUE(off->isChecked());
    EXPECT_EQ(menu.title(), QStringLiteral("Sleep Timer"));

    fifteen->trigger();
    EXPECT_EQ(session->timerValue(), 15);
    EXPECT_TRUE(fifteen->isChecked());
    EXPECT_FALSE(off->isChecked());
    EXPECT_EQ(menu.title(), QStringLiteral("Sleep Timer (15:00 left)"));
    fifteen->trigger(); // choosing the running value again keeps it checked
    // Triggering a checkable QAction can toggle it off, so the menu has to keep the mark in step
    // with the timer.
    EXPECT_TRUE(fifteen->isChecked());

    clock->advance(61);
    // The title is refreshed by hand here; 900 seconds less 61 leaves 839, which is 13:59.
    menu.updateItems();
    EXPECT_EQ(menu.title(), QStringLiteral("Sleep Timer (13:59 left)"));
    EXPECT_FALSE(engine->isPaused());
    clock->advance(13 * 60 + 59);
    EXPECT_TRUE(engine->isPaused());
    EXPECT_EQ(session->timerValue(), 0);
    EXPECT_TRUE(off->isChecked()); // the session's change reaches the menu by itself
    EXPECT_FALSE(fifteen->isChecked());
    EXPECT_EQ(menu.title(), QStringLiteral("Sleep Timer"));

    // Off cancels a running timer: playback goes on.
    engine->play();
    fifteen->trigger();
    off->trigger();
    EXPECT_EQ(session->timerValue(), 0);
    clock->advance(20 * 60);
    EXPECT_FALSE(engine->isPaused());
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds; unlike the shorter times above, the title
    // has an hours part and pads the minutes.
    EXPECT_EQ(BRSleepTimerMenu::titleForRemainingTime(3725), QStringLiteral("Sleep Timer (1:02:05 left)"));
}

// ---------------------------------------------------------------------------------------------
// Power, sleep, removed downloads

TEST_F(AudioSessionTest, DisplayStaysAwakeWhileMovingVideoPlays) {
    CDEpisode* video = library->add(QStringLiteral("video"));
    session->playEpisode(video);
    // The two flags passed as true make this count as moving video; playReady(), used for the
    // audio episode below, leaves the display free to sleep.
    backend->becomeReady(1000, true, true);
    EXPECT_TRUE(session->isPreventingDisplaySleep());
    ASSERT_EQ(power->held.size(), 1);
    EXPECT_EQ(power->held.first().name, QStringLiteral("Playing video content"));
    engine->pause();
    EXPECT_FALSE(session->isPreventingDisplaySleep());
    EXPECT_TRUE(power->held.isEmpty());

    // A failed release keeps the flag; the next pause retries.
    engine->play();
    power->failRelease = true;
    engine->pause();
    // The flag stays true because the assertion could not be released, so the later pause still
    // has something to release; clearing it here would leave the display awake for good.
    EXPECT_TRUE(session->isPreventingDisplaySleep());
    power->failRelease = false;
    engine->play();
    engine->pause();
    EXPECT_FALSE(session->isPreventingDisplaySleep());

    CDEpisode* audio = library->add(QStringLiteral("audio"));
    playReady(audio);
    EXPECT_FALSE(session->isPreventingDisplaySleep());
}

TEST_F(AudioSessionTest, ComputerStaysAwakeWhileTheSettingIsOn) {
    EXPECT_FALSE(session->isPreventingSystemSleep());
    defaults().setBool(QStringLiteral("DisableAutoLock"), true);
    // No restart or playback is needed: the change of the setting itself takes the assertion, and
    // changing it back releases it.
    EXPECT_TRUE(session->isPreventingSystemSleep());
    EXPECT_EQ(power->count(PowerAssertions::Type::PreventUserIdleSystemSleep), 1);
    defaults().setBool(QStringLiteral("DisableAutoLock"), false);
    EXPECT_FALSE(session->isPreventingSystemSleep());
    EXPECT_TRUE(power->held.isEmpty());

    defaults().setBool(QStringLiteral("DisableAutoLock"), true);
    relaunch(); // held again from the start
    EXPECT_TRUE(session->isPreventingSystemSleep());
}

TEST_F(AudioSessionTest, PausesBeforeTheComputerSleeps) {
    playReady(library->add(QStringLiteral("a")));
    EXPECT_FALSE(engine->isPaused());
    sleepMonitor->sleep();
    EXPECT_TRUE(engine->isPaused());
}

TEST_F(AudioSessionTest, RemovingThePlayingDownloadStops) {
    CDEpisode* a = library->add(QStringLiteral("a"));
    CDEpisode* other = library->add(QStringLiteral("other"));
    downloads->cached << a << other;
    playReady(a);
    downloads->removeCacheForEpisode(other, false);
    // Another episode's download going away must not touch playback; only the playing one's closes
    // both session and engine.
    EXPECT_EQ(session->episode(), a);
    downloads->removeCacheForEpisode(a, false);
    EXPECT_EQ(session->episode(), nullptr);
    EXPECT_EQ(engine->playingEpisode(), nullptr);
}

TEST_F(AudioSessionTest, ChaptersFoundInTheFileAreStoredOnceEvenWhenThereAreNone) {
    CDEpisode* a = library->add(QStringLiteral("a"));
    playReady(a);
    const int synced = library->syncedSaves;
    // The answer is that no chapters were found; it still causes one synced save although there is
    // nothing to store.
    metadata->answer(std::nullopt);
    EXPECT_EQ(library->syncedSaves, synced + 1);
    EXPECT_TRUE(of(a).storedChapters.isEmpty());
}

} // namespace

namespace {

TEST_F(AudioSessionTest, SharedSessionAndEngineFindEachOtherWhicheverIsAskedFirst) {
    for (bool sessionFirst : {true, false}) {
        AudioSession::makeSharedAudioSession(environment);
        // The first round asks for the session before the engine; the second leaves the pointer
        // null so that the engine is asked first.
        AudioSession* shared = sessionFirst ? AudioSession::sharedAudioSession() : nullptr;
        PlaybackManager* sharedEngine = PlaybackManager::playbackManager();
        if (!shared)
            shared = AudioSession::sharedAudioSession();
        EXPECT_EQ(AudioSession::sharedAudioSession(), shared);
        shared->appendToUpNext({library->add(QStringLiteral("x")), library->add(QStringLiteral("y"))});
        // Only shared was given episodes, so the engine can report a playlist only by asking this
        // session.
        EXPECT_TRUE(sharedEngine->hasPlaylist()) << sessionFirst; // the engine knows this session
        shared->playEpisode(library->add(QStringLiteral("z")));
        EXPECT_EQ(sharedEngine->playingEpisode(), shared->episode()) << sessionFirst;
        // Both are deleted so that the next round starts with neither of them made.
        delete shared;
        delete sharedEngine;
    }
}

} // namespace
