#pragma once

#include "AudioDeviceService.h"

#include <QHash>
#include <QString>

#include <optional>

class PulseMainLoop;
struct pa_context;
struct pa_sink_info;
struct pa_server_info;

// Output devices on the PulseAudio sound server: each sink is a device (its index, its name as
// the persistent UID, its description as the name) and the sink's ports are its data sources,
// the active port the selected one. The server's default sink is the system's default output.
// The service follows the server's sink and server events on the main thread and answers from
// what it learnt last; while no server answers, it lists nothing and retries now and then.
class PulseAudioDeviceService : public AudioDeviceService {
    Q_OBJECT
public:
    // An empty server address: the user's own server (PULSE_SERVER or the default).
    explicit PulseAudioDeviceService(const QString& server = QString(), QObject* parent = nullptr);
    ~PulseAudioDeviceService() override;

    std::optional<QList<Device>> outputDevices() const override;
    std::optional<quint64> defaultOutputDevice() const override;
    bool setDefaultOutputDevice(quint64 device) override;
    bool hasDataSourceProperty(quint64 device) const override;
    std::optional<quint64> currentDataSource(quint64 device) const override;
    bool setDataSource(quint64 device, quint64 source) override;

    // Connected, and the first list of devices has arrived.
    bool isReady() const { return m_devices.has_value(); }

    // A port's data-source identifier: stable for its name, never 0.
    static quint64 sourceIdentifierForPort(const QString& portName);

Q_SIGNALS:
    void readyChanged();

private:
    struct Sink {
        Device device;
        QHash<quint64, QString> portNames;
        quint64 activeSource = 0;
    };

    void connectToServer();
    void disconnectFromServer();
    void scheduleRetry();
    void contextStateChanged();
    void requestSinks();
    void requestServerInfo();
    void sinkListed(const pa_sink_info* info, bool last);
    void serverInfoArrived(const pa_server_info* info);
    const Sink* sinkFor(quint64 device) const;

    static void stateCallback(pa_context* context, void* userdata);

    QString m_server;
    PulseMainLoop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_retryPending = false;
    int m_retryMs = 200;
    bool m_unreachableReported = false;

    // What was learnt last; nothing while not connected.
    std::optional<QList<Device>> m_devices;
    QHash<quint64, Sink> m_sinks;
    QList<quint64> m_order;
    QString m_defaultSinkName;
    bool m_serverInfoKnown = false;
    // Sinks arriving while a list is being read.
    QList<Sink> m_incoming;
    bool m_listing = false;
    bool m_listAgain = false;
};
