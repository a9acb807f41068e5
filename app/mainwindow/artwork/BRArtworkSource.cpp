/*
 * Holds one process-wide artwork source pointer, null until set, without owning it.
 */
#include "BRArtworkSource.h"

namespace {
BRArtworkSource* g_source = nullptr;
} // namespace

BRArtworkSource* BRArtworkSource::sharedArtworkSource() {
    return g_source;
}

void BRArtworkSource::setSharedArtworkSource(BRArtworkSource* source) {
    g_source = source;
}
