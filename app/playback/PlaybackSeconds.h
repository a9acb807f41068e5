#pragma once

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

// The engine's arithmetic of seconds, shared by its parts.
namespace PlaybackSeconds {

// Seconds as a whole number that fits the store's 32-bit fields; anything unusable is 0.
inline qint64 whole(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    return qint64(std::min(std::floor(seconds), double(std::numeric_limits<qint32>::max())));
}

inline double between(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace PlaybackSeconds
