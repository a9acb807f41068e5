#pragma once

#include "CacheLibrary.h"

// The download manager's view of the store through the store manager and its one context.
class StoreCacheLibrary : public CacheLibrary {
public:
    QString storageFolder() override;
    QString imageCacheFolder() override;
    CDEpisode* episodeWithObjectHash(const QString& objectHash) override;
    QList<CDEpisode*> episodesWithObjectHashes(const QStringList& objectHashes) override;
    CDMedium* preferedMedium(CDEpisode* episode) override;
    QString feedPassword(CDFeed* feed) override;
    void setFeedPassword(CDFeed* feed, const QString& password) override;
    QList<CDEpisode*> sortedEpisodes(CDFeed* feed) override;
    QList<CDFeed*> visibleFeeds() override;
    void markEpisodeAsConsumed(CDEpisode* episode, bool consumed) override;
    void save() override;

    // The enclosure rule on its own: the largest of the known audio and video types, else the
    // first audio or video medium, else any medium that is not a picture.
    static CDMedium* preferredMediumOf(const QList<CDMedium*>& media);
};
