/*
 * Holds the one process-wide cloud port under a mutex; install replaces it, and current returns a
 * plain pointer without ownership, null until something is installed.
 */
#include "SubscriptionCloud.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex installedMutex;
std::shared_ptr<SubscriptionCloud>& installed() {
    static std::shared_ptr<SubscriptionCloud> instance;
    return instance;
}
} // namespace

SubscriptionCloud* SubscriptionCloud::current() {
    QMutexLocker lock(&installedMutex);
    return installed().get();
}

void SubscriptionCloud::install(std::shared_ptr<SubscriptionCloud> instance) {
    QMutexLocker lock(&installedMutex);
    installed() = std::move(instance);
}
