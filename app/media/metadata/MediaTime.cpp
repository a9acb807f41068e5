/*
 * Converts, orders and adds times held as value over timescale. Flags and unusable timescales are
 * dealt with before any fraction is worked out, and products of different timescales are formed in
 * 128 bits so that they cannot overflow.
 */
#include "MediaTime.h"

#include <cmath>
#include <limits>

// The infinity flags are tested before isNumeric(), so openEnd(), which lacks the Valid flag,
// still answers infinity.
double MediaTime::seconds() const {
    if (flags & PositiveInfinity)
        return std::numeric_limits<double>::infinity();
    if (flags & NegativeInfinity)
        return -std::numeric_limits<double>::infinity();
    if (!isNumeric())
        return std::numeric_limits<double>::quiet_NaN();
    return double(value) / double(timescale);
}

qint64 MediaTime::wholeSeconds() const {
    return isNumeric() ? value / timescale : 0;
}

namespace {
// Validity is tested first, so openEnd() without its Valid flag ranks with the invalid times,
// after a valid positive infinity.
int rank(const MediaTime& t) {
    if (!t.isValid())
        return 3;
    if (t.flags & MediaTime::PositiveInfinity)
        return 2;
    if (t.flags & MediaTime::NegativeInfinity)
        return 0;
    return 1;
}
} // namespace

int MediaTime::compare(const MediaTime& a, const MediaTime& b) {
    const int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra != 1)
        return 0;
    // A valid time can still have a timescale of 0 or less; it sorts after one with a usable
    // timescale.
    if (a.timescale <= 0 || b.timescale <= 0)
        return a.timescale == b.timescale ? 0 : (a.timescale <= 0 ? 1 : -1);
    // Cross-multiplied in 128 bits so no timescale can overflow the comparison.
    const __int128 left = __int128(a.value) * b.timescale;
    const __int128 right = __int128(b.value) * a.timescale;
    return left < right ? -1 : (left > right ? 1 : 0);
}

// If either side is not numeric, the left one is returned unchanged.
MediaTime MediaTime::operator+(const MediaTime& other) const {
    if (!isNumeric() || !other.isNumeric())
        return *this;
    if (timescale == other.timescale) {
        qint64 sum = 0;
        if (__builtin_add_overflow(value, other.value, &sum))
            return MediaTime{0, timescale, Valid | PositiveInfinity, 0};
        return make(sum, timescale);
    }
    // 1/2 + 1/3: sum is 5 and scale is 6, and 5 * 2 / 6 cuts to 1, so the result is 1/2 marked as
    // rounded.
    const __int128 sum = __int128(value) * other.timescale + __int128(other.value) * timescale;
    const __int128 scale = __int128(timescale) * other.timescale;
    // Back to the first timescale; rounded toward zero.
    const __int128 rescaled = sum * timescale / scale;
    if (rescaled > std::numeric_limits<qint64>::max() || rescaled < std::numeric_limits<qint64>::min())
        return MediaTime{0, timescale, Valid | PositiveInfinity, 0};
    return MediaTime{qint64(rescaled), timescale, Valid | HasBeenRounded, 0};
}
