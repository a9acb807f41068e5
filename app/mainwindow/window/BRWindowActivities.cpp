/*
 * Turns notices about refreshing and syncing into entries of the activity list. A refresh goes
 * through three notices: the start adds an activity, each feed about to be parsed changes its
 * title, and the end removes it. Syncing has no such notices, so a change signal leads after a
 * delay to updateSyncingActivity, which compares the store's state with the activity on hand. In
 * both cases the member pointer is the state: it is set exactly while an activity is shown.
 */
#include "BRWindowActivities.h"

#include "CDFeed.h"
#include "DatabaseManager.h"
#include "FormattedText.h"
#include "HVPerform.h"
#include "Localization.h"
#include "NotificationCenter.h"
#include "SubscriptionManager.h"
#include "Url.h"

BRWindowActivities::BRWindowActivities(QObject* parent) : QObject(parent) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, SubscriptionManager::WillParseFeedNotification,
                       [this](const Notification& n) { subscriptionManagerWillParseFeedNotification(n); });
    center.addObserver(
        this, SubscriptionManager::WillStartRefreshingFeedsNotification,
        [this](const Notification& n) { subscriptionManagerWillStartRefreshingFeedsNotification(n); });
    center.addObserver(
        this, SubscriptionManager::DidFinishRefreshingFeedsNotification,
        [this](const Notification& n) { subscriptionManagerDidFinishRefreshingFeedsNotification(n); });
    connect(DatabaseManager::sharedDatabaseManager(), &DatabaseManager::syncingChanged, this, [this] {
        // The delay is read when the signal arrives, so a new delay counts from the next change
        // on.
        coalescedPerform(this, QStringLiteral("_updateSyncingDialog"), m_syncingActivityDelay,
                         [this] { updateSyncingActivity(); });
    });
}

BRActivityManager* BRWindowActivities::activityManager() const {
    // A manager that was set and has since been destroyed reads as null here, which brings back
    // the shared one. Since the list is looked up on each call, another one should be set before
    // an activity is running, or its removal goes to a different list from its addition.
    return m_activityManager ? m_activityManager.data() : BRActivityManager::sharedManager();
}

void BRWindowActivities::subscriptionManagerWillStartRefreshingFeedsNotification(const Notification&) {
    // A run that never announced its end leaves no activity behind.
    if (m_refreshActivity)
        activityManager()->removeActivity(m_refreshActivity);
    m_refreshActivity = std::make_shared<BRActivity>();
    m_refreshActivity->setTitle(ls(QStringLiteral("Refreshing Subscriptions…")));
    activityManager()->addActivity(m_refreshActivity);
}

void BRWindowActivities::subscriptionManagerWillParseFeedNotification(const Notification& notification) {
    // A feed can be parsed outside a refresh run; there is then no activity to title.
    if (!m_refreshActivity)
        return;
    // The URL may come as a Url or as text; both end up as a Url, and an empty one skips the
    // lookup.
    const QVariant value = notification.userInfo.value(kSubscriptionURLKey);
    const Url url =
        value.metaType() == QMetaType::fromType<Url>() ? value.value<Url>() : Url(value.toString());
    CDFeed* feed = url.isEmpty() ? nullptr : DatabaseManager::sharedDatabaseManager()->feedWithSourceURL(url);
    // A feed not stored (yet) leaves the title as it is.
    if (feed)
        m_refreshActivity->setTitle(FormattedText::format(
            QStringLiteral("Refreshing… %@"), ls(QStringLiteral("Refreshing… %@")), {feed->title()}));
}

void BRWindowActivities::subscriptionManagerDidFinishRefreshingFeedsNotification(const Notification&) {
    // An end without a start, or a second end, changes nothing.
    if (!m_refreshActivity)
        return;
    activityManager()->removeActivity(m_refreshActivity);
    m_refreshActivity.reset();
}

void BRWindowActivities::updateSyncingActivity() {
    // The state is read now, not when the signal came. A sync that starts and stops within the
    // delay is over by this time and never shows. Running this again in the same state does
    // nothing, as both branches need a difference between the store and the activity.
    const bool syncing = DatabaseManager::sharedDatabaseManager()->isSyncing();
    if (!m_syncingActivity && syncing) {
        m_syncingActivity = std::make_shared<BRActivity>();
        m_syncingActivity->setTitle(ls(QStringLiteral("Syncing…")));
        m_syncingActivity->setProgress(-1);
        activityManager()->addActivity(m_syncingActivity);
    } else if (m_syncingActivity && !syncing) {
        activityManager()->removeActivity(m_syncingActivity);
        m_syncingActivity.reset();
    }
}
