/*
 * Answers the service's queries from public fields holding the devices, the default and the chosen
 * data source per device. The two overridden setters record the request first, then refuse a
 * device that is not suitable, and emit their signal after the state has changed, so a slot that
 * reads back sees the new value. A test may also write the fields directly, which changes the
 * answers without a signal.
 */
#pragma once

#include "AudioDeviceService.h"

#include <QHash>
#include <QPair>

// Output devices the test sets up and changes; every change is reported at once, as the sound
// server's events would be.
class FakeAudioDeviceService : public AudioDeviceService {
    Q_OBJECT
public:
    std::optional<QList<Device>> outputDevices() const override {
        if (!readable)
            return std::nullopt;
        return devices;
    }
    std::optional<quint64> defaultOutputDevice() const override {
        // A default of 0 counts as none, so a fresh object answers nullopt here although it is
        // readable.
        if (!readable || !defaultDevice)
            return std::nullopt;
        return defaultDevice;
    }
    bool setDefaultOutputDevice(quint64 device) override {
        // Recorded before the lookup, so a refused request for an unknown device shows up in the
        // list too.
        defaultChanges.append(device);
        if (!find(device))
            return false;
        defaultDevice = device;
        Q_EMIT defaultOutputDeviceChanged();
        return true;
    }
    bool hasDataSourceProperty(quint64 device) const override {
        const Device* d = find(device);
        return d && !d->dataSources.isEmpty();
    }
    std::optional<quint64> currentDataSource(quint64 device) const override {
        if (!hasDataSourceProperty(device))
            return std::nullopt;
        // A device with sources but no choice made yet yields 0, not nullopt.
        return currentSources.value(device);
    }
    bool setDataSource(quint64 device, quint64 source) override {
        sourceChanges.append({device, source});
        if (!hasDataSourceProperty(device))
            return false;
        currentSources[device] = source;
        Q_EMIT dataSourceChanged(device);
        return true;
    }

    // What the test changes, as a user plugging devices in or picking another output would.
    void setDevices(const QList<Device>& list) {
        devices = list;
        Q_EMIT devicesChanged();
    }
    // Skips both the lookup and the record, so it does not count among the requests in
    // defaultChanges.
    void setSystemDefault(quint64 device) {
        defaultDevice = device;
        Q_EMIT defaultOutputDeviceChanged();
    }

    QList<Device> devices;
    quint64 defaultDevice = 0;
    QHash<quint64, quint64> currentSources;
    bool readable = true;
    QList<quint64> defaultChanges;
    QList<QPair<quint64, quint64>> sourceChanges;

private:
    // The result points into the devices list and holds only until that list changes.
    const Device* find(quint64 device) const {
        for (const Device& d : devices)
            if (d.identifier == device)
                return &d;
        return nullptr;
    }
};
