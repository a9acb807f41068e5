// An MP4/QuickTime file: the movie box, its iTunes tags and the chapter tracks, whose text
// samples and pictures are read from the same bytes.
#include "BRMetadataReading.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto source = std::make_shared<BRMemoryByteSource>(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    BRMetadataAsset asset;
    if (BRMetadataReading::readTags(source, asset) == BRMetadataReading::Outcome::Read) {
        BRMetadataReading::postFlight(asset);
        for (const BRMetadataImagePtr& image : asset.images)
            if (image && image->item)
                image->item->loadValue();
    }
    return 0;
}
