#pragma once

#include "BRByteSource.h"
#include "MediaTime.h"

#include <memory>

// The length of an MPEG audio stream (an MP3 file) from its first frame: the frame count of a
// Xing, Info or VBRI header when there is one, else the bytes over the bit rate. Only the first
// frame is read, so the cost does not grow with the file.
namespace BRMPEGAudio {

// audioStart: where the frames begin (after the ID3 tag). Invalid when no frame is found near it.
MediaTime duration(const std::shared_ptr<BRByteSource>& source, qint64 audioStart);
// Whether the bytes open with an MPEG audio frame header.
bool looksLikeFrame(QByteArrayView bytes);

} // namespace BRMPEGAudio
