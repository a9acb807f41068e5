/*
 * Exercises the shared application object: its network activity count, its creation when worker
 * threads ask first, the network class it derives from reachability, its interface sounds and the
 * route of background errors. The fixture resets the shared object around each test, so counts,
 * callbacks and captured log text start afresh. Callbacks set by a test stand in for the sound
 * player, the playback state and the error alert, and outcomes are read back from the object, its
 * signal or its log.
 */
#include "BRApplication.h"
#include "BRInterfaceSounds.h"
#include "BrResources.h"
#include "TempHome.h"

#include "UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

namespace {
// The reset runs on both sides: before, so nothing is inherited from other tests in the process,
// and after, so nothing is left for them. As a member, home is built before SetUp and destroyed
// after TearDown, so both resets happen while it exists.
class ApplicationObject : public ::testing::Test {
protected:
    void SetUp() override { BRApplication::resetSharedApplicationForTesting(); }
    void TearDown() override { BRApplication::resetSharedApplicationForTesting(); }
    TempHome home;
};
} // namespace

TEST_F(ApplicationObject, NetworkActivityCountStaysAtZero) {
    auto* app = BRApplication::sharedApplication();
    app->retainNetworkActivity();
    // Ten releases answer a single retain. The nine extra ones must not leave the count at -9, or
    // the retain that follows would give -8 instead of 1.
    for (int i = 0; i < 10; ++i)
        app->releaseNetworkActivity();
    EXPECT_EQ(app->networkActivityCount(), 0);
    app->retainNetworkActivity();
    EXPECT_EQ(app->networkActivityCount(), 1);
}

// Image and download workers may be the first to ask for the application object.
TEST_F(ApplicationObject, WorkersAskingFirstAllGetOneObjectOnTheMainThreadAndLoggingStillEnds) {
    std::atomic<int> ready = 0;
    // Sized in advance so that no thread makes the vector reallocate; each writes only its own
    // element, which needs no lock.
    std::vector<BRApplication*> seen(8, nullptr);
    std::vector<QThread*> threads;
    for (int i = 0; i < 8; ++i) {
        threads.push_back(QThread::create([&, i] {
            ++ready;
            // Each thread spins here until all eight have arrived, so that their first calls to
            // sharedApplication() overlap as closely as possible.
            while (ready.load() < 8) {
            }
            seen[i] = BRApplication::sharedApplication();
        }));
        threads.back()->start();
    }
    for (QThread* thread : threads) {
        // The wait ends the thread before its slot in seen is read, and QThread::create leaves the
        // deletion to the caller.
        thread->wait();
        delete thread;
    }
    BRApplication* app = BRApplication::sharedApplication();
    for (BRApplication* one : seen)
        EXPECT_EQ(one, app);
    // Whichever worker came first, the object must belong to the main thread: queued calls to an
    // object of a finished worker would not be delivered.
    EXPECT_EQ(app->thread(), QCoreApplication::instance()->thread());
    app->installConsoleLogCapture();
    // The call has to return as well as be captured; a handler waiting on itself would hang the
    // test here.
    qInfo("one message through the handler");
    EXPECT_TRUE(app->consoleLog().contains(QStringLiteral("one message through the handler")));
}

TEST_F(ApplicationObject, NetworkClassFollowsReachabilityAndIsNotedInTheConsoleLog) {
    using R = BRApplication::Reachability;
    // Unknown shares 6 with Online, so only a definite lack of wider access gives 1, the value
    // isOnline() rejects below.
    const std::pair<R, int> cases[] = {
        {R::Online, 6}, {R::Disconnected, 1}, {R::Local, 1}, {R::Site, 1}, {R::Unknown, 6}};
    for (const auto& [reachability, expected] : cases)
        EXPECT_EQ(BRApplication::networkClassFor(reachability), expected);

    auto* app = BRApplication::sharedApplication();
    app->installConsoleLogCapture();
    QSignalSpy spy(app, &BRApplication::networkAccessTechnologyChanged);
    app->updateNetworkClass(R::Disconnected);
    EXPECT_EQ(app->networkAccessTechnology(), 1);
    EXPECT_FALSE(BRApplication::isOnline(app->networkAccessTechnology()));
    app->updateNetworkClass(R::Online);
    app->updateNetworkClass(R::Online); // observers hear every report
    EXPECT_EQ(app->networkAccessTechnology(), 6);
    // One signal for Disconnected and one for each Online report; dropping the repeated report
    // would give 2.
    EXPECT_EQ(spy.count(), 3);
    const QString log = app->consoleLog();
    // The newline in the pattern ends the number, so that a value such as 10 would not pass for 1.
    EXPECT_TRUE(log.contains(QStringLiteral(" network changed: 1\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" network changed: 6\n")));
}

TEST_F(ApplicationObject, InterfaceSoundsPlayOnlyWhileEnabledAndPaused) {
    auto* app = BRApplication::sharedApplication();
    QStringList played;
    bool paused = false;
    // Both callbacks capture locals by reference, so changing paused below takes effect without
    // installing the test again.
    app->setSoundPlayer([&](const QString& name) { played << name; });
    app->setPlaybackPausedTest([&] { return paused; });
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(QStringLiteral("UISoundEnabled"), true);
    PlayUISound(QStringLiteral("Bell"));
    EXPECT_TRUE(played.isEmpty()); // an episode is playing
    paused = true;
    PlayUISound(QStringLiteral("Bell"));
    EXPECT_EQ(played, QStringList{QStringLiteral("Bell")});
    defaults.setBool(QStringLiteral("UISoundEnabled"), false);
    PlayUISound(QStringLiteral("Bell"));
    // Playback is still paused here, so it is the setting alone that keeps the second Bell from
    // being added.
    EXPECT_EQ(played.size(), 1);
}

TEST_F(ApplicationObject, EveryInterfaceSoundIsAResourceAndMissingOnesPlayNothing) {
    for (const char* name : {"Scratch2", "Pop", "NewEpisodes", "DownloadFinished", "ClockTicking", "Bell"}) {
        QFile file(BrResources::soundPath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        // A WAV file starts with a 12-byte RIFF header, of which the first four bytes are
        // compared.
        EXPECT_TRUE(file.read(12).startsWith("RIFF")) << name;
    }
    BRInterfaceSounds sounds;
    sounds.play(QStringLiteral("NoSuchSound"));
    // A name that steps out of its folder must play nothing, just like an unknown one.
    sounds.play(QStringLiteral("../Defaults"));
    EXPECT_EQ(sounds.playingCount(), 0);
}

TEST_F(ApplicationObject, BackgroundErrorsGoToThePresenterOrTheLog) {
    auto* app = BRApplication::sharedApplication();
    QStringList shown;
    app->setBackgroundErrorPresenter(
        [&](const QString& title, const QString& message) { shown << title << message; });
    // The percent signs show that the message is passed on as plain text; used as a format string
    // it would come out changed.
    app->showBackgroundError(QStringLiteral("Sync Error"), QStringLiteral("100% %s failed"));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Sync Error"), QStringLiteral("100% %s failed")}));
    // An empty function removes the presenter, which sends the next error to the log file instead.
    app->setBackgroundErrorPresenter({});
    app->showBackgroundError(QStringLiteral("Sync Error"), QStringLiteral("no presenter"));
    QFile log(app->applicationLogger().filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Sync Error: no presenter"));
}
