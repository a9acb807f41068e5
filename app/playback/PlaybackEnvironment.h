#pragma once

#include "MediaBackendFactory.h"
#include "PlaybackAlert.h"
#include "PlaybackClock.h"
#include "PlaybackCloud.h"
#include "PlaybackDownloads.h"
#include "PlaybackLibrary.h"
#include "PlaybackMetadataSource.h"
#include "PlaybackSharing.h"
#include "PowerAssertions.h"

#include <memory>

class AudioDeviceService;
class SleepMonitor;

// What the playback engine and session are built with: the media engine, the clock, the
// neighbouring subsystems they call and the desktop services they hold. The application's wiring
// hands the neighbours it built to AudioSession::makeSharedAudioSession(); tests pass their own.
struct PlaybackEnvironment {
    std::shared_ptr<MediaBackendFactory> backends;
    std::shared_ptr<PlaybackLibrary> library;
    std::shared_ptr<PlaybackClock> clock;
    std::shared_ptr<PlaybackDownloads> downloads;
    std::shared_ptr<PlaybackCloud> cloud;
    std::shared_ptr<PlaybackSharing> sharing;
    std::shared_ptr<PlaybackMetadataSource> metadata;
    std::shared_ptr<PowerAssertions> power;
    std::shared_ptr<SleepMonitor> sleepMonitor;
    std::shared_ptr<AudioDeviceService> audioDevices;
    std::shared_ptr<PlaybackAlert> alert;

    // The given parts, the rest filled with libmpv, the library store, the system clock, logind and
    // the ScreenSaver and PulseAudio's devices; neighbours not given answer as if they had nothing
    // (no downloads, no metadata, no account).
    static PlaybackEnvironment standard(PlaybackEnvironment given = {});
    // The sound server's output devices, shared by everyone who asks.
    static std::shared_ptr<AudioDeviceService> standardAudioDevices();

    // Fills the parts left empty with the standard ones that need no desktop: a system clock and
    // the answers of missing subsystems.
    PlaybackEnvironment completed() const;
};
