/*
 * Builds the fakes, puts them into one environment and launches the engine and the session on it,
 * so that a test can act on either side: call the engine or session, and move the backend, the
 * library or the clock. Time passes only through the clock and backend events come only from the
 * test. Launch has to come last in the set-up and quitting first in the teardown, because the
 * environment must be complete while the two are running.
 */
#pragma once

#include "BRApplication.h"
#include "FakeAudioDeviceService.h"
#include "FakeMediaBackend.h"
#include "FakePowerAssertions.h"
#include "FakeSleepMonitor.h"
#include "ManualPlaybackClock.h"
#include "NotificationCenter.h"
#include "PlaybackFakes.h"
#include "PlaybackNotifications.h"
#include "PlaybackStartup.h"
#include "PlaybackTestPorts.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// The engine and the session over the fake media engine, library, downloads and clock, in a
// home of their own.
class PlaybackFixture : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::make_unique<TempHome>();
        // Set on the shared application object, which outlives a single test, so each one starts
        // from the same network state.
        BRApplication::sharedApplication()->setNetworkAccessTechnology(BRApplication::NetworkReachable);
        library = std::make_shared<FakePlaybackLibrary>();
        clock = std::make_shared<ManualPlaybackClock>();
        downloads = std::make_shared<FakeDownloads>();
        cloud = std::make_shared<FakeCloud>();
        sharing = std::make_shared<FakeSharing>();
        metadata = std::make_shared<FakeMetadata>();
        power = std::make_shared<FakePowerAssertions>();
        sleepMonitor = std::make_shared<FakeSleepMonitor>();
        environment.library = library;
        environment.clock = clock;
        environment.downloads = downloads;
        environment.cloud = cloud;
        environment.sharing = sharing;
        environment.metadata = metadata;
        environment.power = power;
        environment.sleepMonitor = sleepMonitor;
        audioDevices = std::make_shared<FakeAudioDeviceService>();
        environment.audioDevices = audioDevices;
        environment.alert = std::make_shared<TestPlaybackAlert>([this] { ++beeps; });
        // The backend is handed over to the caller, and the field just remembers the one made
        // last. Read it anew after a call that may open another episode; a pointer saved earlier
        // may be stale.
        environment.backends =
            std::make_shared<TestMediaBackends>([this] { return backend = new FakeMediaBackend(); });
        // Registered before launch(), so notifications posted during the launch are recorded too;
        // tests clear the list before the step they look at.
        for (const QString& name :
             {PlaybackNotifications::kDidStart, PlaybackNotifications::kDidChangeEpisode,
              PlaybackNotifications::kDidEnd, PlaybackNotifications::kDidRestorePlayback}) {
            NotificationCenter::defaultCenter().addObserver(
                &observer, name, [this](const Notification& n) { posted << n.name; });
        }
        launch();
    }
    // Quits while the home still exists, so whatever is saved on the way out has its place to go.
    void TearDown() override {
        quit();
        home.reset();
    }

    // Two phases, as at launch: the session exists before the engine asks for it.
    void launch() { started.launch(environment); }
    void quit() { started.quit(); }
    // The fakes stay as they are, so stored positions and the time carry over. The defaults are
    // reopened in between, while neither the engine nor the session is running.
    void relaunch() {
        quit();
        UserDefaults::standardUserDefaults().reopen();
        launch();
    }

    // Plays the episode through the session and makes the item ready (likely to keep up: it starts).
    void playReady(CDEpisode* episode, double duration = 1000, double at = 0, bool keepUp = true) {
        // The order matters: playing may replace the backend, and readiness has to go to the one
        // that holds this episode. With keepUp false the engine is left waiting for data.
        session->playEpisode(episode, true, at);
        backend->becomeReady(duration, keepUp);
    }
    FakeEpisode& of(CDEpisode* episode) { return FakePlaybackLibrary::of(episode); }
    UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
    QVariantMap temporaryPositions() {
        return defaults().dictionaryForKey(QStringLiteral("TemporaryPlaybackPositions"));
    }

    std::unique_ptr<TempHome> home;
    std::shared_ptr<FakePlaybackLibrary> library;
    std::shared_ptr<ManualPlaybackClock> clock;
    std::shared_ptr<FakeDownloads> downloads;
    std::shared_ptr<FakeCloud> cloud;
    std::shared_ptr<FakeSharing> sharing;
    std::shared_ptr<FakeMetadata> metadata;
    std::shared_ptr<FakePowerAssertions> power;
    std::shared_ptr<FakeSleepMonitor> sleepMonitor;
    std::shared_ptr<FakeAudioDeviceService> audioDevices;
    PlaybackEnvironment environment;
    FakeMediaBackend* backend = nullptr;
    PlaybackStartup started;
    // References into the startup object, so they show the current session and engine after a
    // relaunch without being set again.
    AudioSession*& session = started.session;
    PlaybackManager*& engine = started.engine;
    QObject observer;
    QStringList posted;
    int beeps = 0;
};
