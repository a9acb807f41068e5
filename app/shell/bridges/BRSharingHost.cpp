/*
 * Holds the process-wide sharing host pointer, null until set and never deleted here.
 */
#include "BRSharingHost.h"

namespace {
BRSharingHost* gSharedHost = nullptr;
} // namespace

BRSharingHost* BRSharingHost::shared() {
    return gSharedHost;
}

void BRSharingHost::setShared(BRSharingHost* host) {
    gSharedHost = host;
}
