/*
 * Keeps one process-wide notification centre behind a mutex: the getter makes the D-Bus one on
 * first use, and the setter replaces it for later callers.
 */
#include "UserNotificationCenter.h"

#include "UserNotificationCenterDBus.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex centerMutex;
std::shared_ptr<UserNotificationCenter>& installedCenter() {
    static std::shared_ptr<UserNotificationCenter> center;
    return center;
}
} // namespace

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::defaultUserNotificationCenter() {
    QMutexLocker lock(&centerMutex);
    if (!installedCenter())
        installedCenter() = std::make_shared<UserNotificationCenterDBus>();
    // The caller gets a share of its own, so its centre outlives a later replacement.
    return installedCenter();
}

void UserNotificationCenter::setDefaultUserNotificationCenter(
    std::shared_ptr<UserNotificationCenter> center) {
    QMutexLocker lock(&centerMutex);
    installedCenter() = std::move(center);
}
