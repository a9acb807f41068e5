#pragma once

#include "UserNotificationCenter.h"

#include <QString>

// Notices through org.freedesktop.Notifications on the session bus. The call is sent without
// waiting for the answer, so the main thread never blocks on the bus.
class UserNotificationCenterDBus : public UserNotificationCenter {
public:
    explicit UserNotificationCenterDBus(QString applicationName = QStringLiteral("Brimlet"));

    // The notice's summary is the title; the subtitle and body make its text, one per line.
    void deliverNotification(const QString& title, const QString& subtitle,
                             const QString& body = {}) override;

private:
    QString m_applicationName;
};
