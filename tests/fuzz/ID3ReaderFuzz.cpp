// The ID3v2 tag at the start of an MP3 file: frames, podcast tags and chapter frames with their
// nested title, link and picture frames.
#include "BRID3Reader.h"
#include "BRMetadataReading.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    BRMetadataAsset asset;
    if (BRID3Reader::readTagFromBytes(bytes, asset))
        BRMetadataReading::postFlight(asset);
    return 0;
}
