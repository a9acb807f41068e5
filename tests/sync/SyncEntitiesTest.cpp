/*
 * Checks the two halves of local sync state: how stored feeds, episodes and bookmarks translate to
 * and from sync records, and how the change log keeps local edits until a run has dealt with them.
 * The first tests call the AMSyncable objects directly on one device's context and start no sync
 * run. The later ones open a change log on a temporary file, write entries, read them back and
 * clear them, sometimes inspecting the file through a separate SQLite connection.
 */
#include "AMSyncChangeLog.h"
#include "AMSyncable.h"
#include "SqliteDatabase.h"
#include "SyncDevice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <limits>

namespace {

class SyncableTest : public SyncTest {
protected:
    // The device lives in this derived fixture, so it is destroyed before the service and home
    // folder of the base.
    void SetUp() override { device = makeDevice(QStringLiteral("a")); }
    std::unique_ptr<SyncDevice> device;
};

} // namespace

TEST_F(SyncableTest, AFeedFoundOrMadeByItsURLIsFlaggedOnlyWhenNotSubscribed) {
    const AMSyncable& feeds = AMSyncable::feeds();
    CDFeed* subscribed = device->addFeed(QStringLiteral("http://a.example/feed.xml"));
    CDFeed* parked = device->addFeed(QStringLiteral("http://b.example/feed.xml"), false);
    ManagedObjectContext* context = device->context.get();

    // The boolean asks for a missing object to be made. Here one exists, so the same pointer comes
    // back, and an already subscribed feed needs no further work after the sync.
    EXPECT_EQ(feeds.syncableObjectWithSyncID(QStringLiteral("http://a.example/feed.xml"), true, context),
              subscribed);
    EXPECT_FALSE(subscribed->needsFulfillmentAfterSync());
    EXPECT_EQ(feeds.syncableObjectWithSyncID(QStringLiteral("http://b.example/feed.xml"), true, context),
              parked);
    // A known feed that is not subscribed is flagged just like a new one, since it still has to be
    // subscribed once the sync is over.
    EXPECT_TRUE(parked->needsFulfillmentAfterSync());

    auto* made = static_cast<CDFeed*>(
        feeds.syncableObjectWithSyncID(QStringLiteral("http://c.example/f"), true, context));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->sourceURL_(), QStringLiteral("http://c.example/f"));
    EXPECT_TRUE(made->needsFulfillmentAfterSync());
    // Without permission to create, an unknown URL gives null.
    EXPECT_EQ(feeds.syncableObjectWithSyncID(QStringLiteral("http://d.example/f"), false, context), nullptr);
    EXPECT_EQ(feeds.syncID(made), QStringLiteral("http://c.example/f"));
}

TEST_F(SyncableTest, RemovalsByIdentifier) {
    ManagedObjectContext* context = device->context.get();
    CDFeed* feed = device->addFeed(QStringLiteral("http://a.example/feed.xml"));
    CDBookmark* bookmark = device->addBookmark(QStringLiteral("mark"), 12);
    device->save();

    // An unknown episode is left behind as a played placeholder carrying the hash.
    const QString hash = QStringLiteral("00112233445566778899aabbccddeeff");
    // Episodes differ from feeds and bookmarks here: removing an unknown hash creates a record, so
    // the played state is already there if the episode turns up later.
    AMSyncable::episodes().removeSyncableObjectWithSyncID(hash, context);
    CDEpisode* placeholder = device->episodeWithHash(hash);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->consumed());
    // Played with nothing else set is the default state, and episodes in that state are not listed
    // as syncable, so the placeholder is not offered for sending.
    EXPECT_TRUE(AMSyncable::episodes().hasDefaultValues(placeholder));

    // Unknown feeds and bookmarks: nothing happens.
    AMSyncable::feeds().removeSyncableObjectWithSyncID(QStringLiteral("http://x.example/"), context);
    AMSyncable::bookmarks().removeSyncableObjectWithSyncID(QStringLiteral("nope"), context);
    EXPECT_EQ(device->all<CDFeed>(QStringLiteral("Feed")).size(), 1);
    EXPECT_EQ(device->all<CDBookmark>(QStringLiteral("Bookmark")).size(), 1);

    // A known feed stays, unsubscribed; a known bookmark goes.
    AMSyncable::feeds().removeSyncableObjectWithSyncID(feed->sourceURL_(), context);
    // Removing a feed by identifier means unsubscribing it; the stored object and its URL remain.
    EXPECT_FALSE(feed->subscribed());
    EXPECT_FALSE(feed->isDeleted());
    AMSyncable::bookmarks().removeSyncableObjectWithSyncID(bookmark->uid(), context);
    // The bookmark is marked deleted in the context at once, with no save needed first.
    EXPECT_TRUE(bookmark->isDeleted());
}

TEST_F(SyncableTest, OnlyEpisodesOutsideTheDefaultStateAreSyncable) {
    const AMSyncable& episodes = AMSyncable::episodes();
    CDFeed* feed = device->addFeed(QStringLiteral("http://a.example/feed.xml"));
    CDEpisode* played = device->addEpisode(feed, QStringLiteral("played"));
    // The default state of an episode is played, not starred, not archived and at position 0. The
    // helper delivers an unplayed one, so it has to be marked played to reach that state.
    played->setConsumed(true);
    EXPECT_TRUE(episodes.hasDefaultValues(played));
    EXPECT_FALSE(episodes.allSyncableObjectsWithContext(device->context.get()).contains(played));

    // Each change leaves the default state in exactly one respect, so every property is shown to
    // be enough by itself.
    const std::function<void(CDEpisode*)> changes[] = {
        [](CDEpisode* e) { e->setConsumed(false); }, [](CDEpisode* e) { e->setStarred(true); },
        [](CDEpisode* e) { e->setArchived(true); }, [](CDEpisode* e) { e->setPosition(30); }};
    for (const auto& change : changes) {
        // A random guid gives each round its own hash and a fresh episode, so no earlier change
        // carries over.
        CDEpisode* episode = device->addEpisode(feed, QUuid::createUuid().toString());
        // Set before the change is applied, because the first change turns it off again.
        episode->setConsumed(true);
        change(episode);
        EXPECT_FALSE(episodes.hasDefaultValues(episode));
        EXPECT_TRUE(episodes.allSyncableObjectsWithContext(device->context.get()).contains(episode));
    }
    // Bookmarks have no default state: even one at position 0 is syncable.
    CDBookmark* bookmark = device->addBookmark(QStringLiteral("b"), 0);
    EXPECT_FALSE(AMSyncable::bookmarks().hasDefaultValues(bookmark));
    EXPECT_TRUE(
        AMSyncable::bookmarks().allSyncableObjectsWithContext(device->context.get()).contains(bookmark));
}

TEST_F(SyncableTest, ReceivedValuesOfTheWrongTypeAreRefusedAndNumbersClamped) {
    CDFeed* feed = device->addFeed(QStringLiteral("http://a.example/feed.xml"));
    // The starting values differ from what a lenient conversion would give, so a refused write
    // shows. Had the text "12" been accepted, for example, the position would no longer be 100.
    feed->setRank(4);
    CDEpisode* episode = device->addEpisode(feed, QStringLiteral("e"));
    episode->setPosition(100);
    episode->setStarred(true);
    CDBookmark* bookmark = device->addBookmark(QStringLiteral("title"), 8.5);
    const AMSyncable& episodes = AMSyncable::episodes();
    const AMSyncable& bookmarks = AMSyncable::bookmarks();

    // "accepted" is the expected return value, and "stored" is what the object must hold
    // afterwards, whether or not the write was taken.
    struct Case {
        const AMSyncable* syncable;
        ManagedObject* object;
        QString key;
        QJsonValue value;
        bool accepted;
        QVariant stored;
    };
    // The cases share their objects and run in order, so each starts from the result before it.
    // The episode position goes from 100 through two refusals to 0, then to 2147483647, then to
    // 61, as 61.9 loses its fraction. Bookmark position stays a floating-point number: 8.5 becomes
    // 0.0, and the refused true leaves it there. Reordering the rows changes the expected values.
    const Case cases[] = {
        {&episodes, episode, "position", QJsonValue(QStringLiteral("12")), false, 100},
        {&episodes, episode, "position", QJsonValue(), false, 100},
        {&episodes, episode, "position", QJsonValue(-5), true, 0},
        {&episodes, episode, "position", QJsonValue(1e12), true, std::numeric_limits<qint32>::max()},
        {&episodes, episode, "position", QJsonValue(61.9), true, 61},
        {&episodes, episode, "starred", QJsonValue(QStringLiteral("false")), false, true},
        {&episodes, episode, "starred", QJsonValue(0), false, true},
        {&episodes, episode, "starred", QJsonValue(false), true, false},
        {&AMSyncable::feeds(), feed, "rank", QJsonValue(QJsonArray()), false, 4},
        {&AMSyncable::feeds(), feed, "rank", QJsonValue(-3e10), true, std::numeric_limits<qint32>::min()},
        {&bookmarks, bookmark, "title", QJsonValue(5), false, QStringLiteral("title")},
        {&bookmarks, bookmark, "position", QJsonValue(-1.5), true, 0.0},
        {&bookmarks, bookmark, "position", QJsonValue(true), false, 0.0},
        {&bookmarks, bookmark, "uid", QJsonValue(QStringLiteral("other")), false, bookmark->uid()},
    };
    for (const Case& c : cases) {
        // Names the key and value of a failing case. The value is wrapped in an array because a
        // QJsonDocument takes an array or an object, not a bare value.
        SCOPED_TRACE(c.key.toStdString() + " " + QJsonDocument(QJsonArray{c.value}).toJson().toStdString());
        EXPECT_EQ(c.syncable->setSyncableValue(c.object, c.key, c.value), c.accepted);
        EXPECT_EQ(c.object->value(c.key), c.stored);
    }
}

// ---- change log ----

namespace {

class ChangeLogTest : public SyncTest {
protected:
    QString path() const { return QDir(home.path()).filePath(QStringLiteral("episode.changelog")); }
    // Collects the first column of every row as text, in the order the query gives.
    static QStringList column(SqliteDatabase& db, const QString& sql) {
        QStringList values;
        SqliteStatement s = db.prepare(sql);
        while (s.next())
            values << s.text(0);
        return values;
    }
};

} // namespace

TEST_F(ChangeLogTest, ANewFileHasBothTablesVersionTwoAndASessionButNoLastSync) {
    QString session;
    {
        // The inner scope destroys the log before the file is opened again below, so the later
        // checks see what was really written to disk.
        AMSyncChangeLog log(path());
        EXPECT_FALSE(log.lastSynced().isValid());
        session = log.sessionId();
        EXPECT_FALSE(session.isEmpty());
        EXPECT_EQ(log.metadataForKey(QStringLiteral("ModelVersion")), QStringLiteral("2"));
        // A missing key reads as a null string, which is how "never synced" is stored.
        EXPECT_TRUE(log.metadataForKey(QStringLiteral("LastSynced")).isNull());
    }
    SqliteDatabase db;
    ASSERT_TRUE(db.open(path(), false, nullptr));
    EXPECT_EQ(column(db, "SELECT name FROM sqlite_master WHERE type='table' AND name IN ('Properties','Log') "
                         "ORDER BY name"),
              QStringList({"Log", "Properties"}));
    // The query has no name filter, so the match also proves that the file has no further index.
    EXPECT_EQ(column(db, "SELECT name FROM sqlite_master WHERE type='index' ORDER BY name"),
              QStringList({"LogMethods", "LogUIDs"}));
    db.close();
    AMSyncChangeLog reopened(path());
    // The session identifier is kept in the file and not made anew at each opening.
    EXPECT_EQ(reopened.sessionId(), session);
}

TEST_F(ChangeLogTest, AVersionOneFileOnlyHasItsVersionRaised) {
    {
        // Builds a version 1 file by hand, without indexes. The scope closes this connection
        // before the change log opens the same file.
        SqliteDatabase db;
        ASSERT_TRUE(db.open(path(), true, nullptr));
        db.execute("CREATE TABLE Properties (key text, value text)");
        db.execute(
            "INSERT INTO Properties VALUES ('ModelVersion','1'), ('SessionId','S-1'), ('LastSynced','0')");
        db.execute("CREATE TABLE Log (id INTEGER PRIMARY KEY AUTOINCREMENT, method TEXT NOT NULL, modified "
                   "DATE, uid "
                   "TEXT NOT NULL, object BLOB)");
        db.execute("INSERT INTO Log (method, modified, uid) VALUES ('delete', 10, 'u')");
    }
    AMSyncChangeLog log(path());
    EXPECT_EQ(log.metadataForKey(QStringLiteral("ModelVersion")), QStringLiteral("2"));
    EXPECT_EQ(log.sessionId(), QStringLiteral("S-1"));
    EXPECT_FALSE(log.lastSynced().isValid()); // "0" is no last sync
    // The row written before the upgrade is still there, so raising the version leaves existing
    // entries in place.
    EXPECT_EQ(log.objectsToDelete().size(), 1);
}

TEST_F(ChangeLogTest, TheLastWriteOfAUidWinsAndRecordsCarryTheirValues) {
    AMSyncChangeLog log(path());
    const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    // 3000.7 seconds, chosen to show that the fraction is cut off: the record below carries 3000,
    // not 3001.
    const QDateTime t3 = QDateTime::fromMSecsSinceEpoch(3000700, Qt::UTC);
    log.logPost(QStringLiteral("u"), {{"consumed", false}}, t1);
    log.logDelete(QStringLiteral("u"), QDateTime::fromSecsSinceEpoch(2000, Qt::UTC));
    log.logPost(QStringLiteral("u"), {{"consumed", true}, {"position", 0}}, t3);
    EXPECT_TRUE(log.objectsToDelete().isEmpty());
    const QList<QJsonObject> posts = log.objectsToPost();
    ASSERT_EQ(posts.size(), 1);
    // Post, delete and post of the same uid leave one record. It holds only the values of the last
    // write; nothing is merged from the first.
    EXPECT_EQ(posts[0], (QJsonObject{{"modified", 3000}, {"uid", "u"}, {"consumed", true}, {"position", 0}}));

    // Oldest change first, whatever the order of the writes.
    log.logDelete(QStringLiteral("late"), QDateTime::fromSecsSinceEpoch(9000, Qt::UTC));
    // Written after "late" but dated 5 against 9000, so it has to come first.
    log.logDelete(QStringLiteral("early"), QDateTime::fromSecsSinceEpoch(5, Qt::UTC));
    const QList<QJsonObject> deletes = log.objectsToDelete();
    ASSERT_EQ(deletes.size(), 2);
    // A delete record carries the time and the uid only, with no object values.
    EXPECT_EQ(deletes[0], (QJsonObject{{"modified", 5}, {"uid", "early"}}));
    EXPECT_TRUE(log.hasEntries());
}

TEST_F(ChangeLogTest, LastSyncedAndClearKeepTheMetadata) {
    AMSyncChangeLog log(path());
    log.setLastSynced(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_EQ(log.metadataForKey(QStringLiteral("LastSynced")), QStringLiteral("1700000000"));
    log.setMetadata(QStringLiteral("7"), AMSyncChangeLog::LastGetExistingSyncTokenKey);
    log.logDelete(QStringLiteral("u"), {});
    // Removes the logged entries only. The sync token and the last sync time have to survive, as
    // both are read back below.
    log.clear();
    EXPECT_FALSE(log.hasEntries());
    EXPECT_EQ(log.metadataForKey(AMSyncChangeLog::LastGetExistingSyncTokenKey), QStringLiteral("7"));
    EXPECT_TRUE(log.lastSynced().isValid());
    // An invalid date takes the key away instead of storing a zero.
    log.setLastSynced(QDateTime());
    EXPECT_TRUE(log.metadataForKey(QStringLiteral("LastSynced")).isNull());
    EXPECT_FALSE(log.lastSynced().isValid());
}

TEST_F(ChangeLogTest, ClearingWhatARunReadKeepsWhatWasLoggedMeanwhile) {
    AMSyncChangeLog log(path());
    log.logPost(QStringLiteral("a"), {{"starred", true}}, {});
    log.logPost(QStringLiteral("b"), {{"starred", true}}, {});
    // Besides the records, this returns the id of the last row read. That id is the boundary
    // between what the run has seen and what was logged later.
    const AMSyncChangeLog::Pending read = log.pendingChanges();
    EXPECT_EQ(read.posts.size(), 2);
    // While the run is out: "b" changes again, "c" is new.
    log.logPost(QStringLiteral("b"), {{"starred", false}}, {});
    log.logDelete(QStringLiteral("c"), {});
    // "a" was not touched again, so only the uids written after the boundary are reported.
    EXPECT_EQ(log.uidsLoggedAfter(read.lastRowId), QSet<QString>({"b", "c"}));
    // If "a" and "b" were read as rows 1 and 2, the boundary is 2, and the new writes of "b" and
    // "c" lie above it. Only rows up to the boundary go, so the second change to "b" stays for the
    // next run; a plain clear would lose it.
    log.clearThrough(read.lastRowId);
    const QList<QJsonObject> left = log.objectsToPost();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].value("uid"), "b");
    EXPECT_EQ(left[0].value("starred"), false);
    EXPECT_EQ(log.objectsToDelete().size(), 1);
}

TEST_F(ChangeLogTest, ALogOfAnotherAccountStartsAfresh) {
    AMSyncChangeLog log(path());
    // The first binding returns false: there was no earlier account whose entries would have to
    // go.
    EXPECT_FALSE(log.bindToAccount(QStringLiteral("A")));
    // The lines from here down to the session fill everything that a change of account must wipe,
    // so each later check has something to lose.
    log.setLastSynced(QDateTime::currentDateTimeUtc());
    log.setMetadata(QStringLiteral("9"), AMSyncChangeLog::LastGetExistingSyncTokenKey);
    log.setMetadata(QStringLiteral("4"), AMSyncChangeLog::LastGetDeletedSyncTokenKey);
    log.logDelete(QStringLiteral("u"), {});
    const QString session = log.sessionId();

    // Binding to the same account again changes nothing, and the entry logged above is still
    // there.
    EXPECT_FALSE(log.bindToAccount(QStringLiteral("A")));
    EXPECT_TRUE(log.hasEntries());
    // True reports that the log belonged to another account and was started afresh. Entries, last
    // sync time and both sync tokens describe account A and would be wrong for B.
    EXPECT_TRUE(log.bindToAccount(QStringLiteral("B")));
    EXPECT_FALSE(log.hasEntries());
    EXPECT_FALSE(log.lastSynced().isValid());
    EXPECT_TRUE(log.metadataForKey(AMSyncChangeLog::LastGetExistingSyncTokenKey).isNull());
    EXPECT_TRUE(log.metadataForKey(AMSyncChangeLog::LastGetDeletedSyncTokenKey).isNull());
    EXPECT_NE(log.sessionId(), session);
    // A second log on the same file, opened while the first is still in use, reads the new
    // account, so the binding is already written to the file.
    EXPECT_EQ(AMSyncChangeLog(path()).metadataForKey(AMSyncChangeLog::AccountIdKey), QStringLiteral("B"));
}
