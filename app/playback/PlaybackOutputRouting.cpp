#include "PlaybackOutputRouting.h"

#include "AudioDeviceService.h"
#include "MediaBackend.h"
#include "PlaybackClock.h"

PlaybackOutputRouting::PlaybackOutputRouting(MediaBackend* backend,
                                             std::shared_ptr<AudioDeviceService> devices,
                                             std::shared_ptr<PlaybackClock> clock)
    : m_backend(backend), m_devices(std::move(devices)), m_clock(std::move(clock)) {}

PlaybackOutputRouting::~PlaybackOutputRouting() {
    m_clock->stop(m_audioDevicesTimer);
}

QList<BRAudioEndpoint> PlaybackOutputRouting::availableAudioEndpoints() const {
    return BRAudioEndpoints::audioOutputEndpoints(*m_devices);
}

bool PlaybackOutputRouting::hasPerPlayerOutput() const {
    return m_backend && m_backend->canRouteAudio();
}

void PlaybackOutputRouting::setAudioEndpoint(const BRAudioEndpoint& endpoint) {
    if (endpoint == m_audioEndpoint)
        return;
    m_audioEndpoint = endpoint;
    Q_EMIT audioEndpointChanged();
    if (endpoint.isNull())
        return;
    if (hasPerPlayerOutput()) {
        // The data source is the device's, for every program; the routing is this player's alone.
        BRAudioEndpoints::setDataSourceOfAudioDeviceForEndpoint(*m_devices, endpoint);
        routePlayerToAudioEndpoint();
    } else {
        BRAudioEndpoints::setAudioEndpointToCurrentSystemOutput(*m_devices, endpoint);
    }
}

void PlaybackOutputRouting::routePlayerToAudioEndpoint() {
    if (hasPerPlayerOutput())
        m_backend->setAudioDevice(m_audioEndpoint.UID);
}

void PlaybackOutputRouting::setAudioEndpointToCurrentSystemAudioDevice() {
    const QList<BRAudioEndpoint> endpoints = availableAudioEndpoints();
    for (const BRAudioEndpoint& endpoint : endpoints) {
        if (!BRAudioEndpoints::audioEndpointIsCurrentSystemOutput(*m_devices, endpoint))
            continue;
        if (hasPerPlayerOutput()) {
            // Taking the system's choice as the engine's own: nothing to change anywhere.
            if (!(endpoint == m_audioEndpoint)) {
                m_audioEndpoint = endpoint;
                Q_EMIT audioEndpointChanged();
                routePlayerToAudioEndpoint();
            }
        } else if (!(endpoint == m_audioEndpoint)) {
            m_audioEndpoint = endpoint;
            Q_EMIT audioEndpointChanged();
        }
    }
}

void PlaybackOutputRouting::initializeAudioDeviceListener() {
    if (m_audioDeviceListener)
        return;
    m_audioDeviceListener = true;
    AudioDeviceService* devices = m_devices.get();
    // The service reports on the main thread; a burst of reports is handled once.
    connect(devices, &AudioDeviceService::devicesChanged, this, &PlaybackOutputRouting::audioDevicesChanged);
    connect(devices, &AudioDeviceService::defaultOutputDeviceChanged, this,
            &PlaybackOutputRouting::audioDevicesChanged);
    connect(devices, &AudioDeviceService::dataSourceChanged, this,
            &PlaybackOutputRouting::audioDevicesChanged);
    setAudioEndpointToCurrentSystemAudioDevice();
}

void PlaybackOutputRouting::audioDevicesChanged() {
    m_clock->stop(m_audioDevicesTimer);
    m_audioDevicesTimer = m_clock->start(this, 0.1, false, [this] {
        m_audioDevicesTimer = 0;
        notifyAudioOutputDevicesChanged();
    });
}

void PlaybackOutputRouting::notifyAudioOutputDevicesChanged() {
    if (!hasPerPlayerOutput()) {
        // The engine follows the system's choice.
        setAudioEndpointToCurrentSystemAudioDevice();
    } else {
        // With an output of its own the engine keeps it, as long as that device is there. Until
        // the devices could first be read, and after its device went, it takes the system's.
        bool present = false;
        for (const BRAudioEndpoint& endpoint : availableAudioEndpoints())
            present = present || endpoint.UID == m_audioEndpoint.UID;
        if (!present && !m_audioEndpoint.isNull()) {
            m_audioEndpoint = BRAudioEndpoint();
            Q_EMIT audioEndpointChanged();
            routePlayerToAudioEndpoint();
        }
        if (m_audioEndpoint.isNull())
            setAudioEndpointToCurrentSystemAudioDevice();
    }
    // Lists that show the devices rebuild.
    Q_EMIT audioEndpointsChanged();
}
