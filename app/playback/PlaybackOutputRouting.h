#pragma once

#include "BRAudioEndpoint.h"

#include <QList>
#include <QObject>

#include <memory>

class AudioDeviceService;
class MediaBackend;
class PlaybackClock;

// Where the engine's sound goes. With per-player output only the engine's player is routed to
// the chosen device; without, choosing a device changes the system's default output, which the
// engine then follows. Keeps the choice current as devices come and go.
class PlaybackOutputRouting : public QObject {
    Q_OBJECT
public:
    PlaybackOutputRouting(MediaBackend* backend, std::shared_ptr<AudioDeviceService> devices,
                          std::shared_ptr<PlaybackClock> clock);
    ~PlaybackOutputRouting() override;

    AudioDeviceService* audioDevices() const { return m_devices.get(); }
    // The endpoints of the devices the engine plays through.
    QList<BRAudioEndpoint> availableAudioEndpoints() const;
    BRAudioEndpoint audioEndpoint() const { return m_audioEndpoint; }
    void setAudioEndpoint(const BRAudioEndpoint& endpoint);
    bool hasPerPlayerOutput() const;
    // Sends the player's sound to the chosen endpoint (with per-player output only).
    void routePlayerToAudioEndpoint();
    // Starts following the device service; runs once.
    void initializeAudioDeviceListener();

Q_SIGNALS:
    void audioEndpointChanged();
    // The list of output devices changed.
    void audioEndpointsChanged();

private:
    void setAudioEndpointToCurrentSystemAudioDevice();
    void audioDevicesChanged();
    void notifyAudioOutputDevicesChanged();

    MediaBackend* m_backend;
    std::shared_ptr<AudioDeviceService> m_devices;
    std::shared_ptr<PlaybackClock> m_clock;
    BRAudioEndpoint m_audioEndpoint;
    bool m_audioDeviceListener = false;
    quint64 m_audioDevicesTimer = 0;
};
