/*
 * Keeps the one installed StoreSharing in a function-local static, made on first use; current() is
 * null until install().
 */
#include "StoreSharing.h"

namespace {
std::shared_ptr<StoreSharing>& installed() {
    static std::shared_ptr<StoreSharing> sharing;
    return sharing;
}
} // namespace

StoreSharing* StoreSharing::current() {
    return installed().get();
}
void StoreSharing::install(std::shared_ptr<StoreSharing> sharing) {
    installed() = std::move(sharing);
}
