#pragma once

#include "BRByteSource.h"
#include "BRMetadataModel.h"

#include <memory>

// The tag step of reading a media file, over its bytes: an ID3 tag at the start (MP3) or the
// boxes of an MP4/QuickTime file. The container facts (duration, video) come from elsewhere.
namespace BRMetadataReading {

enum class Outcome {
    Read,        // tags and chapters were read
    NoKnownTags, // a file with neither an ID3 tag nor MP4 metadata
    Unreadable,  // the bytes could not be read
};

Outcome readTags(const std::shared_ptr<BRByteSource>& source, BRMetadataAsset& asset);

// The tidy-up after a successful read: a lone web address in a chapter title becomes the link,
// untitled chapters are named by their start ("01:15", "01:02:05"), and every open end is closed
// by the next item's start (the last one lasts to the end of the track).
void postFlightChapters(QList<BRMetadataChapter>& chapters);
void postFlightImages(QList<BRMetadataImagePtr>& images);
void postFlight(BRMetadataAsset& asset);

} // namespace BRMetadataReading
