/*
 * Declares a playback clock whose start() returns a number that stop() and isActive() take back.
 */
#pragma once

#include "PlaybackClock.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QTimer;

// The wall clock and Qt timers on the main thread.
class SystemPlaybackClock : public QObject, public PlaybackClock {
    Q_OBJECT
public:
    explicit SystemPlaybackClock(QObject* parent = nullptr) : QObject(parent) {}
    ~SystemPlaybackClock() override;

    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    quint64 start(QObject* context, double seconds, bool repeats, std::function<void()> fn) override;
    void stop(quint64 timer) override;
    bool isActive(quint64 timer) const override;

private:
    quint64 m_next = 1;
    // Guarded pointers, because a timer is a child of its context and may be deleted with it while
    // its entry stays.
    QHash<quint64, QPointer<QTimer>> m_timers;
};
