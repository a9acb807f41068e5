#pragma once

#include <QObject>

// Tells when the computer is about to sleep and when it has woken up. Receivers of willSleep
// act at once: the computer sleeps soon after the signal returns.
class SleepMonitor : public QObject {
    Q_OBJECT
public:
    explicit SleepMonitor(QObject* parent = nullptr) : QObject(parent) {}
    ~SleepMonitor() override = default;

Q_SIGNALS:
    void willSleep();
    void didWake();
};
