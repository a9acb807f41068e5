#pragma once

class MediaBackend;

// Makes the media engine the playback engine plays on: libmpv's, unless the wiring or a test
// hands over another.
class MediaBackendFactory {
public:
    virtual ~MediaBackendFactory() = default;
    // A new media engine; the caller owns it. None makes the engine fall back to libmpv's.
    virtual MediaBackend* makeBackend() = 0;
};
