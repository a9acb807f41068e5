// A fetched feed document, read as a refresh reads it: both passes and the finishing step.
#include "BRFeedDocumentReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    Error error;
    BRFeedDocumentReader::readDocument(body, Url(QStringLiteral("http://127.0.0.1/feed.xml")), &error);
    return 0;
}
