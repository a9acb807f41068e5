/*
 * Replaces the store's neighbours with recording fakes, so that a test can run the real store and
 * then read what it asked for. The fakes keep calls in public lists and counters, in call order,
 * and hold plain episode and feed pointers that they don't own. The fixture creates the fakes
 * first and then passes them to the manager in wire(), so test and store work on the same objects.
 * The static builders make parsed feeds in memory, ready to be subscribed.
 */
#pragma once

#include "BRFeed.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "FakeSecretStore.h"
#include "SecretStore.h"
#include "StoreDownloads.h"
#include "StoreFixture.h"
#include "StorePlayback.h"
#include "StoreSharing.h"
#include "StoreSubscriptions.h"

#include <QObject>

// Records what the store asks of the playback session.
class FakeStorePlayback : public StorePlayback {
public:
    // Set by the test and returned as it is; stop() counts the call but leaves this pointer set.
    CDEpisode* playing = nullptr;
    QList<CDEpisode*> erased;
    int stops = 0;
    // Called inside the erase, as the real session writes its state there.
    std::function<void()> onErase;

    CDEpisode* playingEpisode() override { return playing; }
    void stop() override { ++stops; }
    // The episodes are recorded before the callback runs, so onErase already finds them in erased.
    // An unset callback is skipped.
    void eraseEpisodesFromUpNext(const QList<CDEpisode*>& episodes) override {
        erased << episodes;
        if (onErase)
            onErase();
    }
};

class FakeStoreSharing : public StoreSharing {
public:
    QList<QPair<qint64, CDEpisode*>> events;
    void triggerEvent(qint64 event, CDEpisode* episode) override { events << qMakePair(event, episode); }
};

// A download manager holding the episodes the test says are downloaded.
class FakeStoreDownloads : public StoreDownloads {
public:
    QObject manager;
    QList<CDEpisode*> cached;
    // Holds refused requests as well, so compare it with cached to see what was really removed.
    QList<QPair<CDEpisode*, bool>> removals;

    QObject* downloadManager() override { return &manager; }
    void removeCacheForEpisode(CDEpisode* episode, bool automatic) override {
        removals << qMakePair(episode, automatic);
        // An automatic removal spares starred episodes. With a starred and a plain episode cached,
        // removing the starred one with automatic true leaves both; with false it goes.
        if (automatic && episode->starred())
            return;
        cached.removeAll(episode);
    }
    QList<CDEpisode*> cachedEpisodes() override { return cached; }
    qint64 numberOfCachedEpisodes() override { return cached.size(); }
    // Counts by feed identity and reads through each cached pointer, so a test must take an
    // episode out of cached before it is destroyed.
    qint64 numberOfCachedEpisodesForFeed(CDFeed* feed) override {
        return std::count_if(cached.begin(), cached.end(),
                             [feed](CDEpisode* e) { return e->feed() == feed; });
    }
};

// Records requests without downloading or updating anything. The parsed feed is ignored, so a test
// can check which feed was updated and whether by force, but not with what content.
class FakeStoreSubscriptions : public StoreSubscriptions {
public:
    QList<CDEpisode*> autoDownloads;
    QList<QPair<CDFeed*, bool>> updates;
    void autoDownloadEpisode(CDEpisode* episode) override { autoDownloads << episode; }
    void updateLocalFeedInfo(CDFeed* feed, const BRFeed&, bool force) override {
        updates << qMakePair(feed, force);
    }
};

// The store with its neighbours stood in for, and builders of parsed feeds.
class LibraryTest : public StoreTest {
protected:
    // The fakes must exist before wire() hands them over, and the base set-up runs first because
    // manager() is needed for that.
    void SetUp() override {
        StoreTest::SetUp();
        secrets = std::make_shared<FakeSecretStore>();
        playback = std::make_shared<FakeStorePlayback>();
        sharing = std::make_shared<FakeStoreSharing>();
        downloads = std::make_shared<FakeStoreDownloads>();
        subscriptions = std::make_shared<FakeStoreSubscriptions>();
        wire(manager());
    }
    void TearDown() override { StoreTest::TearDown(); }
    // The secret store goes to the manager's object context, the other fakes to the manager
    // itself. Wiring another manager connects it to the same fakes, with their records kept.
    void wire(DatabaseManager* manager) override {
        manager->objectContext()->setSecretStore(secrets);
        manager->setPlayback(playback);
        manager->setSharing(sharing);
        manager->setDownloads(downloads);
        manager->setSubscriptions(subscriptions);
    }

    // A parsed feed at the address with one episode per date, in the order given; guids "g0", "g1"...
    static BRFeedPtr parsedFeed(const QString& address, const QList<QDateTime>& dates,
                                const QString& title = {}) {
        BRFeedPtr feed = BRFeed::feed();
        feed->setSourceURL(Url(address));
        // Tests for null, not empty: an omitted title becomes the address, while an empty but
        // non-null one stays empty.
        feed->setTitle(title.isNull() ? address : title);
        QList<BREpisodePtr> episodes;
        // Guids follow the position in dates and restart at "g0" in the next feed, so they tell
        // episodes apart within one feed only.
        for (qsizetype i = 0; i < dates.size(); ++i)
            episodes << parsedEpisode(feed, QStringLiteral("g%1").arg(i), dates[i]);
        feed->setEpisodes(episodes);
        return feed;
    }
    // Links the episode to the feed but doesn't add it to the feed's list; parsedFeed() does that.
    // The feed needs its source URL beforehand, since the medium's address is built from it.
    static BREpisodePtr parsedEpisode(const BRFeedPtr& feed, const QString& guid, const QDateTime& date) {
        BREpisodePtr episode = BREpisode::episode();
        episode->setFeed(feed);
        episode->setGuid(guid);
        episode->setTitle(QStringLiteral("Episode ") + guid);
        episode->setPubDate(date);
        episode->updateObjectHash();
        BRMediaPtr medium = BRMedia::media();
        medium->setFileURL(
            Url(feed->sourceURL().absoluteString() + QStringLiteral("/") + guid + QStringLiteral(".mp3")));
        medium->setMimeType(QStringLiteral("audio/mpeg"));
        medium->setByteSize(1000);
        episode->addMedium(medium);
        return episode;
    }
    // Local time, so that calendar days are the user's days.
    static QDateTime day(int d, int hour = 12) { return QDateTime(QDate(2024, 3, d), QTime(hour, 0)); }

    // Returns null when the feed holds no such guid; the feed itself must not be null.
    CDEpisode* storedEpisode(CDFeed* feed, const QString& guid) {
        for (CDEpisode* e : feed->episodes())
            if (e->guid() == guid)
                return e;
        return nullptr;
    }
    // Without a format the predicate is default-constructed and args are ignored; callers use this
    // to count all objects of an entity.
    qint64 count(const QString& entity, const QString& format = {},
                 std::initializer_list<PredicateArgument> args = {}) {
        return context()->countForFetchRequest(
            FetchRequest(entity, format.isEmpty() ? Predicate() : Predicate::fromFormat(format, args)));
    }

    std::shared_ptr<FakeSecretStore> secrets;
    std::shared_ptr<FakeStorePlayback> playback;
    std::shared_ptr<FakeStoreSharing> sharing;
    std::shared_ptr<FakeStoreDownloads> downloads;
    std::shared_ptr<FakeStoreSubscriptions> subscriptions;
};
