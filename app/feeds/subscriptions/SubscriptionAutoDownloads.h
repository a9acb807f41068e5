#pragma once

#include "ObjectID.h"

#include <QList>
#include <QObject>

#include <memory>

class CDEpisode;
class CDFeed;
class SubscriptionDownloads;

// The automatic downloads of the subscribed feeds: the unplayed, unarchived episodes of each
// feed's newest day, for the feeds the download manager may cache automatically. Owned by the
// subscription manager, which hands it the download manager's port.
class SubscriptionAutoDownloads : public QObject {
    Q_OBJECT
public:
    explicit SubscriptionAutoDownloads(QObject* parent) : QObject(parent) {}

    void setDownloads(std::shared_ptr<SubscriptionDownloads> downloads) {
        m_downloads = std::move(downloads);
    }
    SubscriptionDownloads* downloads() const { return m_downloads.get(); }

    // Every subscribed, unparked feed in rank order, a few per main-loop turn.
    void downloadAllFeedsAsynchronously();
    // The episode when it is among its feed's newest day; true when it was queued.
    bool downloadEpisode(CDEpisode* episode);
    // The episode (null: every episode) of the feed's newest day; true when one was queued.
    bool downloadEpisodeInFeed(CDEpisode* episode, CDFeed* feed);

private:
    void downloadFeedsInTurns(const std::shared_ptr<QList<ObjectID>>& feeds, qsizetype next);
    bool downloadNewestDay(CDEpisode* episode, const QList<CDEpisode*>& sortedEpisodes);

    std::shared_ptr<SubscriptionDownloads> m_downloads;
};
