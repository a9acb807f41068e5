#pragma once

#include "Url.h"

class CDEpisode;

// What playback needs of the download manager.
class PlaybackDownloads {
public:
    virtual ~PlaybackDownloads() = default;
    // The episode's finished download is on disk.
    virtual bool episodeIsCached(CDEpisode* episode) = 0;
    // Where the episode's finished download is (whether or not it exists); empty when the
    // episode has no hash or no media file.
    virtual Url URLForCachedEpisode(CDEpisode* episode) = 0;
    // Removes the download; with automatic set, a starred episode is spared. Posts
    // CacheManagerNotifications::kDidClearCache with kEpisodeKey when it removed one.
    virtual void removeCacheForEpisode(CDEpisode* episode, bool automatic) = 0;
};
