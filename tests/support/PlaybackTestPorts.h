#pragma once

#include "MediaBackendFactory.h"
#include "PlaybackAlert.h"

#include <functional>
#include <utility>

// The playback environment's media engine and alert sound, run by the test's own code.
class TestMediaBackends : public MediaBackendFactory {
public:
    explicit TestMediaBackends(std::function<MediaBackend*()> make) : m_make(std::move(make)) {}
    MediaBackend* makeBackend() override { return m_make(); }

private:
    std::function<MediaBackend*()> m_make;
};

class TestPlaybackAlert : public PlaybackAlert {
public:
    explicit TestPlaybackAlert(std::function<void()> beep = {}) : m_beep(std::move(beep)) {}
    void beep() override {
        if (m_beep)
            m_beep();
    }

private:
    std::function<void()> m_beep;
};
