/*
 * Holds the one shared playback object: install() replaces it, and current() lends a plain pointer
 * that does not keep it alive.
 */
#include "StorePlayback.h"

namespace {
std::shared_ptr<StorePlayback>& installed() {
    static std::shared_ptr<StorePlayback> playback;
    return playback;
}
} // namespace

StorePlayback* StorePlayback::current() {
    return installed().get();
}
void StorePlayback::install(std::shared_ptr<StorePlayback> playback) {
    installed() = std::move(playback);
}
