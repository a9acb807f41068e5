#pragma once

class BRFeed;
class CDEpisode;
class CDFeed;

// What the library store asks of the subscription manager, handed to the store manager by the
// application's wiring; without one the store copies a known feed's values itself and downloads
// nothing.
class StoreSubscriptions {
public:
    virtual ~StoreSubscriptions() = default;

    // Downloads the episode when its feed asks for new episodes to be downloaded.
    virtual void autoDownloadEpisode(CDEpisode* episode) = 0;
    // Copies the parsed feed's values and episodes onto the stored feed; with force, also when
    // nothing seems to have changed.
    virtual void updateLocalFeedInfo(CDFeed* feed, const BRFeed& remote, bool force) = 0;
};
