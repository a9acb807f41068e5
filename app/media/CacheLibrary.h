#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class CDEpisode;
class CDFeed;
class CDMedium;

// What the download manager uses of the library store beyond the entities' own values.
class CacheLibrary {
public:
    virtual ~CacheLibrary() = default;
    // The storage folder ("Episodes" in the documents folder) and the artwork folder.
    virtual QString storageFolder() = 0;
    virtual QString imageCacheFolder() = 0;
    virtual CDEpisode* episodeWithObjectHash(const QString& objectHash) = 0;
    virtual QList<CDEpisode*> episodesWithObjectHashes(const QStringList& objectHashes) = 0;
    // The enclosure to download.
    virtual CDMedium* preferedMedium(CDEpisode* episode) = 0;
    virtual QString feedPassword(CDFeed* feed) = 0;
    virtual void setFeedPassword(CDFeed* feed, const QString& password) = 0;
    // The feed's episodes that are not archived, in the feed's order.
    virtual QList<CDEpisode*> sortedEpisodes(CDFeed* feed) = 0;
    // Subscribed and not parked.
    virtual QList<CDFeed*> visibleFeeds() = 0;
    virtual void markEpisodeAsConsumed(CDEpisode* episode, bool consumed) = 0;
    virtual void save() = 0;
};
