/*
 * Holds the one BREpisodeServices that current() returns, created on first demand unless install()
 * supplied it.
 */
#include "BREpisodeServices.h"

#include "BRStandardEpisodeServices.h"

namespace {
std::shared_ptr<BREpisodeServices>& installed() {
    static std::shared_ptr<BREpisodeServices> services;
    return services;
}
} // namespace

BREpisodeServices* BREpisodeServices::current() {
    // Without an installed one, the application's own managers serve.
    if (!installed())
        installed() = std::make_shared<BRStandardEpisodeServices>();
    return installed().get();
}

// Passing null brings the standard services back at the next current().
void BREpisodeServices::install(std::shared_ptr<BREpisodeServices> services) {
    installed() = std::move(services);
}
