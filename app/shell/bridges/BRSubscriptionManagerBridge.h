#pragma once

#include "BRSubscriptionManaging.h"

// The main window's way to the subscription manager: each call goes to the shared manager,
// made on first use.
class BRSubscriptionManagerBridge : public BRSubscriptionManaging {
public:
    void refreshAllFeedsForce(bool force, std::function<void()> completion) override;
    void reloadContentOfFeed(CDFeed* feed, bool recoverArchivedEpisodes,
                             ReloadCompletion completion) override;
    void unsubscribeFeed(CDFeed* feed) override;
    QString refreshFailure(CDFeed* feed) const override;
};
