#pragma once

class CDEpisode;
class CDFeed;

// What the subscription manager asks of the download manager, handed to it by the application's
// wiring; without one nothing is downloaded or removed.
class SubscriptionDownloads {
public:
    virtual ~SubscriptionDownloads() = default;

    // Queues the episode's automatic download (the feed's audio and video switches and the
    // automatic-download history applied when filters are on); YES when a download was queued.
    virtual bool autoCacheEpisode(CDEpisode* episode, bool enableFilters) = 0;
    // NO when the feed's switches leave no episode of it to download automatically, so the
    // caller need not look at its episodes at all.
    virtual bool feedMayAutoCache(CDFeed* feed) {
        (void)feed;
        return true;
    }
    // Removes the episode's download; an automatic removal spares a starred episode.
    virtual void removeCacheForEpisode(CDEpisode* episode, bool automatic) = 0;
    // Cancels the feed's downloads and removes its downloaded files.
    virtual void removeCacheForFeed(CDFeed* feed, bool automatic) = 0;
    // Forgets the feed's automatic-download history.
    virtual void resetAutoCacheForFeed(CDFeed* feed) = 0;
};
