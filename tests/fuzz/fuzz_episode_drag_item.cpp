// Episodes dropped from another application: one item's data and a drag's list of items.
#include "BREpisodeDragItem.h"

#include <QMimeData>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    BREpisodeDragItem::fromPasteboardPropertyList(bytes, BREpisodeDragItem::kPasteboardType, nullptr);
    QMimeData mime;
    mime.setData(BREpisodeDragItem::kPasteboardType, bytes);
    BREpisodeDragItem::readItems(&mime, nullptr);
    return 0;
}
