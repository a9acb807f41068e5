#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// The longest time the main thread did not get to a 5 ms timer, while it lives.
class StallWatch {
public:
    StallWatch() {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start(5);
    }
    double longestMs() const { return std::max(0.0, double(m_longest) / 1e6 - 5.0); }
    // Also counts the time since the last tick: work that ends with what is measured (the end of
    // an import) has no tick after it.
    double longestMsUntilNow() const {
        return std::max(0.0, double(std::max(m_longest, m_clock.nsecsElapsed() - m_last)) / 1e6 - 5.0);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};
