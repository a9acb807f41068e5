/*
 * Holds the process-wide StoreSubscriptions: install() replaces the shared pointer, and current()
 * lends a raw pointer that is null before that.
 */
#include "StoreSubscriptions.h"

namespace {
std::shared_ptr<StoreSubscriptions>& installed() {
    static std::shared_ptr<StoreSubscriptions> subscriptions;
    return subscriptions;
}
} // namespace

StoreSubscriptions* StoreSubscriptions::current() {
    return installed().get();
}
void StoreSubscriptions::install(std::shared_ptr<StoreSubscriptions> subscriptions) {
    installed() = std::move(subscriptions);
}
