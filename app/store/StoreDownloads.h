#pragma once

#include <QList>
#include <QString>

class CDEpisode;
class CDFeed;
class QObject;

// What the library store asks of the download manager, handed to the store manager by the
// application's wiring; without one nothing is downloaded.
class StoreDownloads {
public:
    virtual ~StoreDownloads() = default;

    // The shared download manager (made when it does not exist yet): the sender of its notifications.
    virtual QObject* downloadManager() = 0;
    // Removes the episode's download; an automatic removal spares a starred episode.
    virtual void removeCacheForEpisode(CDEpisode* episode, bool automatic) = 0;
    virtual QList<CDEpisode*> cachedEpisodes() = 0;
    virtual qint64 numberOfCachedEpisodes() = 0;
    virtual qint64 numberOfCachedEpisodesForFeed(CDFeed* feed) = 0;
};
