#pragma once

#include "CacheLibrary.h"

// The download manager's view of the store: every question goes to the store manager or the
// entities themselves, so their rules (the enclosure choice, the played side effects, the
// password in the secret store) exist once.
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
};
