/*
 * Completes the set of parts the playback engine is built with. standard() adds the parts that use
 * libmpv, the store and the desktop, then calls completed(), which fills the remaining gaps with a
 * system clock, the application's beep and small classes that answer as if there were nothing.
 * With those classes in place the engine can call these neighbours without testing for null. A
 * part that was given is kept in both steps.
 */
#include "PlaybackEnvironment.h"

#include "AudioDeviceService.h"
#include "BRApplication.h"
#include "MpvMediaBackend.h"
#include "PowerAssertionService.h"
#include "PulseAudioDeviceService.h"
#include "SleepMonitorLogind.h"
#include "StorePlaybackLibrary.h"
#include "SystemPlaybackClock.h"

#include <QCoreApplication>
#include <QPointer>

#include <optional>

namespace {

// Until the download manager is there nothing is downloaded.
class NoDownloads : public PlaybackDownloads {
public:
    // With false here and an empty Url below, the engine turns to the episode's media URL.
    bool episodeIsCached(CDEpisode*) override { return false; }
    Url URLForCachedEpisode(CDEpisode*) override { return {}; }
    void removeCacheForEpisode(CDEpisode*, bool) override {}
};

class NoCloud : public PlaybackCloud {
public:
    bool addEpisodeEvent(const QString&, CDEpisode*) override { return false; }
};

class NoSharing : public PlaybackSharing {
public:
    void triggerEvent(Event, CDEpisode*) override {}
};

// Without the metadata reader (tests that install none) no file has chapters or pictures; the
// answer still comes later, as the reader's would.
class NoMetadata : public PlaybackMetadataSource {
public:
    void load(const Url&, std::function<void(std::optional<PlaybackMetadata>)> completion) override {
        // Queued, so completion runs from the event loop after load() has returned, even when
        // load() is called on the main thread.
        QMetaObject::invokeMethod(
            qApp, [completion = std::move(completion)] { completion(std::nullopt); }, Qt::QueuedConnection);
    }
};

// Without a device service (tests that give none) there is no device to choose.
class NoAudioDevices : public AudioDeviceService {
public:
    std::optional<QList<Device>> outputDevices() const override { return QList<Device>(); }
    std::optional<quint64> defaultOutputDevice() const override { return std::nullopt; }
    bool setDefaultOutputDevice(quint64) override { return false; }
    bool hasDataSourceProperty(quint64) const override { return false; }
    std::optional<quint64> currentDataSource(quint64) const override { return std::nullopt; }
    bool setDataSource(quint64, quint64) override { return false; }
};

// The application's beep.
class ApplicationBeepForPlayback : public PlaybackAlert {
public:
    void beep() override { BRApplication::sharedApplication()->beep(); }
};

// libmpv's media engine with its standard options.
class MpvBackendsForPlayback : public MediaBackendFactory {
public:
    // The engine takes ownership by making itself the QObject parent.
    MediaBackend* makeBackend() override { return new MpvMediaBackend(); }
};

} // namespace

PlaybackEnvironment PlaybackEnvironment::completed() const {
    // The copy shares the given parts, as copying a shared_ptr copies no object. library,
    // backends, power and sleepMonitor are left as they are and may still be null.
    PlaybackEnvironment result = *this;
    if (!result.clock)
        result.clock = std::make_shared<SystemPlaybackClock>();
    if (!result.downloads)
        result.downloads = std::make_shared<NoDownloads>();
    if (!result.cloud)
        result.cloud = std::make_shared<NoCloud>();
    if (!result.sharing)
        result.sharing = std::make_shared<NoSharing>();
    if (!result.metadata)
        result.metadata = std::make_shared<NoMetadata>();
    if (!result.audioDevices)
        result.audioDevices = std::make_shared<NoAudioDevices>();
    if (!result.alert)
        result.alert = std::make_shared<ApplicationBeepForPlayback>();
    return result;
}

PlaybackEnvironment PlaybackEnvironment::standard(PlaybackEnvironment given) {
    PlaybackEnvironment environment = std::move(given);
    if (!environment.library)
        environment.library = std::make_shared<StorePlaybackLibrary>();
    if (!environment.backends)
        environment.backends = std::make_shared<MpvBackendsForPlayback>();
    if (!environment.power)
        environment.power = std::make_shared<PowerAssertionService>();
    if (!environment.sleepMonitor)
        environment.sleepMonitor = std::make_shared<SleepMonitorLogind>();
    // Has to come before completed(), which would otherwise fill the gap with NoAudioDevices.
    if (!environment.audioDevices)
        environment.audioDevices = standardAudioDevices();
    return environment.completed();
}

std::shared_ptr<AudioDeviceService> PlaybackEnvironment::standardAudioDevices() {
    // One connection to the sound server for the whole process, kept while someone uses it.
    static std::weak_ptr<AudioDeviceService> shared;
    // Locking gives an owning pointer that keeps the service alive until it is returned. Once the
    // last user has let go, the lock gives null and the next call makes a new service.
    std::shared_ptr<AudioDeviceService> devices = shared.lock();
    if (!devices) {
        devices = std::make_shared<PulseAudioDeviceService>();
        shared = devices;
    }
    return devices;
}
