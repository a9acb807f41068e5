/*
 * Checks that what playback learns and changes ends up in the library, and that the library's
 * lookups and limits hold. The restart tests copy an episode's hash, quit playback, close the
 * store and look the episode up again, so that they read what was saved and not what was still in
 * memory. The others work on the live objects.
 */
#include "CDChapter.h"
#include "StorePlaybackFixture.h"
#include "UserDefaults.h"

namespace {

using StorePlaybackLibraryTest = StorePlaybackFixture;

// Closes the store and opens it again, as a new launch does; the episode comes back by hash.
CDEpisode* reopened(StorePlaybackLibrary& library, const QString& hash) {
    // Object pointers from before this call must not be used after it, so callers keep the hash.
    // Playback has to be quit first because it holds such objects.
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    return library.episodeWithObjectHash(hash);
}

TEST_F(StorePlaybackLibraryTest, ChaptersFoundInTheFileAreStoredIntoTheLibrary) {
    CDEpisode* episode = addEpisode(QStringLiteral("a"));
    const QString hash = episode->objectHash();
    playReady(episode, 1800);
    PlaybackMetadata found;
    // A chapter is given by its start and end, with -1 for an open end, but is stored with its
    // start and length. "Middle" gets 1500 - 600 = 900, and "Closing" gets 1800 - 1500 = 300 from
    // the duration the track reported.
    found.chapters = {{0, 600, QStringLiteral("Opening"), Url(QStringLiteral("https://example.test/one"))},
                      {600, 1500, QStringLiteral("Middle"), Url()},
                      {1500, -1, QStringLiteral("Closing"), Url()}};
    // The fake reader answers only when told to. The episode is already open and its duration
    // known, which the open-ended chapter needs.
    metadata->answer(found);

    EXPECT_FALSE(context()->hasChanges()); // saved
    quit();
    CDEpisode* stored = reopened(*library, hash);
    ASSERT_NE(stored, nullptr);
    QList<CDChapter*> chapters = stored->chapters();
    // Sorted by the stored index, so the test does not depend on the order in which the relation
    // returns its objects.
    std::sort(chapters.begin(), chapters.end(),
              [](CDChapter* a, CDChapter* b) { return a->index() < b->index(); });
    ASSERT_EQ(chapters.size(), 3);
    const struct {
        QString title;
        double timecode;
        double duration;
        QString link;
    } expected[] = {{QStringLiteral("Opening"), 0, 600, QStringLiteral("https://example.test/one")},
                    {QStringLiteral("Middle"), 600, 900, QString()},
                    {QStringLiteral("Closing"), 1500, 300, QString()}}; // the last runs to the track's end
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(chapters[i]->index(), i);
        EXPECT_EQ(chapters[i]->title(), expected[i].title);
        EXPECT_EQ(chapters[i]->timecode(), expected[i].timecode);
        EXPECT_EQ(chapters[i]->duration(), expected[i].duration);
        EXPECT_EQ(chapters[i]->linkURL().string(), expected[i].link);
        EXPECT_EQ(chapters[i]->episode(), stored);
    }
}

TEST_F(StorePlaybackLibraryTest, ChaptersAreNotStoredTwice) {
    CDEpisode* episode = addEpisode(QStringLiteral("a"));
    PlaybackMetadata found;
    found.chapters = {{0, -1, QStringLiteral("Only"), Url()}};
    playReady(episode, 100);
    metadata->answer(found);
    // Stopping and playing again lets the reader answer a second time for the same episode.
    // Storing blindly would leave two chapters named "Only".
    session->stop();
    playReady(episode, 100);
    metadata->answer(found);
    EXPECT_EQ(episode->chapters().size(), 1);
}

TEST_F(StorePlaybackLibraryTest, EpisodesAreFoundByHash) {
    CDEpisode* a = addEpisode(QStringLiteral("a"));
    CDEpisode* b = addEpisode(QStringLiteral("b"));
    EXPECT_EQ(library->episodeWithObjectHash(b->objectHash()), b);
    EXPECT_EQ(library->episodeWithObjectHash(a->objectHash()), a);
    EXPECT_EQ(library->episodeWithObjectHash(QStringLiteral("0123456789abcdef0123456789abcdef")), nullptr);
    // An empty hash finds nothing, just like a well-formed one that no episode has.
    EXPECT_EQ(library->episodeWithObjectHash(QString()), nullptr);
    // A notification names an episode as a stored object.
    EXPECT_EQ(library->episodeFromVariant(QVariant::fromValue(static_cast<ManagedObject*>(b))), b);
    // A feed is a stored object too, so the variant's type alone is not enough; the object itself
    // has to be an episode. A plain string, even an episode's guid, gives null as well.
    EXPECT_EQ(library->episodeFromVariant(QVariant::fromValue(static_cast<ManagedObject*>(feed))), nullptr);
    EXPECT_EQ(library->episodeFromVariant(QVariant(QStringLiteral("b"))), nullptr);
}

TEST_F(StorePlaybackLibraryTest, SessionComesBackFromTheStoreAfterARestart) {
    CDEpisode* a = addEpisode(QStringLiteral("a"), 42, 1800);
    CDEpisode* b = addEpisode(QStringLiteral("b"));
    const QString hashA = a->objectHash();
    const QString hashB = b->objectHash();
    session->appendToUpNext({b});
    session->playEpisode(a);
    quit();
    // The store and the settings are both reopened between quit and launch, so the new session can
    // rely only on what was written. Both episode pointers are stale from here on, hence the
    // comparison by hash.
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    UserDefaults::standardUserDefaults().reopen();
    launch();
    ASSERT_NE(session->episode(), nullptr);
    EXPECT_EQ(session->episode()->objectHash(), hashA);
    // Only the queued episode is in the list; the playing one is held apart from it.
    ASSERT_EQ(session->playlist().size(), 1);
    EXPECT_EQ(session->playlist().first()->objectHash(), hashB);
}

TEST_F(StorePlaybackLibraryTest, PausingSavesThePositionInTheStore) {
    CDEpisode* episode = addEpisode(QStringLiteral("a"), 0, 1800);
    const QString hash = episode->objectHash();
    playReady(episode, 1800);
    backend->setTime(125.7);
    engine->pause();
    // The fraction is cut off, not rounded: 125.7 becomes 125.
    EXPECT_EQ(episode->position(), 125);
    // Pausing itself saves; nothing is left for a later save to pick up.
    EXPECT_FALSE(context()->hasChanges());
    quit();
    CDEpisode* stored = reopened(*library, hash);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->position(), 125);
    EXPECT_TRUE(stored->lastPlayed().isValid());
}

TEST_F(StorePlaybackLibraryTest, PlayingToTheEndMarksPlayedInTheStore) {
    CDEpisode* episode = addEpisode(QStringLiteral("a"), 300, 1800);
    const QString hash = episode->objectHash();
    playReady(episode, 1800);
    backend->setTime(1799);
    backend->reachEnd();
    quit();
    CDEpisode* stored = reopened(*library, hash);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->consumed());
    // The position goes back to 0 instead of staying near 1799, so the next play starts at the
    // beginning.
    EXPECT_EQ(stored->position(), 0);
}

TEST_F(StorePlaybackLibraryTest, AStoredPositionChangedElsewhereMovesAPausedEngine) {
    CDEpisode* episode = addEpisode(QStringLiteral("a"), 0, 1800);
    playReady(episode, 1800);
    engine->pause();
    backend->clearRecords();
    // The engine is not called here; it has to notice the change of the stored object by itself.
    // The records were cleared after the pause, so the seek found below comes from this line.
    episode->setPosition(700); // the episode list or a sync
    ASSERT_FALSE(backend->seeks().isEmpty());
    EXPECT_EQ(backend->seeks().last().seconds, 700);
}

TEST_F(StorePlaybackLibraryTest, StoredDurationsAndPositionsAreHeldToThirtyTwoBits) {
    CDEpisode* episode = addEpisode(QStringLiteral("a"));
    // 2^40 is beyond the largest 32-bit value, 2147483647, and is held there. Plain narrowing
    // would keep the low 32 bits, which are all zero, and lose the position.
    library->setPosition(episode, qint64(1) << 40);
    EXPECT_EQ(episode->position(), std::numeric_limits<qint32>::max());
    // The same at the lower end, which is -2147483648.
    library->setStoredDuration(episode, -(qint64(1) << 40));
    EXPECT_EQ(episode->duration(), std::numeric_limits<qint32>::min());
}

// Among audio files the larger wins, 30 over 10. Type goes before size: an audio file of 5 beats a
// PDF of 10. A PDF is taken when it stands alone, while an image is never chosen, so that episode
// has no medium.
TEST_F(StorePlaybackLibraryTest, PreferedMediumFollowsTypeThenSize) {
    struct Case {
        QList<QPair<QString, qint64>> media; // type, size
        int expected;                        // index, -1 for none
    } cases[] = {
        {{}, -1},
        {{{QStringLiteral("audio/mpeg"), 10},
          {QStringLiteral("audio/x-m4a"), 30},
          {QStringLiteral("video/mp4"), 20}},
         1},
        {{{QStringLiteral("application/pdf"), 10}, {QStringLiteral("audio/ogg"), 5}}, 1},
        {{{QStringLiteral("application/pdf"), 10}}, 0},
        {{{QStringLiteral("image/jpeg"), 10}}, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto* episode = context()->insert<CDEpisode>(QStringLiteral("Episode"));
        // The counter goes up here, so failure messages number the cases from 1.
        episode->setGuid(QStringLiteral("m%1").arg(n++));
        QList<CDMedium*> media;
        for (const auto& [type, size] : c.media) {
            auto* medium = context()->insert<CDMedium>(QStringLiteral("Medium"));
            medium->setMimeType(type);
            medium->setByteSize(size);
            // The list's size before the append is the medium's index, which makes each address
            // unique, so comparing addresses below identifies the medium.
            medium->setFileURL(Url(QStringLiteral("https://example.test/%1/%2").arg(n).arg(media.size())));
            episode->addMedium(medium);
            media << medium;
        }
        CDMedium* chosen = episode->preferedMedium();
        EXPECT_EQ(chosen, c.expected < 0 ? nullptr : media.at(c.expected)) << n;
        // The library's two answers have to agree with the episode's own choice, with an empty
        // address when there is none.
        EXPECT_EQ(library->hasPlayableMedium(episode), c.expected >= 0) << n;
        EXPECT_EQ(library->mediaURL(episode), c.expected < 0 ? Url() : media.at(c.expected)->fileURL()) << n;
    }
}

} // namespace
