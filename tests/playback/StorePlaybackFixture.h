/*
 * Sets up playback for a test on top of an open store: SetUp fills an environment with the
 * store-backed library and the fakes, creates one subscribed feed and launches the session and
 * engine. Tests add episodes to that feed, start them with playReady and then steer playback
 * through the backend fake. The environment and the store outlive a quit, so a test can quit and
 * launch again to imitate a restart.
 */
#pragma once

#include "CDBookmark.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "FakeMediaBackend.h"
#include "FakePowerAssertions.h"
#include "FakeSleepMonitor.h"
#include "ManualPlaybackClock.h"
#include "PlaybackFakes.h"
#include "PlaybackStartup.h"
#include "PlaybackTestPorts.h"
#include "StoreFixture.h"
#include "StorePlaybackLibrary.h"

#include <gtest/gtest.h>

#include <memory>

// The engine and the session over the real library store (a fresh store in a home of its own)
// and the fake media engine, metadata reader and clock.
class StorePlaybackFixture : public StoreTest {
protected:
    void SetUp() override {
        // Comes first because context() below needs the open store.
        StoreTest::SetUp();
        library = std::make_shared<StorePlaybackLibrary>();
        clock = std::make_shared<ManualPlaybackClock>();
        metadata = std::make_shared<FakeMetadata>();
        environment.library = library;
        environment.clock = clock;
        environment.metadata = metadata;
        environment.power = std::make_shared<FakePowerAssertions>();
        environment.sleepMonitor = std::make_shared<FakeSleepMonitor>();
        environment.alert = std::make_shared<TestPlaybackAlert>([this] { ++beeps; });
        // Each backend made replaces the pointer, so tests reach the latest one. The fixture does
        // not delete it.
        environment.backends =
            std::make_shared<TestMediaBackends>([this] { return backend = new FakeMediaBackend(); });
        // Has to follow the assignments above, so that it works on an environment that already
        // holds the fakes.
        environment = environment.completed();
        ASSERT_NE(context(), nullptr);
        feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
        feed->setTitle(QStringLiteral("Night Shift"));
        feed->setSourceURL(Url(QStringLiteral("https://example.test/feed.xml")));
        feed->setSubscribed(true);
        launch();
    }
    void TearDown() override {
        // Playback ends before its store goes away, as the session holds stored objects. A test
        // may have quit already, so a second quit has to be harmless.
        quit();
        StoreTest::TearDown();
    }

    void launch() { started.launch(environment); }
    void quit() { started.quit(); }

    // A saved episode of the feed with one audio file.
    CDEpisode* addEpisode(const QString& guid, qint32 position = 0, qint32 duration = 0,
                          const QString& title = QString()) {
        auto* episode = context()->insert<CDEpisode>(QStringLiteral("Episode"));
        episode->setGuid(guid);
        episode->setTitle(title.isEmpty() ? QStringLiteral("Night Shift - Episode ") + guid : title);
        episode->setPosition(position);
        episode->setDuration(duration);
        feed->addEpisode(episode);
        // The hash is derived from the feed's address and the guid, so episodes within one test
        // need different guids.
        episode->setObjectHash(CDEpisode::computeObjectHash(feed->sourceURL_(), guid));
        auto* medium = context()->insert<CDMedium>(QStringLiteral("Medium"));
        medium->setFileURL(Url(QStringLiteral("https://example.test/%1.mp3").arg(guid)));
        medium->setMimeType(QStringLiteral("audio/mpeg"));
        episode->addMedium(medium);
        // Saved at once, so that a later hasChanges() speaks only of what playback changed.
        EXPECT_TRUE(context()->save());
        return episode;
    }
    CDBookmark* addBookmark(CDEpisode* episode, double position, const QString& title) {
        auto* bookmark = context()->insert<CDBookmark>(QStringLiteral("Bookmark"));
        // The bookmark is tied to its episode by hash and not by a relation, so the episode needs
        // its hash first, as addEpisode gives it.
        bookmark->setEpisodeHash(episode->objectHash());
        bookmark->setPosition(position);
        bookmark->setTitle(title);
        EXPECT_TRUE(context()->save());
        return bookmark;
    }

    // Plays the episode through the session and makes the item ready (it starts).
    void playReady(CDEpisode* episode, double duration = 1000, double at = 0) {
        session->playEpisode(episode, true, at);
        // The duration is the one the opened track reports and is independent of the stored one;
        // some tests store 0 and report 1800 here.
        backend->becomeReady(duration, true);
    }

    std::shared_ptr<StorePlaybackLibrary> library;
    std::shared_ptr<ManualPlaybackClock> clock;
    std::shared_ptr<FakeMetadata> metadata;
    PlaybackEnvironment environment;
    FakeMediaBackend* backend = nullptr;
    PlaybackStartup started;
    // References to the pointers inside `started`, so they follow each launch without being
    // assigned again.
    AudioSession*& session = started.session;
    PlaybackManager*& engine = started.engine;
    CDFeed* feed = nullptr;
    int beeps = 0;
};
