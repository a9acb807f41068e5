// A Podlove Simple Chapters document, given in a feed or fetched from the address an episode names.
#include "BRMetadataReading.h"
#include "BRPSCReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BRPSCReader::Result result =
        BRPSCReader::read(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    BRMetadataReading::postFlightChapters(result.chapters);
    BRMetadataReading::postFlightImages(result.images);
    return 0;
}
