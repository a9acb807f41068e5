// A stored filter set, as the main window reads it back from the settings.
#include "BRViewFilterSet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto set =
        BRViewFilterSet::fromArchivedData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (set)
        BRViewFilterSet::fromArchivedData(set->archivedData());
    return 0;
}
