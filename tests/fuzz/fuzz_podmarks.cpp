// An imported podmarks (bookmarks) file.
#include "XPFFParserDelegate.h"

#include <cstddef>
#include <cstdint>

// The error returned by read is dropped, because malformed input is the normal case here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XPFFParserDelegate reader;
    reader.read(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
