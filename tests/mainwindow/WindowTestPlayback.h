#pragma once

#include "DatabaseManager.h"
#include "FakeMediaBackend.h"
#include "FakePowerAssertions.h"
#include "FakeSleepMonitor.h"
#include "PlaybackStartup.h"
#include "PlaybackTestPorts.h"
#include "StorePlaybackLibrary.h"

#include <memory>

// An engine and session over the library store and the fake media engine, for a main window
// under test; made in the current home, gone (with the store) before the home goes.
class WindowTestPlayback {
public:
    // With a metadata reader, the media's chapters and pictures come from it.
    explicit WindowTestPlayback(std::shared_ptr<PlaybackMetadataSource> metadata = nullptr) {
        environment.metadata = std::move(metadata);
        environment.library = std::make_shared<StorePlaybackLibrary>();
        environment.power = std::make_shared<FakePowerAssertions>();
        environment.sleepMonitor = std::make_shared<FakeSleepMonitor>();
        environment.alert = std::make_shared<TestPlaybackAlert>();
        environment.backends =
            std::make_shared<TestMediaBackends>([this] { return backend = new FakeMediaBackend(); });
        environment = environment.completed();
        started.launch(environment);
    }
    ~WindowTestPlayback() {
        started.quit();
        DatabaseManager::resetSharedDatabaseManagerForTesting();
    }
    WindowTestPlayback(const WindowTestPlayback&) = delete;
    WindowTestPlayback& operator=(const WindowTestPlayback&) = delete;

    PlaybackEnvironment environment;
    FakeMediaBackend* backend = nullptr;
    PlaybackStartup started;
    AudioSession*& session = started.session;
    PlaybackManager*& engine = started.engine;
};
