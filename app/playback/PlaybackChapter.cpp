/*
 * Works out a chapter's length in seconds, 0 when a bound is not finite.
 */
#include "PlaybackChapter.h"

#include <QtGlobal>

#include <cmath>

double PlaybackChapter::durationWithTrackDuration(double trackDuration) const {
    const double stop = isOpenEnded() ? trackDuration : end;
    if (!std::isfinite(stop) || !std::isfinite(start))
        return 0;
    return qMax(0.0, stop - start);
}
