#pragma once

#include "MediaTime.h"

#include <QSizeF>
#include <QString>

// What the container of a local media file says, read with libavformat: the duration, and
// whether a real video track is there (not a still cover or chapter picture) with its display
// size (the pixel aspect ratio applied).
struct BRContainerFacts {
    bool opened = false;
    MediaTime duration;
    bool video = false;
    QSizeF pictureSize;

    // Only MP3, MP4/QuickTime and AAC files, and only through the file protocol: a file whose
    // name says mp3 but whose bytes are a playlist never makes the reader open other addresses.
    static BRContainerFacts readFile(const QString& path);
};
