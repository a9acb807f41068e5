#pragma once

#include <QString>

#include <memory>

// Notices shown to the user by the desktop (new episodes, finished downloads, shares). The
// application hands the desktop's notification service (UserNotificationCenterDBus) to those who
// show notices; tests hand a recording one.
class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;

    // Shows a notice at once. Never blocks: a missing notification service only drops the notice.
    virtual void deliverNotification(const QString& title, const QString& subtitle,
                                     const QString& body = {}) = 0;
};
