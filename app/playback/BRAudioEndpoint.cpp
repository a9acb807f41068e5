/*
 * Turns the device service's outputs into endpoints and switches the system output to a chosen
 * one. The list passes through three stages: a map for each device, then a map for each data
 * source, then BRAudioEndpoint values. The map keys are the contract between these stages, so a
 * key renamed in one must be renamed in the next. The other functions carry an endpoint back to
 * the service, by UID when comparing with the current output and by identifier when changing it.
 * Nothing is cached here; the service is asked again on each call.
 */
#include "BRAudioEndpoint.h"

#include "AudioDeviceService.h"
#include "PlaybackLogging.h"

#include <QVariantMap>

bool BRAudioEndpoint::isAirPlay() const {
    return transportType == AudioDeviceService::fourCharCode("airp");
}

bool BRAudioEndpoint::isBluetooth() const {
    return transportType == AudioDeviceService::fourCharCode("blue");
}

namespace BRAudioEndpoints {

std::optional<QVariantList> outputDevices(const AudioDeviceService& devices) {
    const std::optional<QList<AudioDeviceService::Device>> list = devices.outputDevices();
    // Nothing yet while the sound server's list is on its way; the device service says itself
    // when it cannot reach the server.
    if (!list)
        return std::nullopt;
    QVariantList result;
    for (const AudioDeviceService::Device& device : *list) {
        // The UID is what the comparison with the system output relies on, and the name is what
        // displayName falls back to, so a device lacking either is left out.
        if (device.uid.isEmpty() || device.name.isEmpty())
            continue;
        QVariantList sources;
        for (const AudioDeviceService::DataSource& source : device.dataSources) {
            // If every source of a device is unnamed, the list stays empty and audioOutputSources
            // handles the device as one without sources.
            if (source.name.isEmpty())
                continue;
            sources.append(QVariantMap{{QStringLiteral("dataSourceName"), source.name},
                                       {QStringLiteral("dataSourceId"), source.identifier}});
        }
        QVariantMap description{{QStringLiteral("deviceId"), device.identifier},
                                {QStringLiteral("deviceUID"), device.uid},
                                {QStringLiteral("deviceName"), device.name},
                                {QStringLiteral("deviceDataSources"), sources},
                                {QStringLiteral("deviceTransportType"), device.transportType}};
        if (!device.manufacturer.isEmpty())
            description.insert(QStringLiteral("deviceManufacturer"), device.manufacturer);
        result.append(description);
    }
    return result;
}

QVariantList audioOutputSources(const AudioDeviceService& devices) {
    QVariantList result;
    // A list that cannot be read yet looks the same as an empty one from here on; a caller that
    // must tell them apart has to ask outputDevices.
    for (const QVariant& entry : outputDevices(devices).value_or(QVariantList())) {
        const QVariantMap device = entry.toMap();
        QVariantMap base{
            {QStringLiteral("deviceUID"), device.value(QStringLiteral("deviceUID"))},
            {QStringLiteral("deviceId"), device.value(QStringLiteral("deviceId"))},
            {QStringLiteral("deviceName"), device.value(QStringLiteral("deviceName"))},
            {QStringLiteral("deviceTransportType"), device.value(QStringLiteral("deviceTransportType"))}};
        const QVariantList sources = device.value(QStringLiteral("deviceDataSources")).toList();
        // A device without sources still yields one entry, without the two data source keys. A
        // device with two named sources yields two entries that share its deviceId and deviceUID.
        if (sources.isEmpty()) {
            base.insert(QStringLiteral("name"), device.value(QStringLiteral("deviceName")));
            result.append(base);
            continue;
        }
        for (const QVariant& s : sources) {
            const QVariantMap source = s.toMap();
            // Each source starts from a fresh copy, so base keeps holding the device's fields
            // alone.
            QVariantMap entryForSource = base;
            entryForSource.insert(QStringLiteral("name"), source.value(QStringLiteral("dataSourceName")));
            entryForSource.insert(QStringLiteral("dataSourceName"),
                                  source.value(QStringLiteral("dataSourceName")));
            entryForSource.insert(QStringLiteral("dataSourceId"),
                                  source.value(QStringLiteral("dataSourceId")));
            result.append(entryForSource);
        }
    }
    return result;
}

QList<BRAudioEndpoint> audioOutputEndpoints(const AudioDeviceService& devices) {
    QList<BRAudioEndpoint> result;
    for (const QVariant& entry : audioOutputSources(devices)) {
        const QVariantMap source = entry.toMap();
        BRAudioEndpoint endpoint;
        // A missing key gives an invalid QVariant, which converts to 0 or an empty string. A
        // device without sources therefore ends up with sourceIdentifier 0 and an empty
        // sourceName, and displayName shows the device's name.
        endpoint.identifier = source.value(QStringLiteral("deviceId")).toULongLong();
        endpoint.UID = source.value(QStringLiteral("deviceUID")).toString();
        endpoint.name = source.value(QStringLiteral("deviceName")).toString();
        endpoint.sourceName = source.value(QStringLiteral("dataSourceName")).toString();
        endpoint.sourceIdentifier = source.value(QStringLiteral("dataSourceId")).toULongLong();
        endpoint.transportType = source.value(QStringLiteral("deviceTransportType")).toULongLong();
        result.append(endpoint);
    }
    return result;
}

bool audioEndpointIsCurrentSystemOutput(const AudioDeviceService& devices, const BRAudioEndpoint& endpoint) {
    const std::optional<quint64> current = devices.defaultOutputDevice();
    if (!current) {
        qCWarning(lcPlayback) << "The default output device cannot be read";
        return false;
    }
    // The default device is known only by its identifier, so its UID is looked up in the list. If
    // the list is not there or lacks the device, uid stays empty and the answer is false.
    const std::optional<QList<AudioDeviceService::Device>> list = devices.outputDevices();
    QString uid;
    for (const AudioDeviceService::Device& device : list.value_or(QList<AudioDeviceService::Device>()))
        if (device.identifier == *current)
            uid = device.uid;
    if (uid.isEmpty() || uid != endpoint.UID)
        return false;
    // Without a data source property the device has a single output, and the matching UID settles
    // it.
    if (!devices.hasDataSourceProperty(*current))
        return true;
    const std::optional<quint64> source = devices.currentDataSource(*current);
    if (!source) {
        qCWarning(lcPlayback) << "The data source of the default output device cannot be read";
        return false;
    }
    return *source == endpoint.sourceIdentifier;
}

// The device is switched first and its data source second. When the second step fails the result
// is false although the default device has already changed, so false does not mean that nothing
// happened.
bool setAudioEndpointToCurrentSystemOutput(AudioDeviceService& devices, const BRAudioEndpoint& endpoint) {
    if (!devices.setDefaultOutputDevice(endpoint.identifier)) {
        qCWarning(lcPlayback) << "Setting the default output device failed:" << endpoint.UID;
        return false;
    }
    if (devices.hasDataSourceProperty(endpoint.identifier) &&
        !devices.setDataSource(endpoint.identifier, endpoint.sourceIdentifier)) {
        qCWarning(lcPlayback) << "Setting the data source failed:" << endpoint.UID << endpoint.sourceName;
        return false;
    }
    return true;
}

// Changes the data source alone and leaves the system's default device as it is. A device without
// that property has nothing to set, which counts as success.
bool setDataSourceOfAudioDeviceForEndpoint(AudioDeviceService& devices, const BRAudioEndpoint& endpoint) {
    if (!devices.hasDataSourceProperty(endpoint.identifier))
        return true;
    if (!devices.setDataSource(endpoint.identifier, endpoint.sourceIdentifier)) {
        qCWarning(lcPlayback) << "Setting the data source failed:" << endpoint.UID << endpoint.sourceName;
        return false;
    }
    return true;
}

} // namespace BRAudioEndpoints
