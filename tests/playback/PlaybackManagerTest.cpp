// The engine's rules over the fake media engine: resume positions, the temporary positions,
// readiness and the automatic start, the transport, the end of an episode and closing.
#include "PlaybackFixture.h"

#include <cmath>

namespace {

using Seek = FakeMediaBackend::Seek;
using Tolerance = MediaBackend::SeekTolerance;

// Adds nothing to the fixture; it gives the tests that take no parameters a suite name of their
// own.
class PlaybackManagerTest : public PlaybackFixture {};

// ---------------------------------------------------------------------------------------------
// Resume positions

struct ResumeCase {
    const char* name;
    qint64 storedPosition;
    qint64 storedDuration;
    int temporary; // -1: none
    // 0 means that no time was asked for.
    double explicitTime;
    double expectedStart;
};

class ResumeTest : public PlaybackFixture, public ::testing::WithParamInterface<ResumeCase> {};

// Checks the order of precedence: a time given by the caller, then the temporary position kept in
// the defaults, then the position stored in the library.
TEST_P(ResumeTest, OpensAtTheResumePoint) {
    const ResumeCase& c = GetParam();
    CDEpisode* e = library->add(QStringLiteral("hash"), c.storedPosition, c.storedDuration);
    // Written before playing, since the start position is worked out when the item opens. The key
    // is the episode's hash.
    if (c.temporary >= 0)
        defaults().setObject(QStringLiteral("TemporaryPlaybackPositions"),
                             QVariantMap{{QStringLiteral("hash"), c.temporary}});
    session->playEpisode(e, true, c.explicitTime);
    EXPECT_EQ(backend->openedStart(), c.expectedStart);
    EXPECT_EQ(backend->openedUrl().string(), QStringLiteral("https://example.test/hash.mp3"));
}

// At 996 of 1000 just 4 s are left, so playback starts over at 0; a temporary position of 7 still
// wins there. With a duration of 0 the distance to the end is unknown and the stored 50 is used as
// it is.
INSTANTIATE_TEST_SUITE_P(Cases, ResumeTest,
                         ::testing::Values(ResumeCase{"stored", 100, 1000, -1, 0, 100},
                                           ResumeCase{"nearTheEnd", 996, 1000, -1, 0, 0},
                                           ResumeCase{"noDuration", 50, 0, -1, 0, 50},
                                           ResumeCase{"temporaryWins", 100, 1000, 300, 0, 300},
                                           ResumeCase{"temporaryWinsNearTheEnd", 996, 1000, 7, 0, 7},
                                           ResumeCase{"explicitTime", 100, 1000, 300, 42.5, 42.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cached episode must bypass its media address, which is left at the https one that add() gave
// it.
TEST_F(PlaybackManagerTest, DownloadIsPlayedFromTheFileAndEscapesAreUndoneOnce) {
    CDEpisode* downloaded = library->add(QStringLiteral("d"));
    downloads->cached.insert(downloaded);
    session->playEpisode(downloaded);
    EXPECT_EQ(backend->openedUrl().string(), QStringLiteral("file:///downloads/d.mp3"));

    CDEpisode* escaped = library->add(QStringLiteral("e"));
    // "%25" is an escaped percent sign, so "%2520" undone once gives "%20". Undoing it twice would
    // give a space and ask for a different file.
    of(escaped).media = Url(QStringLiteral("https://example.test/a%2520b.mp3"));
    session->playEpisode(escaped);
    EXPECT_EQ(backend->openedUrl().string(), QStringLiteral("https://example.test/a%20b.mp3"));
}

TEST_F(PlaybackManagerTest, EpisodeWithoutAUsableURLFailsAndCloses) {
    // A feed's enclosure never opens a local file or device: only downloads play from files.
    for (const QString& url :
         {QString(), QStringLiteral("ftp://example.test/x.mp3"), QStringLiteral("not a url"),
          QStringLiteral("file:///etc/passwd"), QStringLiteral("file:///dev/video0"),
          QStringLiteral("dvd://1"), QStringLiteral("av://lavfi:sine")}) {
        // The hash repeats from round to round without harm, as the episode is passed by pointer
        // and not looked up.
        CDEpisode* e = library->add(QStringLiteral("bad"));
        of(e).media = Url(url);
        // Cleared in each round, so the end notification must come from this episode and not from
        // the one before.
        posted.clear();
        session->playEpisode(e);
        EXPECT_TRUE(engine->isFailed()) << url.toStdString();
        EXPECT_EQ(engine->playingEpisode(), nullptr);
        EXPECT_EQ(session->episode(), nullptr);
        EXPECT_TRUE(posted.contains(QStringLiteral("MPPlaybackManagerDidEndNotification")));
        EXPECT_EQ(engine->state(), 0);
        EXPECT_TRUE(engine->isPaused());
        // Beyond the engine's own state, the backend must not have been given the address at all.
        EXPECT_TRUE(backend->openedUrl().isEmpty()) << url.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// Readiness, automatic start, saving

TEST_F(PlaybackManagerTest, ReadinessAppliesTheFeedSpeedAndStartsWhenLikelyToKeepUp) {
    CDEpisode* e = library->add(QStringLiteral("a"));
    // Setting 1 is the second entry of the speed table, 1.5. It is set on the feed alone, so the
    // rate below shows that the feed's value is used.
    of(e).feedSettings.insert(QStringLiteral("DefaultPlaybackSpeed"), 1);
    session->playEpisode(e);
    // The states as these tests see them: 0 with nothing open, 1 while opening, 2 while waiting
    // for data, 3 once ready, whether playing or paused.
    EXPECT_EQ(engine->state(), 1);
    EXPECT_FALSE(engine->isPaused()); // opening reads as not paused
    backend->becomeReady(600);
    EXPECT_TRUE(engine->isReady());
    EXPECT_EQ(engine->state(), 3);
    EXPECT_EQ(engine->speedControl(), 1);
    EXPECT_EQ(backend->rate(), 1.5);
    EXPECT_EQ(engine->duration(), 600);
    // Exact equality works because the manual clock stands still between the start and this check.
    EXPECT_EQ(of(e).lastPlayed, clock->now());
    // Started from the beginning: the sharing services hear of it.
    ASSERT_EQ(sharing->events.size(), 1);
    // Event 0 goes with a start and event 1, in the tests further down, with a finished episode.
    EXPECT_EQ(sharing->events.constFirst().first, 0);
}

TEST_F(PlaybackManagerTest, WaitingItemStartsOnceMoreThanAMinuteIsLoaded) {
    CDEpisode* e = library->add(QStringLiteral("a"), 120, 3600);
    // Ready but not likely to keep up, which puts the engine into the waiting state instead of
    // starting it.
    playReady(e, 3600, 0, false);
    EXPECT_EQ(engine->state(), 2);
    EXPECT_TRUE(engine->isWaitingForLoad());
    EXPECT_FALSE(engine->isPaused());
    // The two values lie on either side of the limit: 59 leaves it waiting, 61 starts it, although
    // the item has still not been reported as likely to keep up.
    backend->setLoadedUntil(59);
    EXPECT_EQ(engine->state(), 2);
    backend->setLoadedUntil(61);
    EXPECT_EQ(engine->state(), 3);
    EXPECT_EQ(backend->rate(), 1.0);
    // No sharing event: it resumed at a stored position.
    EXPECT_TRUE(sharing->events.isEmpty());
}

TEST_F(PlaybackManagerTest, PauseWhileWaitingCancelsTheAutomaticStart) {
    CDEpisode* e = library->add(QStringLiteral("a"));
    playReady(e, 3600, 0, false);
    engine->pause();
    // Pausing ends the waiting: the state goes from 2 to 3 with the player standing still.
    EXPECT_EQ(engine->state(), 3);
    // Both grounds for an automatic start now hold, so the rate can stay at 0 only because the
    // pause called it off.
    backend->setLikelyToKeepUp(true);
    backend->setLoadedUntil(100);
    EXPECT_EQ(backend->rate(), 0.0);
    EXPECT_TRUE(engine->isPaused());
}

// Follows the two places a position is kept in. While playing, ticks write a temporary one to the
// defaults; when the player stops, the position goes to the library and the temporary entry is
// removed, so that it can't win over the newer one at the next resume.
TEST_F(PlaybackManagerTest, EveryStopOfThePlayerSavesThePositionAndDropsTheTemporaryOne) {
    CDEpisode* e = library->add(QStringLiteral("a"), 0, 1000);
    playReady(e);
    backend->setTime(95.7);
    clock->advance(30);
    // Whole seconds, cut off and not rounded: 95.7 is kept as 95.
    EXPECT_EQ(temporaryPositions().value(QStringLiteral("a")).toInt(), 95);
    const int syncedBefore = library->syncedSaves;
    backend->setTime(120.2);
    // The rate drops in the backend without a call to pause(), so the saving has to hang on the
    // player's rate and not on the engine's own method.
    backend->changeRate(0); // a stall
    EXPECT_EQ(of(e).position, 120);
    // Exactly one synced save for one stop.
    EXPECT_EQ(library->syncedSaves, syncedBefore + 1);
    EXPECT_FALSE(temporaryPositions().contains(QStringLiteral("a")));
    // Paused: no temporary position is written.
    clock->advance(60);
    EXPECT_FALSE(temporaryPositions().contains(QStringLiteral("a")));
}

// An item that is still opening has no position of its own yet. Saving on the way out would
// replace the stored 500 or 70 with a meaningless value, both when another episode takes over and
// when loading fails.
TEST_F(PlaybackManagerTest, GoodPositionIsNeverOverwrittenByAnItemThatWasNotReady) {
    CDEpisode* first = library->add(QStringLiteral("first"), 500, 1000);
    CDEpisode* second = library->add(QStringLiteral("second"), 70, 1000);
    session->playEpisode(first); // still opening
    session->playEpisode(second);
    EXPECT_EQ(of(first).position, 500);

    backend->failWith(Error(kBrimletErrorDomain, 1, QStringLiteral("unreadable")));
    EXPECT_TRUE(engine->isFailed());
    EXPECT_EQ(of(second).position, 70);
    EXPECT_EQ(session->episode(), nullptr);
}

TEST_F(PlaybackManagerTest, OpeningAnotherEpisodeSavesTheFirstAndKeepsTheSession) {
    CDEpisode* first = library->add(QStringLiteral("first"), 0, 1000);
    CDEpisode* second = library->add(QStringLiteral("second"));
    playReady(first);
    backend->setTime(333);
    // Cleared so that the comparison below covers the whole list: a change of episode may post
    // neither an end nor a second start.
    posted.clear();
    session->playEpisode(second);
    EXPECT_EQ(of(first).position, 333);
    EXPECT_EQ(posted, QStringList{QStringLiteral("MPPlaybackManagerDidChangeEpisodeNotification")});
    EXPECT_EQ(session->episode(), second);
    EXPECT_EQ(engine->playingEpisode(), second);
}

// While playing, the player's position counts and a change from outside is left alone. While
// paused, the player has to follow, or the next play would go on from the old place.
TEST_F(PlaybackManagerTest, OutsideChangeOfTheStoredPositionSeeksOnlyWhilePaused) {
    CDEpisode* e = library->add(QStringLiteral("a"), 0, 1000);
    playReady(e);
    backend->clearRecords();
    library->changePositionFromOutside(e, 200);
    EXPECT_TRUE(backend->seeks().isEmpty());
    engine->pause();
    library->changePositionFromOutside(e, 250);
    // Exactly one seek: the position saved by the pause is announced to observers as well and must
    // not come back as a seek.
    ASSERT_EQ(backend->seeks().size(), 1);
    EXPECT_EQ(backend->seeks().constFirst().seconds, 250);
}

TEST_F(PlaybackManagerTest, FirstTickStoresTheDurationOfAnEpisodeWithoutOne) {
    CDEpisode* e = library->add(QStringLiteral("a"), 0, 0);
    playReady(e, 1234.9);
    clock->advance(1);
    // The length is cut to whole seconds, 1234.9 to 1234, and the tick one second after the start
    // is what stores it.
    EXPECT_EQ(of(e).duration, 1234);

    // An unknown length is never stored.
    CDEpisode* live = library->add(QStringLiteral("live"), 0, 0);
    // NaN is how a length that is not known arrives here. It has to be caught before the
    // conversion, since turning NaN into an integer has no defined result; the engine reports 0
    // instead.
    playReady(live, std::nan(""));
    clock->advance(1);
    EXPECT_EQ(of(live).duration, 0);
    EXPECT_EQ(engine->duration(), 0);
}

// ---------------------------------------------------------------------------------------------
// Transport

TEST_F(PlaybackManagerTest, SpeedTable) {
    // Two of the rates are floats widened to double. double(1.2f) is not equal to 1.2, so the
    // exact comparison needs the same conversion here.
    const double rates[] = {1.0, 1.5, double(0.71f), double(1.2f), 2.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(PlaybackManager::rateForSpeedControl(i), rates[i]) << i;
    // A setting outside the table gives 0, which as a rate would mean paused; setSpeedControl
    // therefore has to leave the player alone, as checked at the end.
    EXPECT_EQ(PlaybackManager::rateForSpeedControl(5), 0);
    EXPECT_EQ(PlaybackManager::rateForSpeedControl(-1), 0);

    CDEpisode* e = library->add(QStringLiteral("a"));
    playReady(e);
    // Ends on 1, so the rate stands at 1.5 when the setting outside the table is tried.
    for (int i : {2, 3, 4, 0, 1}) {
        engine->setSpeedControl(i);
        EXPECT_EQ(backend->rate(), rates[i]) << i;
        EXPECT_EQ(defaults().integerForKey(QStringLiteral("DefaultPlaybackSpeed")), i);
    }
    // Outside the table: the rate stays.
    engine->setSpeedControl(7);
    EXPECT_EQ(backend->rate(), 1.5);
}

TEST_F(PlaybackManagerTest, SpeedChosenWhilePausedAppliesAtTheNextPlay) {
    CDEpisode* e = library->add(QStringLiteral("a"));
    playReady(e);
    engine->pause();
    engine->setSpeedControl(4);
    // Giving the player a rate above 0 would start it, so a choice made during a pause goes to the
    // defaults alone until play() applies it.
    EXPECT_EQ(backend->rate(), 0.0);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("DefaultPlaybackSpeed")), 4);
    engine->play();
    EXPECT_EQ(backend->rate(), 2.0);
}

TEST_F(PlaybackManagerTest, TickCorrectsARateChangedBehindTheEnginesBack) {
    CDEpisode* e = library->add(QStringLiteral("a"));
    playReady(e);
    // Setting 3 asks for 1.2. A rate of 1.21 is 0.01 off and is tolerated; 1.0 is 0.2 off and the
    // next tick puts it right.
    engine->setSpeedControl(3);
    backend->changeRate(1.21);
    clock->advance(1);
    EXPECT_EQ(backend->rate(), 1.21); // within 0.02
    backend->changeRate(1.0);
    clock->advance(1);
    EXPECT_EQ(backend->rate(), double(1.2f));
}

struct ReplayCase {
    const char* name;
    bool setting;
    double pausedSeconds;
    double time;
    double expectedSeek; // -1: no seek
};

class ReplayAfterPauseTest : public PlaybackFixture, public ::testing::WithParamInterface<ReplayCase> {};

// The pause is measured on the manual clock, so long waits cost no real time. Whatever the seek,
// play() must end with the player at normal rate.
TEST_P(ReplayAfterPauseTest, GoesBackAfterALongPause) {
    const ReplayCase& c = GetParam();
    defaults().setBool(QStringLiteral("ReplayAfterPause"), c.setting);
    CDEpisode* e = library->add(QStringLiteral("a"));
    playReady(e);
    backend->setTime(c.time);
    engine->pause();
    clock->advance(c.pausedSeconds);
    // Cleared after the pause, so a seek found below was made by play().
    backend->clearRecords();
    engine->play();
    if (c.expectedSeek < 0) {
        EXPECT_TRUE(backend->seeks().isEmpty());
    } else {
        ASSERT_EQ(backend->seeks().size(), 1);
        EXPECT_EQ(backend->seeks().constFirst().seconds, c.expectedSeek);
    }
    EXPECT_EQ(backend->rate(), 1.0);
}

// The limit lies between 599 and 601 seconds of pause. The step back is 30 s from the whole
// second: 500.8 becomes 500 and then 470. At 20 s the result would be negative, so it is held at
// 0.
INSTANTIATE_TEST_SUITE_P(Cases, ReplayAfterPauseTest,
                         ::testing::Values(ReplayCase{"after601", true, 601, 500.8, 470},
                                           ReplayCase{"after599", true, 599, 500.8, -1},
                                           ReplayCase{"earlyInTheEpisode", true, 700, 20, 0},
                                           ReplayCase{"settingOff", false, 700, 500, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SkipCase {
    const char* name;
    double time;
    double duration;
    bool forward;
    double expectedSeek; // -1: no seek
};

class SkipTest : public PlaybackFixture, public ::testing::WithParamInterface<SkipCase> {};

// Both periods are set on the feed, so the outcome does not hang on what the defaults hold.
TEST_P(SkipTest, SkipsByTheFeedsPeriods) {
    const SkipCase& c = GetParam();
    CDEpisode* e = library->add(QStringLiteral("a"));
    of(e).feedSettings.insert(QStringLiteral("PlayerSkipForwardPeriod"), 30);
    of(e).feedSettings.insert(QStringLiteral("PlayerSkipBackPeriod"), 30);
    playReady(e, c.duration);
    backend->setTime(c.time);
    backend->clearRecords();
    if (c.forward)
        engine->seekForward();
    else
        engine->seekBackward();
    if (c.expectedSeek < 0) {
        EXPECT_TRUE(backend->seeks().isEmpty());
    } else {
        ASSERT_EQ(backend->seeks().size(), 1);
        EXPECT_EQ(backend->seeks().constFirst().seconds, c.expectedSeek);
        // Skips use the default tolerance; jumps to a chapter ask for a precise seek.
        EXPECT_EQ(backend->seeks().constFirst().tolerance, Tolerance::Default);
    }
}

// Times are cut to whole seconds first: 100.7 gives 70 back and 130 forward. Backward stops at 0
// and does nothing at 1.5 s. Forward stops one second before the end, so 995 plus 30 becomes 999;
// with an unknown length there is no such limit and 100 becomes 130.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkipTest,
    ::testing::Values(SkipCase{"backInTheFirstSeconds", 1.5, 1000, false, -1},
                      SkipCase{"backToTheStart", 10, 1000, false, 0},
                      SkipCase{"back", 100.7, 1000, false, 70}, SkipCase{"forward", 100.7, 1000, true, 130},
                      SkipCase{"forwardNearTheEnd", 995, 1000, true, 999},
                      SkipCase{"forwardWithUnknownLength", 100, std::nan(""), true, 130}),
    [](const auto& info) { return std::string(info.param.name); });

// Holding the control repeats a seek every half second with a step that grows. The clock fires the
// repeats one by one, so the whole sequence can be compared exactly.
TEST_F(PlaybackManagerTest, ScrubStepsGrowTheLongerTheControlIsHeld) {
    CDEpisode* e = library->add(QStringLiteral("a"));
    playReady(e, 5000);
    backend->setTime(1000);
    backend->clearRecords();
    engine->beginSeekingForward();
    EXPECT_TRUE(engine->isSeeking());
    // 8.5 seconds at one firing per half second make 17 steps, 965 s in all. From 1000 that ends
    // at 1965, well inside the 5000 s, so no step is shortened by the end.
    clock->advance(8.5);
    engine->endSeeking();
    EXPECT_FALSE(engine->isSeeking());
    QList<double> steps;
    // Seeks are recorded as target times; the difference from the one before gives the step.
    double previous = 1000;
    for (const Seek& seek : backend->seeks()) {
        steps << seek.seconds - previous;
        previous = seek.seconds;
    }
    // Firings at 0.5, 1.0 ... 8.5 seconds after the press.
    EXPECT_EQ(steps, (QList<double>{1, 2, 2, 5, 5, 10, 10, 15, 15, 30, 30, 60, 60, 120, 120, 240, 240}));
    clock->advance(5);
    // Five more seconds would bring ten more firings if letting go had not stopped the timer.
    EXPECT_EQ(backend->seeks().size(), steps.size());

    // Backward never below 0; forward never past the whole duration.
    backend->setTime(3);
    backend->clearRecords();
    engine->beginSeekingBackward();
    // Six firings of at least one second would pass the start from 3 s, so the lower limit really
    // comes into play; the same goes for the upper one from 4999 s.
    clock->advance(3);
    engine->endSeeking();
    for (const Seek& seek : backend->seeks())
        EXPECT_GE(seek.seconds, 0);
    backend->setTime(4999);
    backend->clearRecords();
    engine->beginSeekingForward();
    clock->advance(3);
    engine->endSeeking();
    for (const Seek& seek : backend->seeks())
        EXPECT_LE(seek.seconds, 5000);
}

// The position is a fraction of the duration. After the slider is moved, the chosen value is
// reported for a second, so that the slider does not jump back while the seek is still on its way.
TEST_F(PlaybackManagerTest, PositionFollowsTheSliderForASecond) {
    CDEpisode* e = library->add(QStringLiteral("a"));
    playReady(e, 1000);
    backend->setTime(100);
    EXPECT_DOUBLE_EQ(engine->position(), 0.1);
    engine->setPosition(0.5);
    ASSERT_FALSE(backend->seeks().isEmpty());
    // 0.5 of 1000 s is a seek to 500 s.
    EXPECT_EQ(backend->seeks().constLast().seconds, 500);
    backend->setTime(480); // the seek is not carried out yet
    EXPECT_DOUBLE_EQ(engine->position(), 0.5);
    // Just past the second: the player's own time counts again, and 480 of 1000 gives 0.48.
    clock->advance(1.1);
    EXPECT_DOUBLE_EQ(engine->position(), 0.48);
}

TEST_F(PlaybackManagerTest, FirstVolumeChangeToZeroMutesAndIsStored) {
    CDEpisode* e = library->add(QStringLiteral("a"));
    playReady(e);
    EXPECT_FLOAT_EQ(backend->volume(), engine->volume());
    engine->setVolume(0);
    EXPECT_FLOAT_EQ(backend->volume(), 0);
    // 0 is a volume like another and must be stored as such, not taken for "not set"; the next
    // episode then opens muted.
    EXPECT_EQ(defaults().doubleForKey(QStringLiteral("PlaybackVolume")), 0.0);
    // Every new player gets the stored volume.
    session->playEpisode(library->add(QStringLiteral("b")));
    EXPECT_FLOAT_EQ(backend->volume(), 0);
}

// ---------------------------------------------------------------------------------------------
// Chapters

class ChapterTest : public PlaybackFixture {
protected:
    // The base set-up has to run first, and the episode must be playing before answer() is called,
    // since metadata that has not been asked for has no completion to run. Recorded seeks are
    // cleared at the end, so each test counts from zero.
    void SetUp() override {
        PlaybackFixture::SetUp();
        episode = library->add(QStringLiteral("a"));
        playReady(episode, 1000);
        PlaybackMetadata found;
        // Chapters cover 10 to 100, 100 to 400 and 400 onwards, where -1 stands for an open end.
        // The first ten seconds belong to no chapter.
        found.chapters = {{10, 100, QStringLiteral("One"), {}},
                          {100, 400, QStringLiteral("Two"), {}},
                          {400, -1, QStringLiteral("Three"), Url(QStringLiteral("https://example.test/3"))}};
        found.artworks = {{0, {}}, {350, {}}};
        metadata->answer(found);
        backend->clearRecords();
    }
    CDEpisode* episode = nullptr;
};

TEST_F(ChapterTest, CurrentChapterAndArtworkFollowTheTimeline) {
    // At time 0 no chapter has begun, hence -1, while the first artwork applies from 0.
    EXPECT_EQ(engine->currentChapter(), -1);
    EXPECT_EQ(engine->currentArtwork(), 0);
    backend->setTime(150);
    // The time was set behind the engine's back; a tick makes it work out the chapter again.
    clock->advance(1);
    EXPECT_EQ(engine->currentChapter(), 1);
    EXPECT_EQ(engine->currentArtwork(), 0);
    backend->setTime(400);
    clock->advance(1);
    // A chapter includes its start and excludes its end: exactly 400 belongs to the third. The
    // second artwork, from 350, has come in as well.
    EXPECT_EQ(engine->currentChapter(), 2);
    EXPECT_EQ(engine->currentArtwork(), 1);
}

TEST_F(ChapterTest, NextAndPreviousChapter) {
    engine->nextChapter(); // before the first chapter: to the first
    ASSERT_EQ(backend->seeks().size(), 1);
    EXPECT_EQ(backend->seeks().at(0).seconds, 10);
    EXPECT_EQ(backend->seeks().at(0).tolerance, Tolerance::Precise);
    // The target counts as current at once, without waiting for a tick.
    EXPECT_EQ(engine->currentChapter(), 0);

    engine->previousChapter(); // in the first: nothing
    EXPECT_EQ(backend->seeks().size(), 1);

    backend->setTime(450);
    clock->advance(1);
    engine->nextChapter(); // in the last: nothing
    EXPECT_EQ(backend->seeks().size(), 1);
    engine->previousChapter(); // always the previous chapter's start
    // From 450, in the third chapter, this goes to the start of the second at 100 and not back to
    // 400.
    EXPECT_EQ(backend->seeks().constLast().seconds, 100);
    EXPECT_EQ(engine->currentChapter(), 1);
}

// A seek can land slightly before the chapter's start, where the time alone would name the chapter
// before it. The choice therefore holds for a while before the time decides again.
TEST_F(ChapterTest, ChosenChapterCountsAsCurrentForFiveSeconds) {
    engine->seekToChapter(engine->chapters().at(1));
    backend->setTime(99.5); // landed a moment before its start
    clock->advance(1);
    EXPECT_EQ(engine->currentChapter(), 1);
    // 5.5 seconds have now passed since the choice. The time is still 99.5, inside the first
    // chapter, so that one becomes current.
    clock->advance(4.5);
    EXPECT_EQ(engine->currentChapter(), 0);
}

TEST_F(ChapterTest, ChaptersAreStoredOnceForTheEpisode) {
    EXPECT_EQ(of(episode).storedChapters.size(), 3);
    // The order is kept too: the chapter found last is stored last.
    EXPECT_EQ(of(episode).storedChapters.at(2).title, QStringLiteral("Three"));
}

TEST_F(PlaybackManagerTest, LateMetadataOfAnEarlierItemChangesNothing) {
    playReady(library->add(QStringLiteral("a")));
    // Takes over the first episode's completions and empties the queue, so they can be called
    // after the second one has opened.
    auto late = metadata->pending;
    metadata->pending.clear();
    playReady(library->add(QStringLiteral("b")));
    PlaybackMetadata found;
    found.chapters = {{0, -1, QStringLiteral("Stale"), {}}};
    for (const auto& call : late)
        call(found);
    EXPECT_TRUE(engine->chapters().isEmpty());
    EXPECT_FALSE(engine->hasChapterList());
}

// ---------------------------------------------------------------------------------------------
// End of an episode

TEST_F(PlaybackManagerTest, EpisodeThatPlayedToItsEndIsMarkedPlayedSavedAndClosed) {
    CDEpisode* e = library->add(QStringLiteral("a"), 0, 1000);
    playReady(e, 1000);
    // Five seconds before the announced end is close enough to count as finished.
    backend->setTime(995);
    const int syncedBefore = library->syncedSaves;
    posted.clear();
    backend->reachEnd();
    EXPECT_TRUE(of(e).consumed);
    // Finishing resets the position, and the save that goes with stopping the player must not
    // write 995 over it.
    EXPECT_EQ(of(e).position, 0);
    EXPECT_GT(library->syncedSaves, syncedBefore); // played is saved and synced
    EXPECT_FALSE(temporaryPositions().contains(QStringLiteral("a")));
    EXPECT_EQ(cloud->events, (QList<QPair<QString, CDEpisode*>>{{QStringLiteral("finished"), e}}));
    EXPECT_EQ(sharing->events.constLast(), (QPair<int, CDEpisode*>{1, e}));
    EXPECT_EQ(engine->playingEpisode(), nullptr);
    EXPECT_EQ(session->episode(), nullptr);
    EXPECT_TRUE(posted.contains(QStringLiteral("MPPlaybackManagerDidEndNotification")));
}

// The first case stops 100 s short of its end. The others have no usable length, so closeness to
// the end can't be judged and the episode has to stay unplayed.
TEST_F(PlaybackManagerTest, EarlyOrUnknownEndClosesWithoutMarkingPlayed) {
    const struct {
        double duration;
        double time;
    } cases[] = {{1000, 900}, {0, 0}, {std::nan(""), 10}, {INFINITY, 10}};
    for (const auto& c : cases) {
        CDEpisode* e = library->add(QStringLiteral("a"), 77, 0);
        playReady(e, c.duration);
        backend->setTime(c.time);
        backend->reachEnd();
        EXPECT_FALSE(of(e).consumed) << c.duration;
        EXPECT_EQ(engine->playingEpisode(), nullptr);
        // The fake keeps its list across the rounds, so staying empty covers the cases before this
        // one too.
        EXPECT_TRUE(cloud->events.isEmpty());
        // A position worked out from a length of 0 or NaN could turn negative; no such seek may
        // reach the player.
        for (const Seek& seek : backend->seeks())
            EXPECT_GE(seek.seconds, 0);
    }
}

// A file read to its last byte ends the episode even when it is far shorter than the length the
// feed and the file's header announced; one that broke off at the same point does not.
TEST_F(PlaybackManagerTest, AMediaReadToItsEndIsTheEndOfTheEpisodeWhateverItsAnnouncedLength) {
    // Both rounds stop at 1200 of 3600 s and differ in the flag alone, so it is the flag that
    // decides and not the distance to the end.
    for (const bool endOfMedia : {true, false}) {
        SCOPED_TRACE(endOfMedia);
        CDEpisode* e = library->add(endOfMedia ? QStringLiteral("whole") : QStringLiteral("broken"), 0, 3600);
        playReady(e, 3600);
        backend->setTime(1200);
        backend->reachEnd(endOfMedia);
        EXPECT_EQ(of(e).consumed, endOfMedia);
        EXPECT_EQ(engine->playingEpisode(), nullptr);
        EXPECT_EQ(cloud->events.size(), endOfMedia ? 1 : 0);
        // Cleared so the second round counts its own events.
        cloud->events.clear();
    }
}

TEST_F(PlaybackManagerTest, EndContinuesIntoUpNextWithoutRequeueingTheFinishedEpisode) {
    defaults().setBool(QStringLiteral("EnableContinuousPlaybackOfUpNext"), true);
    CDEpisode* finished = library->add(QStringLiteral("finished"), 0, 1000);
    CDEpisode* next = library->add(QStringLiteral("next"), 250, 1000);
    // Queued before the playing starts, so the end finds an episode to go on with.
    session->appendToUpNext({next});
    playReady(finished, 1000);
    backend->setTime(999);
    posted.clear();
    backend->reachEnd();
    EXPECT_EQ(engine->playingEpisode(), next);
    EXPECT_EQ(session->episode(), next);
    // The next episode opens at its own stored position, not at 0 or at the time of the one that
    // ended.
    EXPECT_EQ(backend->openedStart(), 250);
    EXPECT_TRUE(session->playlist().isEmpty());
    // Opening the next episode leaves the finished one, and that must not save 999 over the reset
    // position.
    EXPECT_EQ(of(finished).position, 0);
    EXPECT_TRUE(of(finished).consumed);
    // Playback goes on in the same session, so no end is announced.
    EXPECT_FALSE(posted.contains(QStringLiteral("MPPlaybackManagerDidEndNotification")));
    // The event names the episode that ended, not the one playing now.
    EXPECT_EQ(sharing->events.constLast(), (QPair<int, CDEpisode*>{1, finished}));
}

TEST_F(PlaybackManagerTest, AutomaticDeletionSparesStarredEpisodesAndDoesNotStopTheSession) {
    defaults().setBool(QStringLiteral("AutoDeleteAfterFinishedPlaying"), true);
    defaults().setBool(QStringLiteral("EnableContinuousPlaybackOfUpNext"), true);
    CDEpisode* plain = library->add(QStringLiteral("plain"), 0, 100);
    CDEpisode* next = library->add(QStringLiteral("next"));
    // Both are cached, so the list of removals shows that the finished one alone was picked.
    downloads->cached << plain << next;
    session->appendToUpNext({next});
    playReady(plain, 100);
    backend->setTime(100);
    backend->reachEnd();
    // The true marks the removal as automatic.
    EXPECT_EQ(downloads->removals, (QList<QPair<CDEpisode*, bool>>{{plain, true}}));
    EXPECT_FALSE(downloads->cached.contains(plain));
    // The removal posts a notification naming the finished episode; the session has moved on by
    // then and must not take it for the one now playing.
    EXPECT_EQ(session->episode(), next); // its own removal did not stop playback

    CDEpisode* starred = library->add(QStringLiteral("starred"), 0, 100);
    of(starred).starred = true;
    downloads->cached << starred;
    downloads->removals.clear();
    playReady(starred, 100);
    backend->setTime(100);
    backend->reachEnd();
    EXPECT_TRUE(downloads->cached.contains(starred));
    // The fake records a request before refusing it, so an empty list shows that the engine did
    // not even ask for a starred episode.
    EXPECT_TRUE(downloads->removals.isEmpty());
}

} // namespace
