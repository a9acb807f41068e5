/*
 * Keeps its own time, which stands still until advance() is called; timers then run synchronously
 * inside that call, on the caller's thread. Callbacks may start or stop timers, and one started in
 * a callback still fires in the same call if it falls due before the end.
 */
#pragma once

#include "PlaybackClock.h"

#include <QMap>
#include <QPointer>

#include <functional>

// A clock the test moves on by hand; timers fire in time order as it passes them.
class ManualPlaybackClock : public PlaybackClock {
public:
    ManualPlaybackClock() : m_now(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)) {}

    QDateTime now() const override { return m_now; }
    quint64 start(QObject* context, double seconds, bool repeats, std::function<void()> fn) override {
        const quint64 id = m_next++;
        // At least one millisecond: with 0 a repeating timer would stay due at the same instant
        // and advance() would not end.
        const qint64 interval = qMax<qint64>(1, qint64(seconds * 1000.0));
        m_timers.insert(id, Timer{QPointer<QObject>(context), m_now.addMSecs(interval), interval, repeats,
                                  std::move(fn)});
        return id;
    }
    void stop(quint64 timer) override { m_timers.remove(timer); }
    bool isActive(quint64 timer) const override { return m_timers.contains(timer); }

    // Moves time on, firing every timer that falls due on the way, each at its own time.
    void advance(double seconds) {
        const QDateTime end = m_now.addMSecs(qint64(seconds * 1000.0));
        for (;;) {
            quint64 dueId = 0;
            QDateTime due;
            for (auto it = m_timers.cbegin(); it != m_timers.cend(); ++it) {
                // Strictly earlier, so of two timers due at the same instant the one with the
                // lower id, started first, goes first.
                if (it->fireAt <= end && (!due.isValid() || it->fireAt < due)) {
                    due = it->fireAt;
                    dueId = it.key();
                }
            }
            if (!dueId)
                break;
            // Set before the callback, so now() and timers started inside it count from the due
            // time, not from the end of the step.
            m_now = due;
            // A copy, with the rescheduling or removal done before the call, because fn may stop
            // this very timer and that must hold.
            Timer timer = m_timers.value(dueId);
            if (timer.repeats)
                m_timers[dueId].fireAt = due.addMSecs(timer.interval);
            else
                m_timers.remove(dueId);
            if (timer.context)
                timer.fn();
            else
                m_timers.remove(dueId);
        }
        m_now = end;
    }
    int activeTimers() const { return int(m_timers.size()); }

private:
    struct Timer {
        QPointer<QObject> context;
        QDateTime fireAt;
        qint64 interval = 0;
        bool repeats = false;
        std::function<void()> fn;
    };
    QDateTime m_now;
    // Starts at 1 because advance() uses 0 for "nothing is due".
    quint64 m_next = 1;
    QMap<quint64, Timer> m_timers;
};
