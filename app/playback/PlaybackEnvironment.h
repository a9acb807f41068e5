#pragma once

#include "PlaybackClock.h"
#include "PlaybackCloud.h"
#include "PlaybackDownloads.h"
#include "PlaybackLibrary.h"
#include "PlaybackMetadataSource.h"
#include "PlaybackSharing.h"
#include "PowerAssertions.h"

#include <functional>
#include <memory>

class AudioDeviceService;
class MediaBackend;
class SleepMonitor;

// What the playback engine and session are built with: the media engine, the clock, the
// neighbouring subsystems they call and the desktop services they hold. The shared instances
// take the standard environment; tests pass their own.
struct PlaybackEnvironment {
    std::function<MediaBackend*()> makeBackend;
    std::shared_ptr<PlaybackLibrary> library;
    std::shared_ptr<PlaybackClock> clock;
    std::shared_ptr<PlaybackDownloads> downloads;
    std::shared_ptr<PlaybackCloud> cloud;
    std::shared_ptr<PlaybackSharing> sharing;
    std::shared_ptr<PlaybackMetadataSource> metadata;
    std::shared_ptr<PowerAssertions> power;
    std::shared_ptr<SleepMonitor> sleepMonitor;
    std::shared_ptr<AudioDeviceService> audioDevices;
    std::function<void()> beep;

    // libmpv, the library store, the system clock, logind and the ScreenSaver, PulseAudio's devices, and the
    // subsystems installed so far (those not there yet answer as if they had nothing: no downloads, no
    // metadata, no account).
    static PlaybackEnvironment standard();
    // The sound server's output devices, shared by everyone who asks.
    static std::shared_ptr<AudioDeviceService> standardAudioDevices();
    // Installs the neighbours that are built later (the download manager, the metadata reader,
    // the cloud and sharing hosts) before the shared engine is first made.
    static void setStandard(const PlaybackEnvironment& environment);
    // Installs the metadata reader alone, keeping the other neighbours installed so far.
    static void installMetadataSource(std::shared_ptr<PlaybackMetadataSource> source);
    // Installs the download manager alone, keeping the other neighbours installed so far.
    static void installDownloads(std::shared_ptr<PlaybackDownloads> downloads);
    // Installs the sharing host alone, keeping the other neighbours installed so far.
    static void installSharing(std::shared_ptr<PlaybackSharing> sharing);
    // Installs the cloud account's payment events alone, keeping the other neighbours installed so far.
    static void installCloud(std::shared_ptr<PlaybackCloud> cloud);

    // Fills the parts left empty with the standard ones that need no desktop: a system clock and
    // the answers of missing subsystems.
    PlaybackEnvironment completed() const;
};
