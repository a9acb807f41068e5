#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The computer's audio output devices as the player chooses among them: each device with its
// data sources (the outputs of one device a user picks between, such as speakers and
// headphones), the system's default output and the device's selected data source. Only output
// devices are listed. Answers come from what the service last learnt of the sound server; the
// changes it makes are asked of the server and show once the server has carried them out.
// Every signal arrives on the main thread.
class AudioDeviceService : public QObject {
    Q_OBJECT
public:
    struct DataSource {
        QString name;
        quint64 identifier = 0; // never 0
        bool operator==(const DataSource& other) const = default;
    };
    struct Device {
        quint64 identifier = 0;
        QString uid; // the persistent name, also what a media player is routed to
        QString name;
        QString manufacturer; // empty when unknown
        quint64 transportType = 0;
        QList<DataSource> dataSources;
        bool operator==(const Device& other) const = default;
    };

    using QObject::QObject;
    ~AudioDeviceService() override = default;

    // The output devices, or nothing while they cannot be read (no sound server).
    virtual std::optional<QList<Device>> outputDevices() const = 0;
    // The system's default output device, or nothing when it cannot be read.
    virtual std::optional<quint64> defaultOutputDevice() const = 0;
    virtual bool setDefaultOutputDevice(quint64 device) = 0;
    // Whether the device has data sources to choose from; its selected one (nothing when that
    // cannot be read) and the choice.
    virtual bool hasDataSourceProperty(quint64 device) const = 0;
    virtual std::optional<quint64> currentDataSource(quint64 device) const = 0;
    virtual bool setDataSource(quint64 device, quint64 source) = 0;

    // Four-character transport codes.
    static constexpr quint64 fourCharCode(const char (&code)[5]) {
        return (quint64(quint8(code[0])) << 24) | (quint64(quint8(code[1])) << 16) |
               (quint64(quint8(code[2])) << 8) | quint64(quint8(code[3]));
    }

Q_SIGNALS:
    // Devices came or went (their list changed).
    void devicesChanged();
    void defaultOutputDeviceChanged();
    void dataSourceChanged(quint64 device);
};
