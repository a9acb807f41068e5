#include "BRSubscriptionManagerBridge.h"

#include "CDFeed.h"
#include "SubscriptionManager.h"

void BRSubscriptionManagerBridge::refreshAllFeedsForce(bool force, std::function<void()> completion) {
    if (!completion) {
        SubscriptionManager::sharedSubscriptionManager()->refreshAllFeedsForce(force);
        return;
    }
    SubscriptionManager::sharedSubscriptionManager()->refreshAllFeedsForce(
        force, [completion](bool, const QList<CDEpisode*>&, const Error&) { completion(); });
}

void BRSubscriptionManagerBridge::reloadContentOfFeed(CDFeed* feed, bool recoverArchivedEpisodes,
                                                      ReloadCompletion completion) {
    SubscriptionManager::sharedSubscriptionManager()->reloadContentOfFeed(feed, recoverArchivedEpisodes,
                                                                          std::move(completion));
}

void BRSubscriptionManagerBridge::unsubscribeFeed(CDFeed* feed) {
    SubscriptionManager::sharedSubscriptionManager()->unsubscribeFeed(feed);
}

QString BRSubscriptionManagerBridge::refreshFailure(CDFeed* feed) const {
    return feed ? SubscriptionManager::sharedSubscriptionManager()->refreshFailure(feed->sourceURL())
                : QString();
}
