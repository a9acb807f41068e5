#pragma once

#include <QDateTime>

#include <functional>

class QObject;

// The time and the timers of playback (ticks, pauses, the sleep timer, scrubbing), behind one
// interface so that tests can move time on by hand.
class PlaybackClock {
public:
    virtual ~PlaybackClock() = default;

    virtual QDateTime now() const = 0;
    // Calls fn on the main thread after `seconds`, again every `seconds` when repeating, until
    // stopped or until the context object is gone. Answers the timer's identifier (never 0).
    virtual quint64 start(QObject* context, double seconds, bool repeats, std::function<void()> fn) = 0;
    // Stops a timer; 0 and unknown identifiers are ignored.
    virtual void stop(quint64 timer) = 0;
    virtual bool isActive(quint64 timer) const = 0;
};
