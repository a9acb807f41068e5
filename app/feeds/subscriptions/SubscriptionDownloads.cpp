/*
 * Holds the one process-wide download port; install and current take the same mutex, which guards
 * the pointer's exchange but not calls made through it afterwards.
 */
#include "SubscriptionDownloads.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex installedMutex;
std::shared_ptr<SubscriptionDownloads>& installed() {
    static std::shared_ptr<SubscriptionDownloads> instance;
    return instance;
}
} // namespace

SubscriptionDownloads* SubscriptionDownloads::current() {
    QMutexLocker lock(&installedMutex);
    return installed().get();
}

void SubscriptionDownloads::install(std::shared_ptr<SubscriptionDownloads> instance) {
    QMutexLocker lock(&installedMutex);
    installed() = std::move(instance);
}
