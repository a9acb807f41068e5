#pragma once

#include <QString>

#include <memory>

// Notices shown to the user by the desktop (new episodes, finished downloads, shares). The
// desktop's notification service stands behind the default centre; tests install a recording one.
class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;

    // Shows a notice at once. Never blocks: a missing notification service only drops the notice.
    virtual void deliverNotification(const QString& title, const QString& subtitle,
                                     const QString& body = {}) = 0;

    // The installed centre; the desktop's notification service unless another one was installed.
    static std::shared_ptr<UserNotificationCenter> defaultUserNotificationCenter();
    // Null brings the desktop's service back.
    static void setDefaultUserNotificationCenter(std::shared_ptr<UserNotificationCenter> center);
};
