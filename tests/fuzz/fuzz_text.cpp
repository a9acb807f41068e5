// Text from feeds: HTML stripping and entity decoding, and addresses read leniently.
#include "HVString.h"
#include "HVURL.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    stringByStrippingHTML(text);
    stringByDecodingHTMLEntities(text);
    const Url url = URLWithInsecureString(text);
    URLWithInsecureString(text, Url(QStringLiteral("http://127.0.0.1/feeds/feed.xml")));
    prettyString(url);
    queryParameters(url);
    URLByDeletingUsernameAndPassword(url);
    return 0;
}
