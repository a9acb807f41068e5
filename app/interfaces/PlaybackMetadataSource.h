#pragma once

#include "PlaybackArtwork.h"
#include "PlaybackChapter.h"
#include "Url.h"

#include <QList>

#include <functional>
#include <optional>

struct PlaybackMetadata {
    QList<PlaybackChapter> chapters;
    QList<PlaybackArtwork> artworks;
};

// Reads the chapters and timed pictures of a media file (the metadata reader implements it).
class PlaybackMetadataSource {
public:
    virtual ~PlaybackMetadataSource() = default;
    // Calls the completion once, later, on the main thread; none when the file has no readable
    // metadata or the reader refused it.
    virtual void load(const Url& media, std::function<void(std::optional<PlaybackMetadata>)> completion) = 0;
};
