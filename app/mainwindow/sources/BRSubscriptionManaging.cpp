/*
 * Holds one process-wide pointer, null until the setter stores one, without owning the object it
 * points to.
 */
#include "BRSubscriptionManaging.h"

namespace {
BRSubscriptionManaging* g_manager = nullptr;
} // namespace

BRSubscriptionManaging* BRSubscriptionManaging::sharedSubscriptionManager() {
    return g_manager;
}

void BRSubscriptionManaging::setSharedSubscriptionManager(BRSubscriptionManaging* manager) {
    g_manager = manager;
}
