/*
 * Holds the one shared services object; current returns null until install is called, which
 * replaces the previous object.
 */
#include "BREpisodeServices.h"

namespace {
std::shared_ptr<BREpisodeServices>& installed() {
    static std::shared_ptr<BREpisodeServices> services;
    return services;
}
} // namespace

BREpisodeServices* BREpisodeServices::current() { return installed().get(); }

void BREpisodeServices::install(std::shared_ptr<BREpisodeServices> services) { installed() = std::move(services); }
