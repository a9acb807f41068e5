#pragma once

#include <QtGlobal>

// A time on a media timeline: value / timescale seconds, with flags for the special times. A
// default-made time is zero with no flags, which the metadata readers treat as "not set".
struct MediaTime {
    enum Flag : quint32 {
        Valid = 1,
        HasBeenRounded = 2,
        PositiveInfinity = 4,
        NegativeInfinity = 8,
        Indefinite = 16,
    };

    qint64 value = 0;
    qint32 timescale = 0;
    quint32 flags = 0;
    qint64 epoch = 0;

    static MediaTime make(qint64 value, qint32 timescale) { return MediaTime{value, timescale, Valid, 0}; }
    static MediaTime milliseconds(qint64 ms) { return make(ms, 1000); }
    // The open end of an item that lasts to the end of the track: only the infinity flag.
    static MediaTime openEnd() { return MediaTime{0, 1000, PositiveInfinity, 0}; }
    static MediaTime invalid() { return MediaTime{}; }

    bool isValid() const { return (flags & Valid) != 0; }
    bool isPositiveInfinity() const { return (flags & PositiveInfinity) != 0; }
    bool isNumeric() const {
        return isValid() && !(flags & (PositiveInfinity | NegativeInfinity | Indefinite)) && timescale > 0;
    }
    double seconds() const;
    // Whole seconds, cut toward zero; 0 for times that are not numeric.
    qint64 wholeSeconds() const;

    // -1, 0 or 1. Invalid times are equal to each other and later than everything else; positive
    // infinity is later than every numeric time.
    static int compare(const MediaTime& a, const MediaTime& b);
    MediaTime operator+(const MediaTime& other) const;
    bool operator==(const MediaTime& o) const {
        return value == o.value && timescale == o.timescale && flags == o.flags && epoch == o.epoch;
    }
};
