/*
 * Keeps each QTimer under a number that callers use to stop or query it; a one-shot timer drops
 * its own number when it fires.
 */
#include "SystemPlaybackClock.h"

#include <QTimer>

#include <cmath>

// Timers that were already deleted with their context are null here, and deleting null does
// nothing.
SystemPlaybackClock::~SystemPlaybackClock() {
    for (const auto& timer : std::as_const(m_timers))
        delete timer.data();
}

quint64 SystemPlaybackClock::start(QObject* context, double seconds, bool repeats, std::function<void()> fn) {
    const quint64 id = m_next++;
    auto* timer = new QTimer(context);
    timer->setSingleShot(!repeats);
    timer->setTimerType(Qt::PreciseTimer);
    // 2.5 seconds gives 2500 ms. Negative and non-finite values give 0, and the 2.0e9 cap keeps
    // the cast below the int limit of 2147483647.
    const double milliseconds = std::isfinite(seconds) ? qBound(0.0, seconds * 1000.0, 2.0e9) : 0.0;
    timer->setInterval(int(milliseconds));
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, repeats, fn = std::move(fn)] {
        if (!repeats)
            stop(id); // gone before the call, so the call may start a new timer
        fn();
    });
    m_timers.insert(id, timer);
    timer->start();
    return id;
}

void SystemPlaybackClock::stop(quint64 timer) {
    auto it = m_timers.find(timer);
    if (it == m_timers.end())
        return;
    if (QTimer* t = it->data()) {
        t->stop();
        // A one-shot timer gets here from its own callback, so an immediate delete would destroy
        // the running lambda and its captured fn.
        t->deleteLater();
    }
    m_timers.erase(it);
}

bool SystemPlaybackClock::isActive(quint64 timer) const {
    const auto it = m_timers.constFind(timer);
    return it != m_timers.constEnd() && it->data() && it->data()->isActive();
}
