/*
 * Gives tests of the episode panes a store to fill and a fake of the services behind them. A test
 * adds feeds and episodes, saves them with saveStore() and passes ports() to the pane; the pane
 * then calls the fake. Its answers come from public containers that the test fills, and what it
 * was asked is kept in counters and in a list of texts. The fake's own save() only counts, so
 * changes reach the store through saveStore() alone.
 */
#pragma once

#include "BREpisodeServices.h"
#include "BRManagedObjectContext.h"
#include "BRWindowPorts.h"
#include "CDCategory.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDList.h"
#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <memory>

// Records what the episode commands ask of the store, downloads and playback.
class FakeEpisodeServices : public BREpisodeServices {
public:
    QSet<CDEpisode*> cached;
    QList<CDEpisode*> caching;
    QHash<CDEpisode*, double> progress;
    QHash<CDEpisode*, QString> failures;
    QList<CDList*> storeLists;
    CDEpisode* current = nullptr;
    // Nesting depth of interrupted saving: begin adds one, end takes one off, and a balanced
    // caller leaves it at 0.
    int suspensions = 0;
    int saves = 0;
    int savesWhileSuspended = 0;
    int stops = 0;
    // Log of requests in call order, as text such as "play A2 0" or "append A1,A2".
    QStringList calls;

    void markEpisode(CDEpisode* e, bool consumed) override {
        e->setConsumed(consumed);
        save();
    }
    void markEpisodeAsStarred(CDEpisode* e, bool starred) override {
        e->setStarred(starred);
        save();
    }
    // Unlike the two marking calls above, this does not save; the caller has to ask for that.
    void setEpisodeArchived(CDEpisode* e, bool archived) override { e->setArchived(archived); }
    QList<CDList*> lists() override { return storeLists; }
    void beginInterruptSaving() override { ++suspensions; }
    void endInterruptSaving() override { --suspensions; }
    // Sorts each request by the depth at that moment, so a test can tell one save after a batch
    // from many within it.
    void save() override {
        if (suspensions > 0)
            ++savesWhileSuspended;
        else
            ++saves;
    }
    bool episodeIsCached(CDEpisode* e, bool) override { return cached.contains(e); }
    QList<CDEpisode*> cachedEpisodes() override { return cached.values(); }
    // Only notes the request. A test that wants the episode downloading or downloaded fills
    // caching or cached itself.
    bool cacheEpisode(CDEpisode* e) override {
        calls << QStringLiteral("cache ") + e->title();
        return true;
    }
    void removeCacheForEpisode(CDEpisode* e, bool automatic) override {
        calls << QStringLiteral("remove %1 %2").arg(e->title()).arg(automatic);
        cached.remove(e);
    }
    // Builds a path from the object hash without creating a file; an episode that is not cached
    // gets an empty Url.
    Url URLForCachedEpisode(CDEpisode* e) override {
        return cached.contains(e) ? Url(QStringLiteral("file:///tmp/%1.mp3").arg(e->objectHash())) : Url();
    }
    bool isCachingEpisode(CDEpisode* e) override { return caching.contains(e); }
    QList<CDEpisode*> cachingEpisodes() override { return caching; }
    double cacheProgressForEpisode(CDEpisode* e) override { return progress.value(e); }
    QString downloadFailure(CDEpisode* e) override { return failures.value(e); }
    CDEpisode* currentEpisode() override { return current; }
    // Counts the call but leaves current as it is.
    void stop() override { ++stops; }
    void playEpisode(CDEpisode* e, double time) override {
        calls << QStringLiteral("play %1 %2").arg(e->title()).arg(time);
        current = e;
    }
    void prependToUpNext(const QList<CDEpisode*>& es) override {
        calls << QStringLiteral("prepend ") + titles(es);
    }
    void appendToUpNext(const QList<CDEpisode*>& es) override {
        calls << QStringLiteral("append ") + titles(es);
    }

    static QString titles(const QList<CDEpisode*>& es) {
        QStringList t;
        for (CDEpisode* e : es)
            t << e->title();
        return t.join(QLatin1Char(','));
    }
};

// A fresh home and store, with the fake services that ports() hands to the panes.
class EpisodeStoreTest : public StoreTest {
protected:
    // Hands out a raw pointer that the fixture owns, so a pane must not use it after the fixture
    // is gone.
    BRWindowPorts ports() const {
        BRWindowPorts ports;
        ports.episodes = services.get();
        return ports;
    }

    // The title also forms the source URL, so feeds need different titles to have different
    // addresses. Nothing is saved yet.
    CDFeed* addFeed(const QString& title) {
        auto* feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
        feed->setTitle(title);
        feed->setSourceURL(Url(QStringLiteral("http://127.0.0.1/%1.xml").arg(title)));
        feed->setSubscribed(true);
        return feed;
    }
    // The title doubles as the guid and, with the feed's URL, makes the object hash, so titles
    // must differ within a feed. The day falls in January 2024 and must be 1 to 31; a higher day
    // means a newer episode.
    CDEpisode* addEpisode(CDFeed* feed, const QString& title, int day = 1) {
        auto* e = context()->insert<CDEpisode>(QStringLiteral("Episode"));
        e->setTitle(title);
        e->setGuid(title);
        e->setObjectHash(CDEpisode::computeObjectHash(feed->sourceURL().absoluteString(), title));
        e->setPubDate(QDateTime(QDate(2024, 1, day), QTime(12, 0), Qt::UTC));
        e->setFeed(feed);
        return e;
    }
    void saveStore() { ASSERT_TRUE(context()->save()); }

    // Made with the fixture, so that panes the fixture holds can be handed them.
    std::shared_ptr<FakeEpisodeServices> services = std::make_shared<FakeEpisodeServices>();
};
