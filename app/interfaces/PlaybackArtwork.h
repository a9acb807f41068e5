#pragma once

#include "Url.h"

// A picture a media file shows from a moment of its timeline on.
struct PlaybackArtwork {
    double start = 0;
    Url previewItemURL; // its cached picture file, empty until made

    bool operator==(const PlaybackArtwork& other) const {
        return start == other.start && previewItemURL == other.previewItemURL;
    }
};
