#pragma once

#include "SleepMonitor.h"

#include <QDBusConnection>
#include <QString>

// The computer's sleep notice from logind: the PrepareForSleep signal on the system bus. While
// awake it holds a "delay" sleep lock so that receivers of willSleep get to act before the
// computer sleeps; the lock is given back once they have, and taken again on waking.
class SleepMonitorLogind : public SleepMonitor {
    Q_OBJECT
public:
    struct Settings {
        QString service = QStringLiteral("org.freedesktop.login1");
        QString path = QStringLiteral("/org/freedesktop/login1");
        QString interface = QStringLiteral("org.freedesktop.login1.Manager");
        QString applicationName = QStringLiteral("Brimlet");
        QString reason = QStringLiteral("Pausing playback before sleep");
    };

    SleepMonitorLogind(const QDBusConnection& bus, const Settings& settings, QObject* parent = nullptr);
    explicit SleepMonitorLogind(QObject* parent = nullptr);
    ~SleepMonitorLogind() override;

    bool holdsDelayLock() const { return m_lockFd >= 0; }

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    void takeDelayLock();
    void releaseDelayLock();

    QDBusConnection m_bus;
    Settings m_settings;
    int m_lockFd = -1;
    bool m_lockRequested = false;
    bool m_sleeping = false;
};
