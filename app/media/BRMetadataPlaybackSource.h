#pragma once

#include "PlaybackMetadataSource.h"

// The player's metadata: the chapters and timed pictures of the episode's media file, read by
// the metadata facade. Pictures are written to the metadata picture cache on a worker thread
// before the answer, so the player shows each from its file. Chapter pictures at web addresses
// are fetched over http and https only, capped in size and time. The composition root makes one
// and hands it to the player.
class BRMetadataPlaybackSource : public PlaybackMetadataSource {
public:
    // More pictures than this in one file are not prepared (the rest of the chapters still come).
    static constexpr int kMaximumPictures = 512;

    void load(const Url& media, std::function<void(std::optional<PlaybackMetadata>)> completion) override;
};
