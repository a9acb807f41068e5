// An imported or dropped OPML file.
#include "OPMLParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OPMLParser parser(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    parser.parse();
    return 0;
}
