#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>

#include <optional>

class AudioDeviceService;

// One selectable audio output: a device, or one data source of a device that has several.
struct BRAudioEndpoint {
    quint64 identifier = 0;
    QString UID;
    QString name;
    QString manufacturer;
    QString sourceName;
    quint64 sourceIdentifier = 0;
    quint64 transportType = 0;

    bool isNull() const { return UID.isEmpty() && identifier == 0; }
    bool isAirPlay() const;
    bool isBluetooth() const;
    bool isWireless() const { return isAirPlay() || isBluetooth(); }
    QString displayName() const { return sourceName.isEmpty() ? name : sourceName; }
    // The same device and data source; names and UID are not compared.
    bool isEqualToAudioEndpoint(const BRAudioEndpoint& other) const {
        return identifier == other.identifier && sourceIdentifier == other.sourceIdentifier;
    }
    // Every field equal: the very endpoint already held.
    bool operator==(const BRAudioEndpoint& other) const = default;
};
Q_DECLARE_METATYPE(BRAudioEndpoint)

// The endpoints of the computer's output devices and the system's current output, read from and
// changed through the device service.
namespace BRAudioEndpoints {
// One description per device ("deviceId", "deviceUID", "deviceName", "deviceDataSources",
// "deviceTransportType", "deviceManufacturer"), or nothing when the device list cannot be read.
std::optional<QVariantList> outputDevices(const AudioDeviceService& devices);
// One description per data source, or per device without data sources.
QVariantList audioOutputSources(const AudioDeviceService& devices);
QList<BRAudioEndpoint> audioOutputEndpoints(const AudioDeviceService& devices);
bool audioEndpointIsCurrentSystemOutput(const AudioDeviceService& devices, const BRAudioEndpoint& endpoint);
bool setAudioEndpointToCurrentSystemOutput(AudioDeviceService& devices, const BRAudioEndpoint& endpoint);
bool setDataSourceOfAudioDeviceForEndpoint(AudioDeviceService& devices, const BRAudioEndpoint& endpoint);
} // namespace BRAudioEndpoints
