#pragma once

#include "AudioSession.h"
#include "PlaybackEnvironment.h"
#include "PlaybackManager.h"

// The playback engine and session made as at launch, in two phases (the session exists before
// the engine asks for it), and ended in the order the application ends them.
struct PlaybackStartup {
    AudioSession* session = nullptr;
    PlaybackManager* engine = nullptr;

    void launch(const PlaybackEnvironment& environment) {
        session = new AudioSession(environment);
        engine = new PlaybackManager(environment);
        engine->init(session);
        session->init(engine);
    }
    void quit() {
        delete session;
        delete engine;
        session = nullptr;
        engine = nullptr;
    }
};
