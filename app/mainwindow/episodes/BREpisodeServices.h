#pragma once

#include "Url.h"

#include <QList>

class CDEpisode;
class CDList;

// What the episode tables ask of the store, the download manager and the playback session. The
// window's owner hands it down in the window's ports; BRStandardEpisodeServices serves it from the
// application's managers, tests hand over fakes.
class BREpisodeServices {
public:
    virtual ~BREpisodeServices() = default;

    // Store.
    virtual void markEpisode(CDEpisode* episode, bool consumed) = 0;
    virtual void markEpisodeAsStarred(CDEpisode* episode, bool starred) = 0;
    virtual void setEpisodeArchived(CDEpisode* episode, bool archived) = 0;
    virtual QList<CDList*> lists() = 0;
    virtual void beginInterruptSaving() = 0;
    virtual void endInterruptSaving() = 0;
    virtual void save() = 0;

    // Downloads.
    virtual bool episodeIsCached(CDEpisode* episode, bool fastLookup) = 0;
    virtual QList<CDEpisode*> cachedEpisodes() = 0;
    virtual bool cacheEpisode(CDEpisode* episode) = 0;
    virtual void removeCacheForEpisode(CDEpisode* episode, bool automatic) = 0;
    // Where the finished download is (whether or not it exists); empty without one.
    virtual Url URLForCachedEpisode(CDEpisode* episode) = 0;
    virtual bool isCachingEpisode(CDEpisode* episode) = 0;
    virtual QList<CDEpisode*> cachingEpisodes() = 0;
    virtual double cacheProgressForEpisode(CDEpisode* episode) = 0;
    // Why the episode's last download failed; empty when it did not.
    virtual QString downloadFailure(CDEpisode* episode) {
        (void)episode;
        return {};
    }
    // The object that posts the download manager's notifications (null: any sender).
    virtual QObject* downloadManager() { return nullptr; }

    // Playback.
    virtual CDEpisode* currentEpisode() = 0;
    virtual void stop() = 0;
    virtual void playEpisode(CDEpisode* episode, double time) = 0;
    virtual void prependToUpNext(const QList<CDEpisode*>& episodes) = 0;
    virtual void appendToUpNext(const QList<CDEpisode*>& episodes) = 0;
};

// Suspends the store's saving for as long as it lives, so a bulk change saves once afterwards;
// saving resumes however the scope is left.
class BRSavingSuspension {
public:
    explicit BRSavingSuspension(BREpisodeServices* services) : m_services(services) {
        if (m_services)
            m_services->beginInterruptSaving();
    }
    ~BRSavingSuspension() {
        if (m_services)
            m_services->endInterruptSaving();
    }
    BRSavingSuspension(const BRSavingSuspension&) = delete;
    BRSavingSuspension& operator=(const BRSavingSuspension&) = delete;

private:
    BREpisodeServices* m_services;
};
