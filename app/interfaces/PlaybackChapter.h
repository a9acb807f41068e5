#pragma once

#include "Url.h"

#include <QString>

#include <cmath>

// One chapter read from a media file: where it starts and ends on the timeline (the end is the
// next chapter's start; the last one is open-ended), its title and link.
struct PlaybackChapter {
    double start = 0;
    double end = -1; // below 0: open-ended
    QString title;
    Url link;

    bool isOpenEnded() const { return end < 0; }
    // End minus start, or for an open-ended chapter the track's duration minus the start (0 when
    // the start lies beyond it).
    double durationWithTrackDuration(double trackDuration) const {
        const double stop = isOpenEnded() ? trackDuration : end;
        if (!std::isfinite(stop) || !std::isfinite(start))
            return 0;
        return stop > start ? stop - start : 0.0;
    }

    bool operator==(const PlaybackChapter& other) const {
        return start == other.start && end == other.end && title == other.title && link == other.link;
    }
};
