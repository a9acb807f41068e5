#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class BRFeed;
class CDEpisode;
class CDFeed;
class SubscriptionAutoDownloads;
class SubscriptionManager;
class UserNotificationCenter;

// Merging a parsed feed into the stored one: adding and announcing the new episodes, updating the
// feed's and the listed episodes' values (or copying everything for a forced update), the news
// mode's played marks, moving unplayed episodes into the feed's chosen list and deleting the
// episodes a feed no longer lists. Owned by the subscription manager, which posts its
// notifications.
class SubscriptionFeedMerge {
public:
    SubscriptionFeedMerge(SubscriptionManager* manager, SubscriptionAutoDownloads* autoDownloads);
    SubscriptionFeedMerge(const SubscriptionFeedMerge&) = delete;
    SubscriptionFeedMerge& operator=(const SubscriptionFeedMerge&) = delete;

    // The episodes added to the feed.
    QList<CDEpisode*> mergeLocalFeed(CDFeed* feed, const BRFeed& remote, bool force);
    void updateLocalFeedInfo(CDFeed* feed, const BRFeed& remote, bool force);
    void recycleOldEpisodesInNewsModeFeed(CDFeed* feed);
    void autoMoveEpisodesToPlaylistInFeed(CDFeed* feed);
    void deleteUnavailableEpisodesFromFeed(CDFeed* feed, const BRFeed& remote);
    // Where new episodes are announced; without one they are not.
    void setUserNotifications(std::shared_ptr<UserNotificationCenter> notifications) {
        m_userNotifications = std::move(notifications);
    }

private:
    struct Listed;
    static Listed storedEpisodesListed(CDFeed* feed, const BRFeed& remote);
    // Listed: the stored episodes by the guids the document lists, when the caller has them already.
    void updateLocalFeedInfo(CDFeed* feed, const BRFeed& remote, bool force, const Listed* listed);
    void announceNewEpisode(CDFeed* feed, CDEpisode* episode);
    // The feed moves to the address another subscription has already: the two become that one.
    void joinMovedFeed(CDFeed* moved, CDFeed* kept);

    SubscriptionManager* m_manager;
    SubscriptionAutoDownloads* m_autoDownloads;
    std::shared_ptr<UserNotificationCenter> m_userNotifications;
};
