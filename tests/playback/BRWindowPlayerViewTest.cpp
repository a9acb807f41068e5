/*
 * Checks the view model that turns playback into texts, a position and button images, and then the
 * view that displays them. The session chooses the episode and the engine plays it on a backend
 * the tests steer by hand. Until the backend is ready the values come from the stored episode,
 * afterwards from the engine. A new backend time shows up after engine->playbackTick(), so the
 * tests call setTime first and then the tick. The view tests read the same values from the labels
 * and the slider, and also cover layout, popover, overlay and artwork.
 */
#include "BRWindowPlayerView.h"
#include "BRPlayerContentViewController.h"
#include "BRPlayerImageButton.h"
#include "BRPlayerSliderControl.h"
#include "BRWindowPlayerViewModel.h"
#include "StorePlaybackFixture.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

using BRWindowPlayerViewModelTest = StorePlaybackFixture;

// The place comes from the stored 600 of 1800 seconds: 600 / 1800 is a third, and 1200 seconds
// remain. The model already allows playing while it still reports loading.
TEST_F(BRWindowPlayerViewModelTest, AnEpisodeNotReadyYetShowsItsStoredPlace) {
    CDEpisode* episode = addEpisode("a", 600, 1800, "Night Shift - Episode 12: Owls");
    BRWindowPlayerViewModel model(engine, session);
    session->playEpisode(episode); // opening, not ready
    ASSERT_FALSE(engine->isReady());
    EXPECT_DOUBLE_EQ(model.positionValue(), 1.0 / 3.0);
    EXPECT_EQ(model.timeValue(), QStringLiteral("0:10:00"));
    EXPECT_EQ(model.remainingTimeValue(), QStringLiteral("0:20:00"));
    EXPECT_EQ(model.title(), QStringLiteral("Night Shift - 12: Owls"));
    EXPECT_TRUE(model.isLoading());
    EXPECT_TRUE(model.imageButtonHidden());
    EXPECT_TRUE(model.canPlay());
}

TEST_F(BRWindowPlayerViewModelTest, PlaceholdersWithoutAnEpisodeAndAtTheEnd) {
    BRWindowPlayerViewModel model(engine, session);
    EXPECT_EQ(model.timeValue(), QStringLiteral("-:--:--"));
    EXPECT_EQ(model.remainingTimeValue(), QStringLiteral("--:--:--"));
    EXPECT_EQ(model.positionValue(), 0.0);
    EXPECT_FALSE(model.canPlay());
    EXPECT_TRUE(model.title().isEmpty());

    // Stored at its very end, 1800 of 1800. With nothing left, the remaining time falls back to
    // its placeholder and the position to 0, while the elapsed time still reads 0:30:00.
    CDEpisode* finished = addEpisode("f", 1800, 1800);
    session->playEpisode(finished);
    EXPECT_EQ(model.remainingTimeValue(), QStringLiteral("--:--:--"));
    EXPECT_EQ(model.positionValue(), 0.0);
    EXPECT_EQ(model.timeValue(), QStringLiteral("0:30:00"));
}

// An episode that cannot be played says so where its title shows, in the listener's words, until
// another one opens.
TEST_F(BRWindowPlayerViewModelTest, AnEpisodeThatCannotBePlayedSaysWhyInTheTitle) {
    CDEpisode* episode = addEpisode("a", 0, 1800, "Night Shift - Episode 12: Owls");
    BRWindowPlayerViewModel model(engine, session);
    // Whoever shows the title learns of a change through this signal, so a correct title without a
    // signal would not be enough.
    QSignalSpy titles(&model, &BRWindowPlayerViewModel::titleChanged);
    session->playEpisode(episode);
    // The backend reports a technical reason. The model must show a plain sentence in front of the
    // title and none of this text.
    backend->failWith(Error(
        kBrimletErrorDomain, -13,
        QStringLiteral("loading failed (tcp: Connection to tcp://127.0.0.1:9 failed: Connection refused)")));
    ASSERT_TRUE(engine->isFailed());
    EXPECT_GT(titles.count(), 0);
    EXPECT_EQ(model.title(),
              QStringLiteral("The server could not be reached. \u2013 Night Shift - 12: Owls"));

    // Opening another episode has to drop the failure, or the new title would carry the old one's
    // message.
    CDEpisode* other = addEpisode("b", 0, 1800, "Night Shift - Episode 13: Bats");
    session->playEpisode(other);
    EXPECT_EQ(model.title(), QStringLiteral("Night Shift - 13: Bats"));
}

// For a remote address the reason decides: a connection or name lookup problem means the server
// was not reached, while an unknown format gets the general sentence. A local file gets its own
// wording, whatever the reason says.
TEST(PlaybackFailures, AreDescribedAsWhatHappened) {
    const Url remote(QStringLiteral("http://127.0.0.1:9/a.mp3"));
    EXPECT_EQ(PlaybackManager::describeFailure(remote,
                                               QStringLiteral("loading failed (Failed to resolve hostname)")),
              QStringLiteral("The server could not be reached."));
    EXPECT_EQ(PlaybackManager::describeFailure(remote, QStringLiteral("unrecognized file format")),
              QStringLiteral("The episode could not be loaded from its server."));
    EXPECT_EQ(PlaybackManager::describeFailure(Url(QStringLiteral("file:///tmp/a.mp3")), QStringLiteral("x")),
              QStringLiteral("The episode's file could not be played."));
}

TEST_F(BRWindowPlayerViewModelTest, OnceReadyTheEngineAndTheDragDriveTheTexts) {
    CDEpisode* episode = addEpisode("a", 0, 1800);
    BRWindowPlayerViewModel model(engine, session);
    QSignalSpy times(&model, &BRWindowPlayerViewModel::timeValuesChanged);
    playReady(episode, 1800);
    // Part seconds are cut off, so 65.8 shows as 0:01:05. The remaining time is the rest of the
    // whole 1800: 1800 - 65 = 1735 seconds, or 0:28:55, so that both texts add up to the duration.
    backend->setTime(65.8);
    engine->playbackTick();
    EXPECT_GT(times.count(), 0);
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(model.timeValue(), QStringLiteral("0:01:05"));
    EXPECT_EQ(model.remainingTimeValue(), QStringLiteral("0:28:55"));
    // Positions are fractions of the duration. Half of 1800 is 900 seconds, shown on both sides
    // although the backend's time is still 65.8.
    model.setDraggedPosition(0.5);
    EXPECT_EQ(model.timeValue(), QStringLiteral("0:15:00"));
    EXPECT_EQ(model.remainingTimeValue(), QStringLiteral("0:15:00"));
    model.setDraggedPosition(-1);
    // A quarter of 1800 seconds, so the backend must be asked for 450. Only the last seek is
    // looked at, as earlier ones may come from opening the episode.
    model.setPositionValue(0.25); // a seek
    ASSERT_FALSE(backend->seeks().isEmpty());
    EXPECT_DOUBLE_EQ(backend->seeks().last().seconds, 450);
}

// The session has no episode at first, but a filled queue is enough for canPlay. The first
// pausePlay opens the head of the queue, and once that plays the same call pauses it.
TEST_F(BRWindowPlayerViewModelTest, PausePlayOpensTheSessionEpisodeOrTheFirstOfUpNext) {
    CDEpisode* a = addEpisode("a");
    CDEpisode* b = addEpisode("b");
    BRWindowPlayerViewModel model(engine, session);
    session->appendToUpNext({a, b});
    EXPECT_TRUE(model.canPlay());
    EXPECT_EQ(model.listsButtonImage(), QStringLiteral("PBContentsOpen"));
    model.pausePlay();
    EXPECT_EQ(engine->playingEpisode(), a);
    backend->becomeReady(100, true);
    EXPECT_EQ(model.playButtonImage(), QStringLiteral("WPPauseButton"));
    model.pausePlay();
    EXPECT_TRUE(engine->isPaused());
    EXPECT_EQ(model.playButtonImage(), QStringLiteral("WPPlayButton"));
    EXPECT_EQ(model.playButtonAlternateImage(), QStringLiteral("WPPlayButtonH"));
}

// Below a minute the text counts seconds. From 60 on it counts whole minutes, so 150 seconds, two
// and a half minutes, reads as 2. The flag selects forward or backward.
TEST(BRWindowPlayerViewModelSkipTextTest, SaysThePeriodInSecondsOrMinutes) {
    EXPECT_EQ(BRWindowPlayerViewModel::skipInfoText(30, false), QStringLiteral("Backward 30 seconds"));
    EXPECT_EQ(BRWindowPlayerViewModel::skipInfoText(60, true), QStringLiteral("Forward 1 minute"));
    EXPECT_EQ(BRWindowPlayerViewModel::skipInfoText(150, true), QStringLiteral("Forward 2 minutes"));
}

using BRWindowPlayerViewTest = StorePlaybackFixture;

// The button's distance from the right edge differs between the layouts, 520 - 442 = 78 against
// 222 - 180 = 42, so each layout has its own place for it. Switching back must restore the first
// one exactly.
TEST_F(BRWindowPlayerViewTest, MinimalAndFullLayouts) {
    BRWindowPlayerView player(engine, session);
    EXPECT_EQ(player.width(), 520);
    EXPECT_EQ(player.contentsButton()->x(), 442);
    player.setShowsMinimal(true);
    EXPECT_EQ(player.width(), 222);
    EXPECT_EQ(player.contentsButton()->x(), 180);
    player.setShowsMinimal(false);
    EXPECT_EQ(player.width(), 520);
    EXPECT_EQ(player.contentsButton()->x(), 442);
}

// The elapsed and remaining times never overlap: the minimal player, too narrow for both, shows
// the elapsed time alone, wide enough for its text.
TEST_F(BRWindowPlayerViewTest, TheTimesNeverOverlap) {
    BRWindowPlayerView player(engine, session);
    for (const bool minimal : {false, true}) {
        SCOPED_TRACE(minimal);
        player.setShowsMinimal(minimal);
        const QRect elapsed = player.timeLabel()->geometry();
        // The text is measured with the label's own font, because its width depends on the fonts
        // of the machine.
        EXPECT_GE(elapsed.width(),
                  player.timeLabel()->fontMetrics().horizontalAdvance(QStringLiteral("0:00:00")));
        // The player is not shown in this test, so isVisible would be false for every child.
        // isHidden tells whether the layout itself has hidden the label.
        if (!player.remainingTimeLabel()->isHidden()) {
            EXPECT_FALSE(elapsed.intersects(player.remainingTimeLabel()->geometry()));
        }
        EXPECT_EQ(player.remainingTimeLabel()->isHidden(), minimal);
        EXPECT_LE(elapsed.right(), player.contentsButton()->x());
    }
}

TEST_F(BRWindowPlayerViewTest, ShowsTheEpisodesTimesAndPosition) {
    CDEpisode* episode = addEpisode("a", 600, 1800);
    BRWindowPlayerView player(engine, session);
    session->playEpisode(episode);
    EXPECT_EQ(player.timeLabel()->text(), QStringLiteral("0:10:00"));
    EXPECT_EQ(player.remainingTimeLabel()->text(), QStringLiteral("0:20:00"));
    EXPECT_DOUBLE_EQ(player.positionControl()->positionValue(), 1.0 / 3.0);
    // The slider already shows the stored third, but cannot be moved until the backend is ready.
    EXPECT_FALSE(player.positionControl()->isControlEnabled()); // not ready
    backend->becomeReady(1800, true);
    EXPECT_TRUE(player.positionControl()->isControlEnabled());
    backend->setTime(900);
    engine->playbackTick();
    EXPECT_EQ(player.timeLabel()->text(), QStringLiteral("0:15:00"));
    EXPECT_DOUBLE_EQ(player.positionControl()->positionValue(), 0.5);
}

TEST_F(BRWindowPlayerViewTest, TheContentsPopoverOpensOnceAndTheButtonFollowsIt) {
    BRWindowPlayerView player(engine, session);
    player.show();
    player.toggleContents();
    // A QPointer turns null if the popover is deleted, so the checks after closing never touch a
    // dangling pointer.
    QPointer<QWidget> first = player.contentsPopover();
    ASSERT_TRUE(first);
    EXPECT_TRUE(player.contentsButton()->isChecked());
    EXPECT_EQ(first->size(), QSize(400, 300));
    player.toggleContents(); // open already: nothing
    EXPECT_EQ(player.contentsPopover(), first.data());
    first->close();
    // Lets work queued by the close run before the button and the pointer are checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(player.contentsButton()->isChecked());
    EXPECT_EQ(player.contentsPopover(), nullptr);
    player.toggleContents();
    EXPECT_NE(player.contentsPopover(), nullptr);
    EXPECT_NE(player.contentsPanel(), nullptr);
    player.contentsPopover()->close();
}

// The info and the controls take each other's place. Without an episode the request is ignored and
// the controls stay, as there is nothing to describe.
TEST_F(BRWindowPlayerViewTest, TheOverlayOpensOnlyWithAnEpisode) {
    BRWindowPlayerView player(engine, session);
    player.showInfo(true, false);
    EXPECT_FALSE(player.infoVisible());
    EXPECT_FALSE(player.controllerView()->isHidden());
    session->playEpisode(addEpisode("a"));
    player.showInfo(true, false);
    EXPECT_TRUE(player.infoVisible());
    EXPECT_TRUE(player.controllerView()->isHidden());
    player.showInfo(false, false);
    EXPECT_FALSE(player.controllerView()->isHidden());
    EXPECT_TRUE(player.infoView()->isHidden());
}

TEST_F(BRWindowPlayerViewTest, AsksTheArtworkCacheForTheEpisodesOrTheFeedsPicture) {
    feed->setImageURL(Url(QStringLiteral("https://example.test/feed.png")));
    CDEpisode* own = addEpisode("own");
    own->setImageURL(Url(QStringLiteral("https://example.test/own.png")));
    CDEpisode* plain = addEpisode("plain");
    BRWindowPlayerView player(engine, session);
    // Keeps each callback instead of answering at once, so the test can deliver the pictures late
    // and in the order it wants.
    struct Request {
        Url url;
        int size;
        std::function<void(const QImage&)> done;
    };
    QList<Request> requests;
    player.setArtworkRequester(
        [&](const Url& url, int size, const void* sender, std::function<void(const QImage&)> done) {
            EXPECT_EQ(sender, &player);
            requests << Request{url, size, std::move(done)};
        });
    auto picture = [](QRgb colour) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    };

    session->playEpisode(own);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.last().url, Url(QStringLiteral("https://example.test/own.png")));
    EXPECT_EQ(requests.last().size, 320);
    session->playEpisode(plain); // the feed's picture when the episode has none
    // Changing the episode may ask more than once, so the count is only a lower bound and the last
    // request is the one examined.
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests.last().url, Url(QStringLiteral("https://example.test/feed.png")));

    // What the button shows while the second episode's picture is still awaited. The red picture
    // of the first episode must leave it unchanged, and the blue one must replace it.
    const QImage placeholder = player.imageButton()->image();
    requests.first().done(picture(qRgb(255, 0, 0))); // late: the episode has changed since
    EXPECT_EQ(player.imageButton()->image(), placeholder);
    requests.last().done(picture(qRgb(0, 0, 255)));
    EXPECT_EQ(player.imageButton()->image().pixel(0, 0), qRgb(0, 0, 255));
}

} // namespace
