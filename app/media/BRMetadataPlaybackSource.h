#pragma once

#include "PlaybackMetadataSource.h"

// The player's metadata: the chapters and timed pictures of the episode's media file, read by
// the metadata facade. Pictures are written to the metadata picture cache on a worker thread
// before the answer, so the player shows each from its file.
class BRMetadataPlaybackSource : public PlaybackMetadataSource {
public:
    // More pictures than this in one file are not prepared (the rest of the chapters still come).
    static constexpr int kMaximumPictures = 512;

    void load(const Url& media, std::function<void(std::optional<PlaybackMetadata>)> completion) override;
};

// Makes the player's metadata source (it fetches chapter pictures at web addresses: http and
// https only, capped in size and time). Called once at start-up, on the main thread.
std::shared_ptr<PlaybackMetadataSource> installMetadataServices();
