#pragma once

#include "BRActivityManager.h"

#include <QObject>
#include <QPointer>

struct Notification;

// The running refresh and sync as activities of the activity list: a refresh from the
// subscription manager's notices, titled with the feed being read, and the store's syncing
// state, followed a moment after it last changed.
class BRWindowActivities : public QObject {
    Q_OBJECT
public:
    // Observes the notices and the store from construction on.
    explicit BRWindowActivities(QObject* parent = nullptr);

    // The activity list (the shared one unless another is set).
    void setActivityManager(BRActivityManager* manager) { m_activityManager = manager; }
    BRActivityManager* activityManager() const;
    BRActivityPtr refreshActivity() const { return m_refreshActivity; }
    BRActivityPtr syncingActivity() const { return m_syncingActivity; }
    // How long after the last change of the store's syncing state the activity follows it (1 s).
    void setSyncingActivityDelay(double seconds) { m_syncingActivityDelay = seconds; }
    void updateSyncingActivity();

    void subscriptionManagerWillStartRefreshingFeedsNotification(const Notification& notification);
    void subscriptionManagerWillParseFeedNotification(const Notification& notification);
    void subscriptionManagerDidFinishRefreshingFeedsNotification(const Notification& notification);

private:
    double m_syncingActivityDelay = 1.0;
    QPointer<BRActivityManager> m_activityManager;
    BRActivityPtr m_refreshActivity;
    BRActivityPtr m_syncingActivity;
};
