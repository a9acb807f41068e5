// Property lists (settings, download history, drops): what reads must write and read back.
#include "PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QVariant value =
        PropertyList::fromData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (value.isValid()) {
        PropertyList::fromData(PropertyList::toData(value, PropertyList::Format::Binary));
        PropertyList::fromData(PropertyList::toData(value, PropertyList::Format::Xml));
    }
    return 0;
}
