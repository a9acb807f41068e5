#pragma once

#include "Error.h"

#include <QList>

#include <functional>

class CDEpisode;
class CDFeed;

// What the main window asks of the subscription manager: refreshing, reloading one feed and
// unsubscribing. The shell's bridge to the subscription manager implements it and hands it down in
// the window's ports; without one those commands do nothing.
class BRSubscriptionManaging {
public:
    using ReloadCompletion =
        std::function<void(bool success, const QList<CDEpisode*>& newEpisodes, const Error& error)>;

    virtual ~BRSubscriptionManaging() = default;

    // Refreshes the visible feeds; with force every one of them now. The completion may be none.
    virtual void refreshAllFeedsForce(bool force, std::function<void()> completion) = 0;
    // Fetches the feed again and merges it by force; with recover its archived episodes return.
    virtual void reloadContentOfFeed(CDFeed* feed, bool recoverArchivedEpisodes,
                                     ReloadCompletion completion) = 0;
    virtual void unsubscribeFeed(CDFeed* feed) = 0;
    // Why the feed's last refresh failed, in the listener's words; empty when it did not.
    virtual QString refreshFailure(CDFeed* feed) const {
        (void)feed;
        return {};
    }
};
