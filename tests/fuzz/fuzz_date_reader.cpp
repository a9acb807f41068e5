// Date texts of feeds: the common form's shortcut and the token reading.
#include "ArbitraryDateParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    ArbitraryDateParser& parser = ArbitraryDateParser::sharedInstance();
    parser.dateFromString(text);
    parser.dateFromTokens(text);
    return 0;
}
