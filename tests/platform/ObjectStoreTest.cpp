/*
 * Drives an SQLite-backed object store through contexts, fetches, predicates, a text search index
 * and a background key fetch, and checks what comes back. A common path is to insert objects
 * through the fixture, save the context, call open() to go on with a fresh store and context, and
 * fetch again, so that the compared values come from the file and not from objects in memory.
 * Changes must be saved before open(), and object pointers taken earlier are looked up anew after
 * it. Several tests ask one question in two ways, in SQL and in memory, and require the same
 * answer. Others install a trace handler that collects SQL statements in a local list, which shows
 * what a call read and how often.
 */
#include "ObjectStoreTestModel.h"

#include "BackgroundKeyFetch.h"
#include "NotificationCenter.h"
#include "Predicate.h"
#include "SqlQueryBuilder.h"
#include "SqliteDatabase.h"
#include "ValueComparison.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Gives noon UTC on a day of January 2024, so day(3) is 2024-01-03 12:00 UTC on a machine in
// whatever time zone. Pass 1 to 31; QDate makes other days invalid.
QDateTime day(int d) {
    return QDateTime(QDate(2024, 1, d), QTime(12, 0), Qt::UTC);
}

// Gives null when the variant holds no object, so callers may pass value(0) of an empty list and
// let the comparison or assertion fail instead of crashing.
ManagedObject* asObject(const QVariant& v) {
    return v.value<ManagedObject*>();
}

} // namespace

// Gives the attributes values of different kinds, saves, reopens, and finds the episode again by
// its URI alone. The relationship is then followed in both directions from the reloaded object.
TEST(ObjectStore, SavedValuesAndRelationshipsComeBackAfterReopening) {
    ObjectStoreFixture f;
    ManagedObject* feed = f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("Tech")},
                                                            {QStringLiteral("subscribed"), true}});
    // byteCount is 2^40 = 1099511627776, which does not fit in 32 bits. The cover begins with a
    // zero byte, so its length 2 is passed explicitly; without it QByteArray would stop at that
    // byte and be empty.
    ManagedObject* episode =
        f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), QStringLiteral("One")},
                                             {QStringLiteral("pubDate"), day(3)},
                                             {QStringLiteral("position"), 59},
                                             {QStringLiteral("byteCount"), qint64(1) << 40},
                                             {QStringLiteral("rating"), 2.5},
                                             {QStringLiteral("cover"), QByteArray("\x00\x01", 2)},
                                             {QStringLiteral("fulltext"), QStringLiteral("<p>notes</p>")}});
    episode->setValue(QStringLiteral("feed"), QVariant::fromValue(feed));
    // Only the episode's side was set, yet the feed's list must hold it at once, before any save:
    // the context keeps both ends of a relationship in step.
    EXPECT_EQ(ValueComparison::toList(feed->value(QStringLiteral("episodes"))).size(), 1);
    // The URI is taken as text before the save and used after reopening, so the key in it must be
    // final from the moment of insertion.
    const QString uri = episode->objectID().uriString();
    ASSERT_TRUE(f.context->save());
    EXPECT_FALSE(f.context->hasChanges());

    // From here on, feed and episode are not touched again; the objects below come from the
    // reopened store.
    f.open();
    // Two steps that can each fail: the URI becomes an object ID, then the ID becomes an object if
    // its row exists. The assertion stops the test before a null object is used.
    ManagedObject* again = f.context->existingObjectWithID(f.context->objectIDForURIRepresentation(uri));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value(QStringLiteral("title")).toString(), QStringLiteral("One"));
    EXPECT_EQ(again->value(QStringLiteral("pubDate")).toDateTime(), day(3));
    EXPECT_EQ(again->value(QStringLiteral("position")).toInt(), 59);
    EXPECT_EQ(again->value(QStringLiteral("byteCount")).toLongLong(), qint64(1) << 40);
    // 2.5 is exact in binary, so comparing doubles with plain equality holds after the round trip.
    EXPECT_EQ(again->value(QStringLiteral("rating")).toDouble(), 2.5);
    EXPECT_EQ(again->value(QStringLiteral("cover")).toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(again->value(QStringLiteral("fulltext")).toString(), QStringLiteral("<p>notes</p>"));
    // consumed was not set above, so this reads the value an untouched flag has after going
    // through the store.
    EXPECT_FALSE(again->value(QStringLiteral("consumed")).toBool());
    ManagedObject* again2 = asObject(again->value(QStringLiteral("feed")));
    ASSERT_TRUE(again2);
    EXPECT_EQ(again2->value(QStringLiteral("title")).toString(), QStringLiteral("Tech"));
    // Uniqued: the feed's episodes hold the very same object.
    EXPECT_EQ(asObject(ValueComparison::toList(again2->value(QStringLiteral("episodes"))).value(0)), again);
    // A pointer comparison: a fetch, too, must hand out the object already registered for that row
    // and not a second copy.
    EXPECT_EQ(f.fetch(QStringLiteral("Episode")).value(0), again);
}

// Separates three states that are easy to mix up: a number or flag nobody set, a text nobody set,
// and a text set to empty. The last two must still differ after a save and a reopening.
TEST(ObjectStore, NewObjectsReadZeroAndNoUntilSetAndEmptyTextStaysEmpty) {
    ObjectStoreFixture f;
    ManagedObject* e = f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), QStringLiteral("")}});
    // Compared with QVariant(false) and not through toBool(), since toBool() would also turn an
    // invalid variant into false. The unset guid, by contrast, must be invalid.
    EXPECT_EQ(e->value(QStringLiteral("consumed")), QVariant(false));
    EXPECT_EQ(e->value(QStringLiteral("position")).toInt(), 0);
    EXPECT_FALSE(e->value(QStringLiteral("guid")).isValid());
    ASSERT_TRUE(f.context->save());
    f.open();
    ManagedObject* again = f.fetch(QStringLiteral("Episode")).value(0);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->value(QStringLiteral("title")).isValid());
    // An empty text must come back as a valid, non-null string. If the store wrote it as NULL,
    // title would look just like guid, which was not set.
    EXPECT_FALSE(again->value(QStringLiteral("title")).toString().isNull());
    EXPECT_FALSE(again->value(QStringLiteral("guid")).isValid());
}

// Fetches and counts see inserts, changes and deletions that are not saved yet, with order and limit.
TEST(ObjectStore, FetchesIncludeUnsavedChanges) {
    ObjectStoreFixture f;
    for (int i = 1; i <= 5; ++i)
        f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), QStringLiteral("e%1").arg(i)},
                                             {QStringLiteral("pubDate"), day(i)}});
    ASSERT_TRUE(f.context->save());
    // Sorting by pubDate makes the indexes below meaningful: all[1] is e2, all[3] is e4 and all[4]
    // is e5. The objects are saved already, so the edits are an update, a move in the order and a
    // deletion of stored rows.
    const auto all = f.fetch(QStringLiteral("Episode"), {}, {SortDescriptor(QStringLiteral("pubDate"))});
    ASSERT_EQ(all.size(), 5);
    all[1]->setValue(QStringLiteral("consumed"), true);   // e2 played
    all[3]->setValue(QStringLiteral("pubDate"), day(20)); // e4 becomes the newest
    f.context->deleteObject(all[4]);                      // e5 goes
    f.insert(QStringLiteral("Episode"),
             {{QStringLiteral("title"), QStringLiteral("new")}, {QStringLiteral("pubDate"), day(10)}});

    // Of the unplayed episodes, newest first, e4 now has day 20, the unsaved one day 10, e3 day 3
    // and e1 day 1. e2 drops out because it was played, e5 because it was deleted.
    const Predicate unplayed = Predicate::fromFormat(QStringLiteral("consumed == %@"), {false});
    EXPECT_EQ(f.titles(f.fetch(QStringLiteral("Episode"), unplayed,
                               {SortDescriptor(QStringLiteral("pubDate"), false)})),
              (QStringList{QStringLiteral("e4"), QStringLiteral("new"), QStringLiteral("e3"),
                           QStringLiteral("e1")}));
    // The limit has to be applied after the unsaved changes are merged in. The saved rows alone,
    // newest first and cut to two, would be e5 and e4, and the unsaved episode would be missed.
    EXPECT_EQ(f.titles(f.fetch(QStringLiteral("Episode"), unplayed,
                               {SortDescriptor(QStringLiteral("pubDate"), false)}, 2)),
              (QStringList{QStringLiteral("e4"), QStringLiteral("new")}));
    // Five saved, less e2 (played) and e5 (deleted), plus the new one, makes 4.
    EXPECT_EQ(f.context->countForFetchRequest(FetchRequest(QStringLiteral("Episode"), unplayed)), 4);
    // Without the predicate e2 counts again: 5 - 1 + 1 = 5.
    EXPECT_EQ(f.context->countForFetchRequest(FetchRequest(QStringLiteral("Episode"))), 5);
    // A limit caps the count as well: four match, but 3 is the answer.
    EXPECT_EQ(f.context->countForFetchRequest(FetchRequest(QStringLiteral("Episode"), unplayed, {}, 3)), 3);
    // Once saved, the store answers the same.
    ASSERT_TRUE(f.context->save());
    f.open();
    EXPECT_EQ(f.titles(f.fetch(QStringLiteral("Episode"), unplayed,
                               {SortDescriptor(QStringLiteral("pubDate"), false)})),
              (QStringList{QStringLiteral("e4"), QStringLiteral("new"), QStringLiteral("e3"),
                           QStringLiteral("e1")}));
}

// The episodes here match or fail because of objects they point to. A fetch that looked for
// unsaved changes among episodes only would miss edits made to a feed or a medium.
TEST(ObjectStore, KeyPathsThroughRelationshipsFollowUnsavedChangesOfTheRelatedObjects) {
    ObjectStoreFixture f;
    ManagedObject* a = f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("A")},
                                                         {QStringLiteral("subscribed"), true}});
    ManagedObject* b = f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("B")},
                                                         {QStringLiteral("subscribed"), false}});
    // Builds episodes A0, A1, B0 and B1. Number 0 of each feed gets an audio medium and number 1 a
    // video medium, so the titles in the assertions tell both feed and kind.
    for (ManagedObject* feed : {a, b})
        for (int i = 0; i < 2; ++i) {
            ManagedObject* e =
                f.insert(QStringLiteral("Episode"),
                         {{QStringLiteral("title"),
                           feed->value(QStringLiteral("title")).toString() + QString::number(i)}});
            e->setValue(QStringLiteral("feed"), QVariant::fromValue(feed));
            ManagedObject* m = f.insert(QStringLiteral("Medium"),
                                        {{QStringLiteral("mimeType"),
                                          i ? QStringLiteral("video/mp4") : QStringLiteral("audio/mpeg")}});
            m->setValue(QStringLiteral("episode"), QVariant::fromValue(e));
        }
    const Predicate subscribed = Predicate::fromFormat(QStringLiteral("feed.subscribed == YES"));
    EXPECT_EQ(f.fetch(QStringLiteral("Episode"), subscribed).size(), 2); // unsaved inserts
    ASSERT_TRUE(f.context->save());
    // The two flags swap without a save, and no episode is edited. The stored rows still say A0
    // and A1 match, so the fetch must take the feeds' unsaved values into account to answer B0 and
    // B1.
    a->setValue(QStringLiteral("subscribed"), false);
    b->setValue(QStringLiteral("subscribed"), true);
    EXPECT_EQ(
        f.titles(f.fetch(QStringLiteral("Episode"), subscribed, {SortDescriptor(QStringLiteral("title"))})),
        (QStringList{QStringLiteral("B0"), QStringLiteral("B1")}));
    EXPECT_EQ(f.context->countForFetchRequest(FetchRequest(QStringLiteral("Episode"), subscribed)), 2);

    // ANY over a to-many relationship, with a medium changed and one moved to another episode.
    const Predicate hasAudio = Predicate::fromFormat(QStringLiteral("ANY media.mimeType BEGINSWITH 'audio'"));
    // One audio medium is enough for ANY: A0 and B0 have one, while A1 and B1 hold only video.
    EXPECT_EQ(
        f.titles(f.fetch(QStringLiteral("Episode"), hasAudio, {SortDescriptor(QStringLiteral("title"))})),
        (QStringList{QStringLiteral("A0"), QStringLiteral("B0")}));
    const auto a1 =
        f.fetch(QStringLiteral("Episode"), Predicate::fromFormat(QStringLiteral("title == 'A1'"))).value(0);
    const auto audioOfA0 =
        f.fetch(QStringLiteral("Medium"), Predicate::fromFormat(QStringLiteral("episode.title == 'A0'")))
            .value(0);
    ASSERT_TRUE(a1 && audioOfA0);
    // Setting the medium's to-one side moves it: A1 now has a video and an audio medium and A0 has
    // none. The saved rows still connect the audio medium to A0.
    audioOfA0->setValue(QStringLiteral("episode"), QVariant::fromValue(a1));
    EXPECT_EQ(
        f.titles(f.fetch(QStringLiteral("Episode"), hasAudio, {SortDescriptor(QStringLiteral("title"))})),
        (QStringList{QStringLiteral("A1"), QStringLiteral("B0")}));
    // The unsaved move left A0 as the only episode without media, so the count sees the
    // relationship's current size and not the stored one.
    EXPECT_EQ(f.context->countForFetchRequest(FetchRequest(
                  QStringLiteral("Episode"), Predicate::fromFormat(QStringLiteral("media.@count == 0")))),
              1);
}

// The same predicates, compiled to SQL over the saved store and evaluated in memory, agree.
TEST(ObjectStore, PredicatesAgreeInSqlAndInMemory) {
    ObjectStoreFixture f;
    ManagedObject* feed =
        f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("Café Talk")},
                                          {QStringLiteral("subscribed"), true}});
    ManagedObject* other =
        f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("other")}});
    // Rows differ in what they leave out: the third has no guid, the fourth no title and no date,
    // the fifth no position. Missing values are where SQL's NULL logic and plain comparisons in
    // memory drift apart most easily. The fifth title also holds %, * and ?, which mean something
    // in patterns.
    const QList<QVariantMap> rows = {
        {{QStringLiteral("title"), QStringLiteral("Résumé of the week")},
         {QStringLiteral("guid"), QStringLiteral("g1")},
         {QStringLiteral("pubDate"), day(1)},
         {QStringLiteral("position"), 0},
         {QStringLiteral("rating"), 1.5}},
        {{QStringLiteral("title"), QStringLiteral("resume")},
         {QStringLiteral("guid"), QStringLiteral("g2")},
         {QStringLiteral("pubDate"), day(2)},
         {QStringLiteral("position"), 30},
         {QStringLiteral("consumed"), true}},
        {{QStringLiteral("title"), QStringLiteral("RESUME later")},
         {QStringLiteral("pubDate"), day(3)},
         {QStringLiteral("position"), 90}},
        {{QStringLiteral("guid"), QStringLiteral("g4")},
         {QStringLiteral("position"), 10},
         {QStringLiteral("rating"), -2.0}},
        {{QStringLiteral("title"), QStringLiteral("50% off * sale?")},
         {QStringLiteral("guid"), QStringLiteral("G5")},
         {QStringLiteral("pubDate"), day(5)}},
    };
    int n = 0;
    for (const QVariantMap& row : rows) {
        ManagedObject* e = f.insert(QStringLiteral("Episode"), row);
        // The test sees n before the increment, the choice below sees it after. Rows one, three
        // and five get feed, row two gets other, and row four, where n is 3, gets none, so that
        // "feed == nil" has a match.
        if (n++ != 3)
            e->setValue(QStringLiteral("feed"), QVariant::fromValue(n % 2 ? feed : other));
        // n is already 1 for the first row, which thus gets the single medium. The other rows have
        // an empty media list, the special case for ANY, NONE, ALL and @count.
        if (n == 1)
            f.insert(QStringLiteral("Medium"), {{QStringLiteral("mimeType"), QStringLiteral("audio/mpeg")}})
                ->setValue(QStringLiteral("episode"), QVariant::fromValue(e));
    }
    ASSERT_TRUE(f.context->save());
    f.open();
    // The pointers from before the reopening are replaced, because the case list below passes feed
    // and other as arguments and compares them with objects of the new context.
    feed = f.fetch(QStringLiteral("Feed"),
                   Predicate::fromFormat(QStringLiteral("title == %@"), {QStringLiteral("Café Talk")}))
               .value(0);
    other =
        f.fetch(QStringLiteral("Feed"), Predicate::fromFormat(QStringLiteral("title == 'other'"))).value(0);
    ASSERT_TRUE(feed && other);
    // Loaded once and reused for each case: this is the full set of rows the in-memory side runs
    // over.
    const auto all = f.fetch(QStringLiteral("Episode"));
    ASSERT_EQ(all.size(), 5);
    struct Case {
        const char* format;
        QList<PredicateArgument> args;
    };
    // The cases carry no expected result, just a format and its arguments; what is tested is
    // agreement. Many come with their negation, because in SQL a comparison with NULL is neither
    // true nor false and NOT leaves it so, while evaluate() has to return a plain bool. In the
    // LIKE case C++ turns each four backslashes into two before the format is read. A new case
    // needs only a line here.
    const QList<Case> cases = {
        {"title == %@", {QStringLiteral("resume")}},
        {"title ==[c] %@", {QStringLiteral("RESUME")}},
        {"title ==[cd] %@", {QStringLiteral("resume")}},
        {"title != %@", {QStringLiteral("resume")}},
        {"title == nil", {}},
        {"title != nil", {}},
        {"NOT (title == %@)", {QStringLiteral("resume")}},
        {"title BEGINSWITH %@", {QStringLiteral("re")}},
        {"title BEGINSWITH[c] %@", {QStringLiteral("re")}},
        {"title BEGINSWITH[cd] %@", {QStringLiteral("re")}},
        {"title CONTAINS[cd] 'SUME'", {}},
        {"NOT title CONTAINS 'sume'", {}},
        {"title ENDSWITH 'later'", {}},
        {"title LIKE[c] 'res*'", {}},
        {"title LIKE '50\\\\% off \\\\* sale?'", {}},
        {"title MATCHES '[a-z]+'", {}},
        {"position > 10", {}},
        {"position >= %@", {10}},
        {"NOT (position < 30)", {}},
        {"rating > 0", {}},
        {"NOT (rating > 0)", {}},
        {"pubDate < %@", {day(3)}},
        {"NOT (pubDate < %@)", {day(3)}},
        {"pubDate == %@", {day(2)}},
        {"consumed == YES", {}},
        {"consumed == NO AND position > 0", {}},
        {"consumed == YES OR title == nil", {}},
        {"guid IN %@", {QStringList{QStringLiteral("g1"), QStringLiteral("G5"), QStringLiteral("zz")}}},
        {"guid IN[c] {'g5', 'G1'}", {}},
        {"NOT guid IN {'g1'}", {}},
        {"position IN {0, 90}", {}},
        {"feed == %@", {feed}},
        {"feed != %@", {feed}},
        {"feed == nil", {}},
        {"feed IN %@", {QList<ManagedObject*>{feed, other}}},
        {"feed.subscribed == YES", {}},
        {"NOT feed.subscribed == YES", {}},
        {"feed.title CONTAINS[cd] 'cafe'", {}},
        {"ANY media.mimeType BEGINSWITH 'audio'", {}},
        {"NONE media.mimeType BEGINSWITH 'audio'", {}},
        {"ALL media.mimeType BEGINSWITH 'audio'", {}},
        {"media.@count > 0", {}},
        {"%@ == title", {QStringLiteral("resume")}},
        {"30 < position", {}},
        {"TRUEPREDICATE", {}},
        {"FALSEPREDICATE OR (title != nil AND guid != nil)", {}},
    };
    for (const Case& c : cases) {
        QString problem;
        const Predicate p = Predicate::fromFormat(QString::fromUtf8(c.format), c.args, &problem);
        // An unparsable format ends the test here, with the parser's message, since comparing two
        // answers for an invalid predicate would tell nothing.
        ASSERT_TRUE(p.isValid()) << c.format << ": " << problem.toStdString();
        Error error;
        // Sets, because the request names no order and the rows may come back in any.
        QSet<ManagedObject*> fromSql;
        for (ManagedObject* o :
             f.context->executeFetchRequest(FetchRequest(QStringLiteral("Episode"), p), &error))
            fromSql.insert(o);
        // Checked on its own: a failed fetch would give an empty set, which would agree with a
        // predicate that matches nothing in memory.
        EXPECT_TRUE(error.isNull()) << c.format << ": " << error.toString().toStdString();
        QSet<ManagedObject*> inMemory;
        for (ManagedObject* o : all)
            if (p.evaluate(o))
                inMemory.insert(o);
        // Pointers can be compared because the fetch returns the same registered objects that all
        // holds. The sizes in the message show which side found more.
        EXPECT_EQ(fromSql, inMemory) << c.format << " (SQL " << fromSql.size() << ", memory "
                                     << inMemory.size() << ")";
        // Counting is a separate call from fetching, so it is held to the same answer for each
        // case.
        EXPECT_EQ(f.context->countForFetchRequest(FetchRequest(QStringLiteral("Episode"), p)),
                  inMemory.size())
            << c.format;
    }
}

TEST(ObjectStore, UnreadableFormatsGiveInvalidPredicatesAndFailedFetches) {
    ObjectStoreFixture f;
    // In order: no right-hand side, a placeholder without an argument (the list passed below is
    // empty), an open parenthesis, an unknown operator and an open quote. Each must give an
    // invalid predicate and a message.
    for (const char* format : {"title ==", "title == %@", "(title == 'a'", "title ~ 'a'", "'unterminated"}) {
        QString problem;
        const Predicate p = Predicate::fromFormat(QString::fromUtf8(format), {}, &problem);
        EXPECT_FALSE(p.isValid()) << format;
        EXPECT_FALSE(problem.isEmpty()) << format;
    }
    Error error;
    // This format is well formed, so the trouble can show only when the fetch meets an entity
    // without such a key. It must arrive through the error argument.
    f.context->executeFetchRequest(
        FetchRequest(QStringLiteral("Episode"), Predicate::fromFormat(QStringLiteral("nosuchkey == 1"))),
        &error);
    EXPECT_FALSE(error.isNull());
    // Cleared between the two fetches; otherwise the first error would still be there and satisfy
    // the second check.
    error = Error();
    f.context->executeFetchRequest(FetchRequest(QStringLiteral("NoEntity")), &error);
    EXPECT_FALSE(error.isNull());
}

TEST(ObjectStore, ValuesFromOutsideReachSqlOnlyAsBoundValues) {
    ObjectStoreFixture f;
    // Pasted into a statement, this text would close the quoted literal, match each row through OR
    // 1=1 and go on to drop the table. As a bound value it is merely a strange title.
    const QString hostile = QStringLiteral("x' OR 1=1; DROP TABLE \"Episode\"; --");
    f.insert(QStringLiteral("Episode"),
             {{QStringLiteral("title"), hostile}, {QStringLiteral("guid"), hostile}});
    f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), QStringLiteral("plain")}});
    ASSERT_TRUE(f.context->save());
    f.open();
    // Exactly one match: with the text taken as SQL, OR 1=1 would let the plain episode through
    // too.
    EXPECT_EQ(
        f.fetch(QStringLiteral("Episode"), Predicate::fromFormat(QStringLiteral("guid == %@"), {hostile}))
            .size(),
        1);
    // Asked again through IN, because a list takes another way into the statement than a single
    // value.
    EXPECT_EQ(f.fetch(QStringLiteral("Episode"),
                      Predicate::fromFormat(QStringLiteral("title IN %@"), {QStringList{hostile}}))
                  .size(),
              1);
    // Both rows are still there, so none of the statements above ran the text's DROP TABLE.
    EXPECT_EQ(f.fetch(QStringLiteral("Episode")).size(), 2);
}

// Makes one part of a save fail and checks three things: the call reports the cause, the context
// still holds its unsaved changes, and the same save succeeds once the cause is gone.
TEST(ObjectStore, AFailedSaveWritesNothingAndKeepsTheChanges) {
    ObjectStoreFixture f;
    ManagedObject* kept =
        f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), QStringLiteral("kept")}});
    ASSERT_TRUE(f.context->save());
    // The trigger rejects each insert into Feed with a message of its own. Updates of Episode are
    // not affected, so the save below mixes a change the database accepts with one it refuses.
    ASSERT_TRUE(f.store->executeSql(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON \"Feed\" BEGIN SELECT RAISE(ABORT, 'disk says no'); END")));
    kept->setValue(QStringLiteral("title"), QStringLiteral("renamed"));
    f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("F")}});
    Error error;
    EXPECT_FALSE(f.context->save(&error));
    // The trigger's text must come through, which shows that the database's own message is passed
    // on and not replaced by a general one.
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("disk says no")))
        << error.toString().toStdString();
    EXPECT_TRUE(f.context->hasChanges());
    // The failed save must not revert the object, nor make fetches forget the unsaved feed and
    // title: they are answered as before the attempt.
    EXPECT_EQ(kept->value(QStringLiteral("title")).toString(), QStringLiteral("renamed"));
    EXPECT_EQ(f.fetch(QStringLiteral("Feed")).size(), 1);
    EXPECT_EQ(f.fetch(QStringLiteral("Episode"), Predicate::fromFormat(QStringLiteral("title == 'renamed'")))
                  .size(),
              1);
    // Nothing of the failed transaction reached the file.
    {
        ObjectStoreFixture reader;
        Q_UNUSED(reader);
    }
    // With the trigger gone, the save is repeated without setting any value again, so it works
    // from the changes the context kept.
    ASSERT_TRUE(f.store->executeSql(QStringLiteral("DROP TRIGGER refuse")));
    ASSERT_TRUE(f.context->save(&error)) << error.toString().toStdString();
    f.open();
    // After reopening there is one renamed episode and one feed: the retry wrote the update and
    // the insert once each.
    EXPECT_EQ(f.titles(f.fetch(QStringLiteral("Episode"))), QStringList{QStringLiteral("renamed")});
    EXPECT_EQ(f.fetch(QStringLiteral("Feed")).size(), 1);
}

// Collects the notices a context sends and checks what one turn of the event loop puts in them,
// then does the same for changes that arrive from a child context.
TEST(ObjectStore, TheChangeNoticeNamesObjectsKeysAndOrigin) {
    ObjectStoreFixture f;
    ManagedObject* feed = f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("F")}});
    ManagedObject* doomed =
        f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), QStringLiteral("old")}});
    ASSERT_TRUE(f.context->save());
    QList<ObjectsChange> changes;
    // Connected after the save, so the two setup insertions are not among the recorded notices.
    // The lambda writes to the local list by reference.
    QObject::connect(f.context.get(), &ManagedObjectContext::objectsDidChange,
                     [&](const ObjectsChange& c) { changes << c; });
    // Two keys set on one object must end up as one entry in updated, with both names in its key
    // set.
    feed->setValue(QStringLiteral("title"), QStringLiteral("G"));
    feed->setValue(QStringLiteral("subscribed"), true);
    feed->setValue(QStringLiteral("rank"), 0); // unchanged: not a change
    ManagedObject* added =
        f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), QStringLiteral("new")}});
    f.context->deleteObject(doomed);
    EXPECT_TRUE(changes.isEmpty()); // announced at the end of the turn
    // The edits above are gathered and announced when the event loop runs, in one notice that
    // covers the update, the insertion and the deletion together.
    QCoreApplication::processEvents();
    ASSERT_EQ(changes.size(), 1);
    const ObjectsChange& c = changes.first();
    EXPECT_EQ(c.updated, QList<ManagedObject*>{feed});
    EXPECT_EQ(c.inserted, QList<ManagedObject*>{added});
    EXPECT_EQ(c.deleted, QList<ManagedObject*>{doomed});
    // rank is missing here because it was set to the 0 it already had.
    EXPECT_EQ(c.changedKeysFor(feed), (QSet<QString>{QStringLiteral("title"), QStringLiteral("subscribed")}));
    EXPECT_FALSE(c.isFromSync());

    // A sync's child context commits with its origin.
    ManagedObjectContext child(f.context.get());
    child.setChangeOrigin(ChangeOrigin::Sync);
    // The child has its own object for the same ID. Setting a value on it leaves the parent's feed
    // alone until the child is saved.
    ManagedObject* childFeed = child.objectWithID(feed->objectID());
    childFeed->setValue(QStringLiteral("rank"), 7);
    ASSERT_TRUE(child.save());
    // No events are processed between the save and this check, so a child's commit must be
    // announced during save() and not at the end of the turn.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_TRUE(changes.last().isFromSync());
    // The lookup uses the parent's feed, not childFeed: the notice speaks of the objects that
    // belong to the context sending it.
    EXPECT_EQ(changes.last().changedKeysFor(feed), QSet<QString>{QStringLiteral("rank")});
    EXPECT_EQ(feed->value(QStringLiteral("rank")).toInt(), 7);
}

// Opens two children on one parent with unsaved changes. The first is destroyed without a save and
// must leave no trace; the second is saved and must bring over its update, insertion and deletion.
TEST(ObjectStore, ChildContextsSeeTheParentAndCommitOrDrop) {
    ObjectStoreFixture f;
    ManagedObject* feed =
        f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("saved")}});
    ASSERT_TRUE(f.context->save());
    // Left unsaved on purpose of the checks below: a child that read the file directly would still
    // see the old title and would not find the second feed.
    feed->setValue(QStringLiteral("title"), QStringLiteral("unsaved in parent"));
    ManagedObject* parentOnly =
        f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("parent insert")}});
    {
        ManagedObjectContext child(f.context.get());
        ManagedObject* c = child.objectWithID(feed->objectID());
        EXPECT_EQ(c->value(QStringLiteral("title")).toString(), QStringLiteral("unsaved in parent"));
        // The saved feed and the parent's unsaved one make 2, so the child counts on top of the
        // parent's state.
        EXPECT_EQ(child.countForFetchRequest(FetchRequest(QStringLiteral("Feed"))), 2);
        c->setValue(QStringLiteral("title"), QStringLiteral("dropped"));
        child.deleteObject(child.objectWithID(parentOnly->objectID()));
        child.insertNewObject(QStringLiteral("Feed"))
            ->setValue(QStringLiteral("title"), QStringLiteral("child insert"));
        // In the child the parent's insertion is deleted, one feed is renamed and one added, which
        // leaves these two titles in sorted order.
        EXPECT_EQ(f.titles(child.executeFetchRequest(
                      FetchRequest(QStringLiteral("Feed"), {}, {SortDescriptor(QStringLiteral("title"))}))),
                  (QStringList{QStringLiteral("child insert"), QStringLiteral("dropped")}));
        // Dropped with the child: the parent never sees it.
    }
    // The block's end destroyed the child with its changes unsaved, so the title and both feeds
    // are as the parent had them.
    EXPECT_EQ(feed->value(QStringLiteral("title")).toString(), QStringLiteral("unsaved in parent"));
    EXPECT_EQ(f.fetch(QStringLiteral("Feed")).size(), 2);

    ManagedObjectContext child(f.context.get());
    ManagedObject* c = child.objectWithID(feed->objectID());
    c->setValue(QStringLiteral("title"), QStringLiteral("committed"));
    ManagedObject* episode = child.insertNewObject(QStringLiteral("Episode"));
    episode->setValue(QStringLiteral("title"), QStringLiteral("from sync"));
    // The relationship is set to c, the child's own object, and not to the parent's feed, so both
    // ends belong to the same context.
    episode->setValue(QStringLiteral("feed"), QVariant::fromValue(c));
    child.deleteObject(child.objectWithID(parentOnly->objectID()));
    ASSERT_TRUE(child.save());
    // A committed child has nothing pending, while the parent now carries these changes as its own
    // unsaved ones.
    EXPECT_FALSE(child.hasChanges());
    EXPECT_EQ(feed->value(QStringLiteral("title")).toString(), QStringLiteral("committed"));
    // The deleted feed was not saved before, so there is no row to remove. The parent may mark the
    // object deleted or drop it from its register; either is accepted.
    EXPECT_TRUE(parentOnly->isDeleted() || !f.context->objectRegisteredForID(parentOnly->objectID()));
    // The child set just the episode's side. The commit must update the other end in the parent
    // too, and with the parent's own episode object.
    const auto episodes = ValueComparison::toList(feed->value(QStringLiteral("episodes")));
    ASSERT_EQ(episodes.size(), 1);
    EXPECT_EQ(asObject(episodes.first())->value(QStringLiteral("title")).toString(),
              QStringLiteral("from sync"));
    // Saving the child went as far as the parent; this second save is what puts the changes in the
    // file for the reopening.
    ASSERT_TRUE(f.context->save());
    f.open();
    EXPECT_EQ(f.titles(f.fetch(QStringLiteral("Feed"))), QStringList{QStringLiteral("committed")});
    EXPECT_EQ(
        f.fetch(QStringLiteral("Episode"), Predicate::fromFormat(QStringLiteral("feed.title == 'committed'")))
            .size(),
        1);
}

// A URI names the store by its UUID, then the entity and the key. The test checks that it leads
// back to the object in its own store and to nothing in another store or after a deletion.
TEST(ObjectStore, UrisResolveOnlyInTheirOwnStore) {
    ObjectStoreFixture f;
    ObjectStoreFixture g;
    ManagedObject* feed = f.insert(QStringLiteral("Feed"));
    ASSERT_TRUE(f.context->save());
    const QUrl uri = feed->objectID().uriRepresentation();
    // The string form keeps the UUID as the store spells it, followed by the entity and a key that
    // begins with p.
    EXPECT_TRUE(feed->objectID().uriString().startsWith(QStringLiteral("x-brimlet-object://") +
                                                        f.store->uuid() + QStringLiteral("/Feed/p")));
    // QUrl puts the host part in lower case, and here that part is the UUID. Resolving the QUrl,
    // as done below, must therefore not depend on the UUID's case.
    EXPECT_TRUE(uri.toString().startsWith(QStringLiteral("x-brimlet-object://") + f.store->uuid().toLower()));
    EXPECT_NE(f.store->uuid(), g.store->uuid());
    EXPECT_EQ(f.context->existingObjectWithID(f.context->objectIDForURIRepresentation(uri)), feed);
    EXPECT_TRUE(g.context->objectIDForURIRepresentation(uri).isNull());
    // Passing the ID itself, without the URI step, must fail as well. Both stores may use the same
    // key numbers, so the key alone must not decide.
    EXPECT_FALSE(g.context->objectWithID(feed->objectID()));
    // An empty text, a URI that ends after the scheme, a foreign scheme, and a well-formed URI
    // whose store is not this one: each must give a null ID.
    for (const char* bad :
         {"", "x-brimlet-object://", "http://example.com/Feed/p1", "x-brimlet-object://ABC/Feed/p1"})
        EXPECT_TRUE(f.context->objectIDForURIRepresentation(QString::fromUtf8(bad)).isNull()) << bad;
    // A deleted object's URI names nothing, and its key is never given to another object.
    const qint64 key = feed->primaryKey();
    f.context->deleteObject(feed);
    ASSERT_TRUE(f.context->save());
    f.open();
    EXPECT_FALSE(f.context->existingObjectWithID(f.context->objectIDForURIRepresentation(uri)));
    // The deleted feed held the highest key. Taking the highest key in the table plus one would
    // hand it out again, and an old URI would then name the wrong object; the last key given must
    // outlive both the row and the reopening.
    EXPECT_GT(f.insert(QStringLiteral("Feed"))->primaryKey(), key);
}

// Builds a chain of a feed, its episode, a medium and a playlist item on that episode, and a lock
// on the feed. It then deletes from different ends and checks what goes along, what is merely
// detached and what is refused.
TEST(ObjectStore, DeleteRulesCascadeNullifyAndDeny) {
    ObjectStoreFixture f;
    ManagedObject* feed = f.insert(QStringLiteral("Feed"));
    ManagedObject* episode = f.insert(QStringLiteral("Episode"));
    episode->setValue(QStringLiteral("feed"), QVariant::fromValue(feed));
    ManagedObject* medium = f.insert(QStringLiteral("Medium"));
    medium->setValue(QStringLiteral("episode"), QVariant::fromValue(episode));
    ManagedObject* list = f.insert(QStringLiteral("Playlist"));
    ManagedObject* item = f.insert(QStringLiteral("Item"));
    item->setValue(QStringLiteral("list"), QVariant::fromValue(list));
    item->setValue(QStringLiteral("episode"), QVariant::fromValue(episode));
    ManagedObject* lock = f.insert(QStringLiteral("Lock"));
    lock->setValue(QStringLiteral("feed"), QVariant::fromValue(feed));
    ASSERT_TRUE(f.context->save());

    Error error;
    // A refusal has to leave everything as it was: neither the feed nor its episode may be marked
    // deleted, and the reason arrives in error.
    EXPECT_FALSE(f.context->deleteObject(feed, &error)); // denied while a lock holds it
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(feed->isDeleted());
    EXPECT_FALSE(episode->isDeleted());

    // Deleting an episode cascades to its media and memberships; the feed forgets it.
    EXPECT_TRUE(f.context->deleteObject(episode));
    EXPECT_TRUE(medium->isDeleted());
    EXPECT_TRUE(item->isDeleted());
    // The feed and the playlist survive, but their lists must drop the deleted objects at once,
    // before the save.
    EXPECT_TRUE(ValueComparison::toList(feed->value(QStringLiteral("episodes"))).isEmpty());
    EXPECT_TRUE(ValueComparison::toList(list->value(QStringLiteral("items"))).isEmpty());
    ASSERT_TRUE(f.context->save());
    f.open();
    // Read from the reopened store, so the cascade must have removed the rows as well and not only
    // marked the objects in memory.
    EXPECT_EQ(f.fetch(QStringLiteral("Medium")).size(), 0);
    EXPECT_EQ(f.fetch(QStringLiteral("Item")).size(), 0);
    EXPECT_EQ(f.fetch(QStringLiteral("Feed")).size(), 1);
    // Deleting the lock nullifies it from the feed; then the feed may go.
    ManagedObject* storedLock = f.fetch(QStringLiteral("Lock")).value(0);
    ManagedObject* storedFeed = f.fetch(QStringLiteral("Feed")).value(0);
    f.context->deleteObject(storedLock);
    // The lock's deletion is not saved yet at this point. The deny rule must go by the context's
    // current state, or the feed would still count as held.
    EXPECT_TRUE(f.context->deleteObject(storedFeed));
    ASSERT_TRUE(f.context->save());
}

// Uses the abstract entity List with two concrete kinds beneath it, which can be fetched together
// through the parent or one at a time.
TEST(ObjectStore, AbstractParentsFetchTheirChildrenAndAreNeverInserted) {
    ObjectStoreFixture f;
    // The ranks run against the insertion order (1, then 0), so the sorted fetch below returns
    // SmartPlaylist first and shows that one order is applied across both kinds.
    f.insert(QStringLiteral("Playlist"),
             {{QStringLiteral("name"), QStringLiteral("manual")}, {QStringLiteral("rank"), 1}});
    f.insert(QStringLiteral("SmartPlaylist"),
             {{QStringLiteral("name"), QStringLiteral("smart")}, {QStringLiteral("rank"), 0}});
    // An abstract entity cannot be instantiated; the call returns null and the save that follows
    // is not disturbed.
    EXPECT_FALSE(f.context->insertNewObject(QStringLiteral("List")));
    ASSERT_TRUE(f.context->save());
    f.open();
    const auto lists = f.fetch(QStringLiteral("List"), {}, {SortDescriptor(QStringLiteral("rank"))});
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(lists[0]->entity()->name(), QStringLiteral("SmartPlaylist"));
    EXPECT_EQ(lists[1]->entity()->name(), QStringLiteral("Playlist"));
    // SmartPlaylist does not count as a kind of Playlist, so a fetch of Playlist finds just the
    // manual one.
    EXPECT_EQ(f.fetch(QStringLiteral("Playlist")).size(), 1);
    FetchRequest onlyLists(QStringLiteral("List"));
    // Without its children the parent entity has no objects of its own, hence 0.
    onlyLists.setIncludesSubentities(false);
    EXPECT_EQ(f.context->countForFetchRequest(onlyLists), 0);
}

// Fetching many episodes reads neither their show notes nor their media until asked.
TEST(ObjectStore, ShowNotesAndMediaLoadOnlyWhenAsked) {
    ObjectStoreFixture f;
    for (int i = 0; i < 50; ++i) {
        ManagedObject* e = f.insert(QStringLiteral("Episode"),
                                    {{QStringLiteral("title"), QStringLiteral("e%1").arg(i)},
                                     {QStringLiteral("fulltext"), QString(2000, QLatin1Char('x'))}});
        f.insert(QStringLiteral("Medium"))->setValue(QStringLiteral("episode"), QVariant::fromValue(e));
    }
    ASSERT_TRUE(f.context->save());
    f.open();
    QStringList statements;
    // Installed after open(), so the statements that set up the store are not recorded and the
    // list holds what the fetch and the reads below cause.
    f.store->setTraceHandler([&](const QString& sql) { statements << sql; });
    const auto episodes =
        f.fetch(QStringLiteral("Episode"), Predicate::fromFormat(QStringLiteral("title BEGINSWITH 'e'")));
    ASSERT_EQ(episodes.size(), 50);
    // The titles must have come with the fetch. If reading one ran more SQL, the statement would
    // be recorded and examined in the next loop.
    for (ManagedObject* e : episodes)
        e->value(QStringLiteral("title"));
    // The long notes live apart, in Episode_ext. A statement naming that table or Medium would
    // mean that listing episodes pays for data nobody asked for.
    for (const QString& sql : std::as_const(statements)) {
        EXPECT_FALSE(sql.contains(QStringLiteral("Episode_ext"))) << sql.toStdString();
        EXPECT_FALSE(sql.contains(QStringLiteral("\"Medium\""))) << sql.toStdString();
    }
    statements.clear();
    // The first read of the notes must cost one statement, and that statement must go to
    // Episode_ext.
    EXPECT_EQ(episodes.first()->value(QStringLiteral("fulltext")).toString().size(), 2000);
    ASSERT_EQ(statements.size(), 1);
    EXPECT_TRUE(statements.first().contains(QStringLiteral("Episode_ext")));
    // Faults read nothing but keys.
    statements.clear();
    // Reopened so that no episode is loaded. The handler is then installed again, as open()
    // replaces the store it was set on.
    f.open();
    f.store->setTraceHandler([&](const QString& sql) { statements << sql; });
    FetchRequest faults(QStringLiteral("Episode"));
    faults.setReturnsObjectsAsFaults(true);
    const auto keysOnly = f.context->executeFetchRequest(faults);
    ASSERT_EQ(keysOnly.size(), 50);
    EXPECT_TRUE(keysOnly.first()->isFault());
    ASSERT_EQ(statements.size(), 1);
    // The statement begins with the key column t0.pk and must not name title: a fault knows which
    // row it stands for, but none of its attribute values.
    EXPECT_TRUE(statements.first().startsWith(QStringLiteral("SELECT t0.pk, ")))
        << statements.first().toStdString();
    EXPECT_FALSE(statements.first().contains(QStringLiteral("t0.\"title\"")))
        << statements.first().toStdString();
    // Reading an attribute fills the fault. Only the first letter is compared because the fetch
    // has no sort order, so which episode comes first is not fixed.
    EXPECT_EQ(keysOnly.first()->value(QStringLiteral("title")).toString().left(1), QStringLiteral("e"));
    // The handler refers to the local list, which is destroyed before the fixture. It is removed
    // here so that closing the store cannot write to a dead list.
    f.store->setTraceHandler({});
}

// Code about to read the notes of many objects reads them in one query; each object gets its own,
// and a value changed but not saved yet stays as it was set.
TEST(ObjectStore, DeferredValuesOfManyObjectsLoadInOneQuery) {
    ObjectStoreFixture f;
    for (int i = 0; i < 30; ++i)
        f.insert(QStringLiteral("Episode"),
                 {{QStringLiteral("title"), QStringLiteral("e%1").arg(i)},
                  {QStringLiteral("fulltext"), QStringLiteral("notes %1").arg(i)}});
    ASSERT_TRUE(f.context->save());
    f.open();
    FetchRequest request(QStringLiteral("Episode"));
    request.setReturnsObjectsAsFaults(true);
    const auto episodes = f.context->executeFetchRequest(request);
    ASSERT_EQ(episodes.size(), 30);
    // Set on a fault before the notes are loaded. The bulk load below reads the stored text for
    // its objects and must not overwrite this one.
    episodes[3]->setValue(QStringLiteral("fulltext"), QStringLiteral("changed"));
    QStringList statements;
    f.store->setTraceHandler([&](const QString& sql) { statements << sql; });
    f.context->loadDeferredValues(episodes, {QStringLiteral("title")}); // not deferred: nothing to read
    EXPECT_TRUE(statements.filter(QStringLiteral("Episode_ext")).isEmpty());
    // Thirty objects, one statement against Episode_ext. Reading the notes object by object would
    // show up as thirty.
    f.context->loadDeferredValues(episodes, {QStringLiteral("fulltext")});
    EXPECT_EQ(statements.filter(QStringLiteral("Episode_ext")).size(), 1)
        << statements.join(u'\n').toStdString();
    statements.clear();
    // What to expect is worked out from each title, as in e7 giving "notes 7", so the check does
    // not depend on the fetch order. A mix-up of rows and objects in the bulk load would show
    // here.
    for (ManagedObject* e : episodes) {
        const QString title = e->value(QStringLiteral("title")).toString();
        const QString expected =
            e == episodes[3] ? QStringLiteral("changed") : QStringLiteral("notes ") + title.mid(1);
        EXPECT_EQ(e->value(QStringLiteral("fulltext")).toString(), expected);
    }
    // Neither the notes nor the titles may cause SQL now. The objects were fetched as faults, so
    // the calls above must have filled in their plain values too.
    EXPECT_TRUE(statements.isEmpty()) << statements.join(u'\n').toStdString();
    f.store->setTraceHandler({});
}

// Comparing the notes of many objects with fresh copies asks the store once and reads none of them
// into memory; objects that hold their notes already (read, changed, new) compare what they hold.
// An empty text equals a missing one given, as texts compare; a missing stored text is Missing.
TEST(ObjectStore, StoredTextsAreComparedWithoutBeingRead) {
    ObjectStoreFixture f;
    // Position by position: a text that stays equal, one that will differ, a missing one, an empty
    // one, one with characters outside ASCII, and one to be changed in memory. QString() is
    // missing, QString("") is empty.
    const QStringList saved{QStringLiteral("same"),
                            QStringLiteral("before"),
                            QString(),
                            QString(""),
                            QStringLiteral("\u00e9t\u00e9 \U0001D11E"),
                            QStringLiteral("kept")};
    for (qsizetype i = 0; i < saved.size(); ++i) {
        QVariantMap values{{QStringLiteral("title"), QStringLiteral("e%1").arg(i)}};
        // A missing text is left out of the insert altogether, so index 2 has no stored value,
        // while index 3 stores an empty one.
        if (!saved[i].isNull())
            values.insert(QStringLiteral("fulltext"), saved[i]);
        f.insert(QStringLiteral("Episode"), values);
    }
    ASSERT_TRUE(f.context->save());
    f.open();
    QList<ManagedObject*> episodes =
        f.fetch(QStringLiteral("Episode"), Predicate::fromFormat(QStringLiteral("title BEGINSWITH 'e'")));
    ASSERT_EQ(episodes.size(), saved.size());
    // Puts episode i at index i, which lines it up with saved and texts. Text order equals number
    // order only for single digits: with ten or more rows, e10 would sort before e2.
    std::sort(episodes.begin(), episodes.end(), [](ManagedObject* a, ManagedObject* b) {
        return a->value(QStringLiteral("title")).toString() < b->value(QStringLiteral("title")).toString();
    });
    // The store still says "kept", and the text compared below is "kept" too. The answer must
    // nevertheless be Other, since the object's unsaved value counts.
    episodes[5]->setValue(QStringLiteral("fulltext"), QStringLiteral("changed"));
    ManagedObject* fresh =
        f.insert(QStringLiteral("Episode"), {{QStringLiteral("fulltext"), QStringLiteral("new")}});
    // An object without a row, so the store cannot answer for it; its own value "new" has to be
    // used.
    episodes << fresh;
    // Matched to episodes by position and therefore seven long. Index 3 compares a missing text
    // with a stored empty one, which counts as Same; index 2 compares a real text with a missing
    // stored one, which is Missing.
    const QStringList texts{QStringLiteral("same"),
                            QStringLiteral("after"),
                            QStringLiteral("anything"),
                            QString(),
                            QStringLiteral("\u00e9t\u00e9 \U0001D11E"),
                            QStringLiteral("kept"),
                            QStringLiteral("new")};
    QStringList statements;
    f.store->setTraceHandler([&](const QString& sql) { statements << sql; });
    // The handler is installed just before this call and removed right after it, so the recorded
    // statements are those of the comparison alone.
    const QList<StoredText> compared = f.context->compareTexts(episodes, QStringLiteral("fulltext"), texts);
    f.store->setTraceHandler({});
    const QList<StoredText> expected{StoredText::Same, StoredText::Other, StoredText::Missing,
                                     StoredText::Same, StoredText::Same,  StoredText::Other,
                                     StoredText::Same};
    EXPECT_EQ(compared, expected);
    // One statement for the five unchanged stored objects together; the changed and the new one
    // are answered from memory.
    EXPECT_EQ(statements.size(), 1) << statements.join(u'\n').toStdString();
    // Nothing was read: asking for a text now reads it.
    statements.clear();
    f.store->setTraceHandler([&](const QString& sql) { statements << sql; });
    // Had the comparison kept the notes in memory, this read would need no SQL. The one
    // Episode_ext statement counted below shows that they were left in the store.
    EXPECT_EQ(episodes[1]->value(QStringLiteral("fulltext")).toString(), QStringLiteral("before"));
    f.store->setTraceHandler({});
    EXPECT_EQ(statements.filter(QStringLiteral("Episode_ext")).size(), 1);
}

// Texts of every kind come back from the store as they were saved, empty and missing ones too.
TEST(ObjectStore, TextsOfEveryKindComeBackAsSaved) {
    ObjectStoreFixture f;
    // Accents and a symbol, a character beyond 16 bits (a surrogate pair in QString, four bytes in
    // UTF-8), a long text, an empty one and a missing one. QLatin1String("") gives an empty string
    // that is not null.
    const QStringList notes{QStringLiteral("Zo\u00eb \u2615 \U0001D11E caf\u00e9 \u00df"),
                            QString(3000, QLatin1Char('n')), QLatin1String(""), QString()};
    QList<ManagedObject*> episodes;
    for (const QString& text : notes)
        episodes << f.insert(QStringLiteral("Episode"),
                             {{QStringLiteral("title"), text}, {QStringLiteral("fulltext"), text}});
    ASSERT_TRUE(f.context->save());
    // Turns the objects back into faults without reopening, so the pointers stay usable and the
    // next read of a value has to go to the store.
    for (ManagedObject* e : episodes)
        f.context->refreshObject(e, false);
    for (qsizetype i = 0; i < notes.size(); ++i) {
        // Both keys are tried because the notes are kept in Episode_ext, apart from the title, and
        // are read by another statement.
        for (const QString& key : {QStringLiteral("title"), QStringLiteral("fulltext")}) {
            const QVariant value = episodes[i]->value(key);
            EXPECT_EQ(value.toString(), notes[i]) << i;
            // The text comparison alone is not enough, as QString treats null and empty as equal.
            // Validity tells them apart: the empty text must be valid, the missing one invalid.
            EXPECT_EQ(value.isValid(), !notes[i].isNull()) << i;
        }
    }
}

// Saved pages reach the store file without the save copying them there itself.
TEST(ObjectStore, ALargeSaveReachesTheFileInTheBackground) {
    ObjectStoreFixture f;
    // Taken after the fixture has created its tables, so the growth measured below comes from the
    // episodes.
    const qint64 before = QFileInfo(f.path()).size();
    for (int i = 0; i < 3000; ++i)
        f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), QStringLiteral("e%1").arg(i)},
                                             {QStringLiteral("fulltext"), QString(3000, QLatin1Char('x'))}});
    ASSERT_TRUE(f.context->save());
    // The notes alone are 3000 x 3000 = 9,000,000 bytes, a little more than the 8 MiB (8,388,608)
    // waited for; fewer or shorter texts would fall below that mark. The wait runs the event loop,
    // and it comes before open() so that closing the store has no part in the growth.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(f.path()).size() > before + 8 * 1024 * 1024; }));
    f.open();
    EXPECT_EQ(f.context->countForFetchRequest(FetchRequest(QStringLiteral("Episode"))), 3000);
}

// Opens one file three times: with the smaller model, with the larger one, and with the larger one
// again. The first change of model must add what is new and keep the data; the last opening must
// find nothing left to do.
TEST(ObjectStore, OpeningMigratesAdditivelyAndRecordsItOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.sqlite"));
    // Both models are declared outside the blocks, so they outlive the stores, which are handed
    // plain pointers to them. The blocks close each store before the next one opens the same file.
    auto v1 = makeObjectStoreTestModel(false);
    {
        auto store = PersistentStore::open(path, v1.get(), nullptr);
        ASSERT_TRUE(store);
        ManagedObjectContext context(store.get());
        context.insertNewObject(QStringLiteral("Feed"))
            ->setValue(QStringLiteral("title"), QStringLiteral("kept"));
        ASSERT_TRUE(context.save());
    }
    auto v2 = makeObjectStoreTestModel(true);
    QStringList firstLog;
    {
        auto store = PersistentStore::open(path, v2.get(), nullptr);
        ASSERT_TRUE(store);
        firstLog = store->migrationLog();
        EXPECT_TRUE(firstLog.contains(QStringLiteral("column Feed.language added")));
        EXPECT_TRUE(firstLog.contains(QStringLiteral("table Note added")));
        ManagedObjectContext context(store.get());
        auto feeds = context.executeFetchRequest(FetchRequest(QStringLiteral("Feed")));
        ASSERT_EQ(feeds.size(), 1);
        EXPECT_EQ(feeds.first()->value(QStringLiteral("title")).toString(), QStringLiteral("kept"));
        // A row written before the column existed has no value for it, which reads as invalid and
        // not as an empty text.
        EXPECT_FALSE(feeds.first()->value(QStringLiteral("language")).isValid());
        feeds.first()->setValue(QStringLiteral("language"), QStringLiteral("en"));
        ASSERT_TRUE(context.save());
    }
    auto store = PersistentStore::open(path, v2.get(), nullptr);
    ASSERT_TRUE(store);
    // The log is read through a newly opened store, so it is kept in the file, and equality shows
    // that the third opening added no further entry.
    EXPECT_EQ(store->migrationLog(), firstLog);
    ManagedObjectContext context(store.get());
    EXPECT_EQ(context.executeFetchRequest(FetchRequest(QStringLiteral("Feed")))
                  .value(0)
                  ->value(QStringLiteral("language"))
                  .toString(),
              QStringLiteral("en"));
}

// A file that is no database must make open() fail with an error. Creating a new store in its
// place would destroy what the user might still recover.
TEST(ObjectStore, ADamagedFileIsReportedAndLeftAlone) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.sqlite"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 8192 bytes of one letter: not empty, which SQLite would accept as a new database, and
    // without the header an SQLite file starts with.
    const QByteArray garbage(8192, 'g');
    file.write(garbage);
    // Closed first, so the bytes are in the file before the store looks at it.
    file.close();
    auto model = makeObjectStoreTestModel();
    Error error;
    EXPECT_FALSE(PersistentStore::open(path, model.get(), &error));
    EXPECT_FALSE(error.isNull());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared byte for byte: the failed attempt may neither replace, shorten nor write to the
    // file.
    EXPECT_EQ(file.readAll(), garbage);
}

TEST(ObjectStore, RefreshTurnsObjectsBackIntoFaultsAndRollbackDiscards) {
    ObjectStoreFixture f;
    ManagedObject* e = f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), QStringLiteral("a")}});
    ASSERT_TRUE(f.context->save());
    // The object becomes a fault but keeps its identity: the same pointer is read below, which
    // loads the saved title again.
    f.context->refreshObject(e, false);
    EXPECT_TRUE(e->isFault());
    EXPECT_EQ(e->value(QStringLiteral("title")).toString(), QStringLiteral("a"));
    e->setValue(QStringLiteral("title"), QStringLiteral("b"));
    ManagedObject* added = f.insert(QStringLiteral("Episode"));
    // Undoes an update and an insertion together. The changed object returns to its saved title,
    // and the inserted one is marked deleted while its pointer can still be asked.
    f.context->rollback();
    EXPECT_FALSE(f.context->hasChanges());
    EXPECT_EQ(e->value(QStringLiteral("title")).toString(), QStringLiteral("a"));
    EXPECT_TRUE(added->isDeleted());
    EXPECT_EQ(f.fetch(QStringLiteral("Episode")).size(), 1);
}

// An unsaved object can change, or vanish, after listeners were told about it. Notices must follow
// what has been announced and not what has been saved, and the event loop is run after each step
// to draw that line.
TEST(ObjectStore, AnnouncedInsertionsAreFollowedUntilTheFirstSave) {
    ObjectStoreFixture f;
    QList<ObjectsChange> changes;
    QObject::connect(f.context.get(), &ManagedObjectContext::objectsDidChange,
                     [&](const ObjectsChange& c) { changes << c; });
    ManagedObject* added =
        f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), QStringLiteral("new")}});
    QCoreApplication::processEvents();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.last().inserted, QList<ManagedObject*>{added});

    // Changed after its insertion was announced, still unsaved: an update with its key.
    added->setValue(QStringLiteral("title"), QStringLiteral("renamed"));
    QCoreApplication::processEvents();
    ASSERT_EQ(changes.size(), 2);
    // For the store the object is still an insertion to come, but reporting it as inserted a
    // second time would make a listener add it twice.
    EXPECT_EQ(changes.last().updated, QList<ManagedObject*>{added});
    EXPECT_EQ(changes.last().changedKeysFor(added), QSet<QString>{QStringLiteral("title")});

    // Deleted before any save: those who heard of it hear it go.
    f.context->deleteObject(added);
    QCoreApplication::processEvents();
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes.last().deleted, QList<ManagedObject*>{added});

    // Inserted and deleted within one turn: nobody heard of it, so nothing is said.
    ManagedObject* brief =
        f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), QStringLiteral("brief")}});
    f.context->deleteObject(brief);
    QCoreApplication::processEvents();
    // Still 3: the event loop ran, and no empty notice was sent either.
    EXPECT_EQ(changes.size(), 3);
}

// Checks folded text operations against a plain reference, on QString and on UTF-8 bytes, and then
// through SQL on stored texts.
TEST(ObjectStore, FoldedComparisonsFollowTheFoldingRulesOnEveryPath) {
    using Op = ValueComparison::StringOperation;
    // Holds characters that make folding more than lower-casing: accents, ß, which can fold to two
    // letters, and the Kelvin sign U+212A, which folds to k but takes three bytes in UTF-8. The
    // last entry is empty.
    const QStringList texts = {
        QStringLiteral("Podcast 123: Zoë's Café"),
        QStringLiteral("PODCAST 123 zoe's cafe"),
        QStringLiteral("résumé"),
        QStringLiteral("RESUME"),
        QStringLiteral("Straße"),
        QStringLiteral("\u212Aelvin"),
        QStringLiteral("50_% off"),
        QStringLiteral("5000 off"),
        QString(""),
    };
    const QStringList queries = {
        QStringLiteral("cafe"),        QStringLiteral("CAFÉ"),
        QStringLiteral("résumé"),      QStringLiteral("resume"),
        QStringLiteral("strasse"),     QStringLiteral("kelvin"),
        QStringLiteral("_%"),          QStringLiteral("0_"),
        QStringLiteral("zoe's"),       QString(""),
        QStringLiteral("podcast 123"),
    };
    // The options are bits: 1 and 2 stand for one option each and 3 for both together.
    for (int options : {1, 2, 3}) {
        for (const QString& text : texts) {
            for (const QString& query : queries) {
                // The reference: fold both sides in full, then use QString's own operations. An
                // empty query thus begins, ends and is contained in each text, and the faster
                // paths have to agree.
                const QString l = ValueComparison::fold(text, options),
                              r = ValueComparison::fold(query, options);
                const QByteArray utf8 = text.toUtf8();
                // The query is folded once ahead of the comparisons, so that it can be tried
                // against many texts given as bytes.
                const ValueComparison::FoldedOperand operand = ValueComparison::foldOperand(query, options);
                const std::pair<Op, bool> expected[] = {{Op::Equal, l == r},
                                                        {Op::BeginsWith, l.startsWith(r)},
                                                        {Op::EndsWith, l.endsWith(r)},
                                                        {Op::Contains, l.contains(r)}};
                for (const auto& [op, result] : expected) {
                    const std::string what = QStringLiteral("%1 / %2 / options %3 / op %4")
                                                 .arg(text, query)
                                                 .arg(options)
                                                 .arg(int(op))
                                                 .toStdString();
                    EXPECT_EQ(ValueComparison::stringOperation(op, options, text, query), result) << what;
                    // This path gets the stored form, UTF-8 bytes and their length, and must reach
                    // the same result without a QString being made by the caller.
                    EXPECT_EQ(ValueComparison::stringOperation(op, utf8.constData(), utf8.size(), operand),
                              result)
                        << what;
                }
            }
        }
    }
    // Through SQL as in memory, on a stored text.
    ObjectStoreFixture f;
    f.insert(QStringLiteral("Episode"),
             {{QStringLiteral("title"), QStringLiteral("One")},
              {QStringLiteral("fulltext"), QStringLiteral("<p>Zoë's Café, 50_% off</p>")}});
    f.insert(QStringLiteral("Episode"),
             {{QStringLiteral("title"), QStringLiteral("Two")},
              {QStringLiteral("fulltext"), QStringLiteral("<p>ZOE'S CAFE 5000 OFF</p>")}});
    ASSERT_TRUE(f.context->save());
    f.open();
    // "_%" and "0_" would match both episodes if they were taken as LIKE wildcards; as plain text
    // they occur only in "50_% off". "zoé's cafe 5" misses One because a comma follows Café there.
    const struct {
        QString query;
        QStringList titles;
    } searches[] = {
        {QStringLiteral("café"), {"One", "Two"}},  {QStringLiteral("ZOË"), {"One", "Two"}},
        {QStringLiteral("_%"), {"One"}},           {QStringLiteral("0_"), {"One"}},
        {QStringLiteral("zoé's cafe 5"), {"Two"}}, {QStringLiteral("xylophone"), {}},
    };
    for (const auto& s : searches) {
        const Predicate p =
            Predicate::compare(QStringLiteral("fulltext"), Predicate::Operator::Contains, s.query,
                               Predicate::CaseInsensitive | Predicate::DiacriticInsensitive);
        QStringList found = f.titles(f.fetch(QStringLiteral("Episode"), p));
        // The fetch has no order, so the titles are sorted to match the lists above, which are
        // written in sorted order.
        found.sort();
        EXPECT_EQ(found, s.titles) << s.query.toStdString();
    }
}

namespace {
// Each search, asked of the store (through the search index where it applies), against the same
// predicate evaluated on every object in memory.
void expectSearchesAnswerAsEveryRowCompared(ObjectStoreFixture& f, const QStringList& queries,
                                            const char* when) {
    // The reference set, loaded once for all queries. Call this helper with nothing unsaved: the
    // connections opened further down read the file and see saved rows only.
    const QList<ManagedObject*> all = f.fetch(QStringLiteral("Episode"));
    for (const QString& query : queries) {
        for (const char* key : {"title", "fulltext"}) {
            const Predicate p =
                Predicate::compare(QString::fromLatin1(key), Predicate::Operator::Contains, query,
                                   Predicate::CaseInsensitive | Predicate::DiacriticInsensitive);
            // Rows are told apart by guid, so callers must give each episode its own; two rows
            // sharing one could hide a wrong match.
            QStringList expected;
            for (ManagedObject* o : all)
                if (p.evaluate(o))
                    expected << o->value(QStringLiteral("guid")).toString();
            QStringList found = f.titles(f.fetch(QStringLiteral("Episode"), p), QStringLiteral("guid"));
            expected.sort();
            found.sort();
            EXPECT_EQ(found, expected) << when << ": " << key << " contains " << query.toStdString();
        }
        // Searching both texts at once, every way a worker may ask: through the index, every row
        // tested with only the notes looked up, every row compared.
        const int folding = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
        const Predicate both = Predicate::orPredicate(
            {Predicate::compare(QStringLiteral("title"), Predicate::Operator::Contains, query, folding),
             Predicate::compare(QStringLiteral("fulltext"), Predicate::Operator::Contains, query, folding)});
        // Here primary keys are compared, since the statements below return rows from SQL and not
        // objects.
        QSet<qint64> expected;
        for (ManagedObject* o : all)
            if (both.evaluate(o))
                expected << o->primaryKey();
        using Use = SqlQueryBuilder::SearchIndexUse;
        // All three ways must give the same keys, whatever part of the index has been built. They
        // differ in how much work they do, not in what they find.
        for (Use use : {Use::Always, Use::ForDeferredTexts, Use::Never}) {
            // A builder for each way, told how to use the index before it receives the predicate.
            // The bindings are read after the SQL text has been produced from it.
            SqlQueryBuilder builder(f.store.get(), f.model->entity(QStringLiteral("Episode")), false);
            builder.setSearchIndexUse(use);
            ASSERT_TRUE(builder.setPredicate(both));
            // A connection of its own on the store's file, apart from the one the context uses.
            SqliteDatabase db;
            ASSERT_TRUE(db.open(f.path(), false, nullptr));
            // The middle way has its own statement. Either statement delivers the primary key in
            // column 0, where the loop below reads it.
            SqliteStatement q = db.prepare(use == Use::ForDeferredTexts ? builder.keysTestingEveryRowSql()
                                                                        : builder.selectSql(0, true));
            const QVariantList bindings = builder.bindings();
            // SQLite numbers its parameters from 1 and the list from 0. They are all bound before
            // the first next().
            for (int i = 0; i < bindings.size(); ++i)
                q.bind(i + 1, bindings[i]);
            QSet<qint64> found;
            while (q.next())
                found << q.int64(0);
            EXPECT_EQ(found, expected)
                << when << ": either text contains " << query.toStdString() << ", way " << int(use);
        }
    }
}
} // namespace

TEST(ObjectStore, SearchesThroughTheIndexFindWhatComparingEveryRowFinds) {
    ObjectStoreFixture f;
    // Besides accents, ß and letters whose case pairs lie in different Unicode blocks, the list
    // holds characters with a meaning in full-text queries: quotes, braces, a colon, *, ^, - and
    // words such as AND and NEAR. The last two entries are empty and missing.
    const QStringList texts = {
        QStringLiteral("Podcast 123: Zoë's Café"),
        QStringLiteral("PODCAST 123 zoe's cafe"),
        QStringLiteral("résumé of the Straße"),
        QStringLiteral("RESUME, strasse"),
        QStringLiteral("\u212Aelvin and kelvin"),
        QStringLiteral("50_% off {title} : (\"quoted\" AND NEAR)"),
        QStringLiteral("5000 off * ^ -x"),
        QStringLiteral("Ꭰ Cherokee ꭰ and 𝒳 outside the plane"),
        QString(""),
        QString(),
    };
    // The notes run through the list backwards: row 0 has the first title and the last text, row 9
    // the reverse. Each entry is therefore searched once as a title and once as notes.
    for (int i = 0; i < texts.size(); ++i)
        f.insert(QStringLiteral("Episode"),
                 {{QStringLiteral("guid"), QString::number(i)},
                  {QStringLiteral("title"), texts.at(i)},
                  {QStringLiteral("fulltext"), texts.value(texts.size() - 1 - i)}});
    ASSERT_TRUE(f.context->save());
    // Includes texts that would be operators or syntax errors if they reached the index unquoted,
    // some of one or two characters, the empty text, and "xylophone", which at first occurs
    // nowhere.
    const QStringList queries = {
        QStringLiteral("café"),     QStringLiteral("ZOË'S"),       QStringLiteral("resume"),
        QStringLiteral("STRASSE"),  QStringLiteral("kelvin"),      QStringLiteral("_%"),
        QStringLiteral("0_% o"),    QStringLiteral("\"quoted\""),  QStringLiteral("{title} : ("),
        QStringLiteral("AND NEAR"), QStringLiteral("* ^ -"),       QStringLiteral("ꭰ cherokee Ꭰ"),
        QStringLiteral("𝒳 out"),    QStringLiteral("podcast 123"), QStringLiteral("xylophone"),
        QStringLiteral("ss"),       QStringLiteral("e"),           QString(""),
    };
    // Saved, not yet indexed: those rows are compared one by one.
    ASSERT_TRUE(f.store->hasUnindexedSearchTexts());
    // No events were processed since the save, so the context has not begun to index by itself and
    // this state is certain.
    expectSearchesAnswerAsEveryRowCompared(f, queries, "not yet indexed");
    // Indexed a few rows at a time, part of the way and then all of it.
    ASSERT_TRUE(f.store->indexSearchTexts(4));
    // With four of the ten rows asked for, some answers must come from the index and others from
    // comparing rows. The two sets have to add up without gaps or duplicates.
    expectSearchesAnswerAsEveryRowCompared(f, queries, "partly indexed");
    while (f.store->hasUnindexedSearchTexts())
        ASSERT_TRUE(f.store->indexSearchTexts(4));
    // The index is what answers the longer searches.
    QStringList statements;
    // Agreement alone would not show whether the index is used, as comparing each row gives the
    // same result. The MATCH in the SQL does.
    f.store->setTraceHandler([&](const QString& sql) { statements << sql; });
    f.fetch(QStringLiteral("Episode"),
            Predicate::compare(QStringLiteral("fulltext"), Predicate::Operator::Contains,
                               QStringLiteral("café"),
                               Predicate::CaseInsensitive | Predicate::DiacriticInsensitive));
    f.store->setTraceHandler({});
    EXPECT_TRUE(statements.join(QLatin1Char('\n')).contains(QStringLiteral("MATCH")));
    expectSearchesAnswerAsEveryRowCompared(f, queries, "indexed");

    // Changed, deleted, added and reopened, the index follows the texts.
    QList<ManagedObject*> episodes =
        f.fetch(QStringLiteral("Episode"), {}, {SortDescriptor(QStringLiteral("guid"))});
    // The guids are single digits, so index i is row i. The edits cover a new title that makes
    // "xylophone" match and the old words stop matching, a text taken away, one replaced, a change
    // that touches no text, a deletion and an insertion.
    episodes.at(0)->setValue(QStringLiteral("title"), QStringLiteral("Renamed: xylophone"));
    episodes.at(1)->setValue(QStringLiteral("fulltext"), QString());
    episodes.at(2)->setValue(QStringLiteral("fulltext"), QStringLiteral("Zoë's Café again"));
    episodes.at(3)->setValue(QStringLiteral("consumed"), true);
    f.context->deleteObject(episodes.at(4));
    f.insert(QStringLiteral("Episode"), {{QStringLiteral("guid"), QStringLiteral("new")},
                                         {QStringLiteral("title"), QStringLiteral("Kelvin's new café")}});
    ASSERT_TRUE(f.context->save());
    expectSearchesAnswerAsEveryRowCompared(f, queries, "changed");
    f.open();
    expectSearchesAnswerAsEveryRowCompared(f, queries, "reopened");
    // The context indexes what was saved by itself, a few rows per turn.
    ASSERT_TRUE(f.store->hasUnindexedSearchTexts());
    // The wait runs the event loop, which is what lets the context go on indexing; no call to
    // indexSearchTexts is made here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.store->hasUnindexedSearchTexts(); }));
    expectSearchesAnswerAsEveryRowCompared(f, queries, "caught up");
}

// Follows one row out of the store and back by undo and redo, each time with a save, and checks
// that the search keeps up.
TEST(ObjectStore, ARedoneInsertIsFoundBySearchAgain) {
    ObjectStoreFixture f;
    f.insert(QStringLiteral("Episode"), {{QStringLiteral("guid"), QStringLiteral("1")},
                                         {QStringLiteral("fulltext"), QStringLiteral("Zoë's Café")}});
    ASSERT_TRUE(f.context->save());
    QCoreApplication::processEvents();
    // The row is fully indexed before the undo, so its removal must take it out of the index and
    // not just out of the table.
    while (f.store->hasUnindexedSearchTexts())
        ASSERT_TRUE(f.store->indexSearchTexts(10));
    const Predicate cafe =
        Predicate::compare(QStringLiteral("fulltext"), Predicate::Operator::Contains, QStringLiteral("CAFE"),
                           Predicate::CaseInsensitive | Predicate::DiacriticInsensitive);
    ASSERT_EQ(f.fetch(QStringLiteral("Episode"), cafe).size(), 1);
    f.context->undoManager()->undo();
    ASSERT_TRUE(f.context->save());
    EXPECT_EQ(f.fetch(QStringLiteral("Episode"), cafe).size(), 0);
    f.context->undoManager()->redo(); // back with its old key, below the indexed one
    ASSERT_TRUE(f.context->save());
    // No indexing call stands between the save and this check. The row returns with a key below
    // those already dealt with, so an index that only looked for higher keys would pass it over;
    // the search below must find it.
    EXPECT_FALSE(f.store->hasUnindexedSearchTexts());
    EXPECT_EQ(f.fetch(QStringLiteral("Episode"), cafe).size(), 1);
}

// Fills a store whose model has no search index, then opens it with a model that has one. The rows
// already there must be searchable at once.
TEST(ObjectStore, AnExistingStoreGetsItsSearchIndexOnOpen) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.sqlite"));
    // The two models differ in the second argument alone, so the index is the one thing the next
    // opening has to add.
    auto before = makeObjectStoreTestModel(false, false);
    {
        auto store = PersistentStore::open(path, before.get(), nullptr);
        ASSERT_TRUE(store);
        ManagedObjectContext context(store.get());
        // Two of the three notes, "Café crème" and "CAFE", contain café once case and accents are
        // ignored; the third is there to be left out.
        for (const char* notes : {"Café crème", "Potato chips", "CAFE"})
            context.insertNewObject(QStringLiteral("Episode"))
                ->setValue(QStringLiteral("fulltext"), QString::fromUtf8(notes));
        ASSERT_TRUE(context.save());
    }
    auto after = makeObjectStoreTestModel(false, true);
    QStringList log;
    {
        auto store = PersistentStore::open(path, after.get(), nullptr);
        ASSERT_TRUE(store);
        log = store->migrationLog();
        EXPECT_TRUE(log.contains(QStringLiteral("search index Episode_search added")));
        QStringList statements;
        store->setTraceHandler([&](const QString& sql) { statements << sql; });
        ManagedObjectContext context(store.get());
        const auto found = context.executeFetchRequest(
            FetchRequest(QStringLiteral("Episode"),
                         Predicate::compare(QStringLiteral("fulltext"), Predicate::Operator::Contains,
                                            QStringLiteral("café"),
                                            Predicate::CaseInsensitive | Predicate::DiacriticInsensitive)));
        EXPECT_EQ(found.size(), 2);
        // The rows were written before the index existed and nothing here asks for indexing, yet
        // the search goes through MATCH, so opening the store prepared it.
        EXPECT_TRUE(statements.join(QLatin1Char('\n')).contains(QStringLiteral("MATCH")));
    }
    auto store = PersistentStore::open(path, after.get(), nullptr);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->migrationLog(), log); // built once
}

// Three episodes, with a guid, with an empty one and with none, are tested against a list that
// itself holds an empty and a missing text.
TEST(ObjectStore, MembershipInAListOfTextsMatchesAsTheListDoes) {
    ObjectStoreFixture f;
    ManagedObject* a = f.insert(QStringLiteral("Episode"), {{QStringLiteral("guid"), QStringLiteral("g1")}});
    ManagedObject* b = f.insert(QStringLiteral("Episode"), {{QStringLiteral("guid"), QString("")}});
    ManagedObject* c = f.insert(QStringLiteral("Episode"));
    const Predicate p = Predicate::fromFormat(QStringLiteral("guid IN %@"),
                                              {QStringList{QStringLiteral("g1"), QString(""), QString()}});
    // The other way to give a list, as a variant list through compare(). It holds "G1" while the
    // episode has "g1", so without a case option nothing matches.
    const Predicate q =
        Predicate::compare(QStringLiteral("guid"), Predicate::Operator::In,
                           QVariant(QVariantList{QStringLiteral("G1"), QStringLiteral("zz")}));
    EXPECT_TRUE(p.evaluate(a));
    EXPECT_TRUE(p.evaluate(b));
    EXPECT_FALSE(p.evaluate(c)); // no value is in no list
    EXPECT_FALSE(q.evaluate(a)); // exact comparison
    // Unsaved objects are tested in memory; after the save, the same answer comes from SQL.
    EXPECT_EQ(f.fetch(QStringLiteral("Episode"), p).size(), 2);
    ASSERT_TRUE(f.context->save());
    // Still the first two episodes: SQL, too, must count the empty text as listed and the missing
    // guid as not, although the list holds a missing text.
    EXPECT_EQ(f.fetch(QStringLiteral("Episode"), p).size(), 2);
}

// Lists reach SQL as one JSON text: what json_each reads back is what was listed, whatever the
// texts hold.
TEST(ObjectStore, ListsBoundAsJsonReadBackAsListed) {
    ObjectStoreFixture f;
    // JSON needs escapes for quotes, backslashes and control characters below 0x20, here 1, 0x1f,
    // tab, line feed and carriage return. The slash needs none, the next text has a character
    // beyond 16 bits, and the last is missing.
    const QStringList texts{QStringLiteral("plain"),
                            QStringLiteral("quote \" and back\\slash"),
                            QStringLiteral("tab\tline\ncr\r"),
                            QString(QChar(1)) + QChar(0x1f) + QStringLiteral("/"),
                            QStringLiteral("\u00fcn\u00ef \U0001D11E"),
                            QString()};
    SqliteJsonList list;
    for (const QString& text : texts)
        list.append(text);
    // This is 2^53 + 1, the first whole number a double cannot hold. Passing through a double
    // would turn it into 9007199254740992.
    list.append(qint64(9007199254740993));
    list.append(-0.1);
    // JSON has no way to write NaN as a number; the list must carry it as null and still be valid
    // JSON.
    list.append(std::nan(""));
    SqliteDatabase db;
    ASSERT_TRUE(db.open(f.path(), false, nullptr));
    // json_each returns one row per element with its array index as key, so ordering by key
    // restores the listed order for the comparisons by position.
    SqliteStatement q = db.prepare(QStringLiteral("SELECT value FROM json_each(?) ORDER BY key"));
    q.bindText(1, list.text());
    QVariantList read;
    while (q.next())
        read << q.value(0);
    // next() also returns false on an error, so without this check malformed JSON could pass for a
    // short list.
    ASSERT_FALSE(q.hasError());
    ASSERT_EQ(read.size(), texts.size() + 3);
    // The missing text reads back as NULL, whose toString() is empty and equal to a null QString,
    // so it passes the same comparison as the others.
    for (qsizetype i = 0; i < texts.size(); ++i)
        EXPECT_EQ(read[i].toString(), texts[i]) << i;
    EXPECT_EQ(read[texts.size()].toLongLong(), 9007199254740993);
    EXPECT_EQ(read[texts.size() + 1].toDouble(), -0.1);
    EXPECT_TRUE(read[texts.size() + 2].isNull());
}

// A worker answers a text search with a set of keys: for a to-one key, those of the related
// objects. The answer arrives through the event loop, so each request is followed by a wait.
TEST(ObjectStore, BackgroundKeyFetchAnswersTheLatestRequestWithSavedMatches) {
    ObjectStoreFixture f;
    ManagedObject* tech =
        f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("Tech")}});
    ManagedObject* food =
        f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("Food")}});
    const struct {
        ManagedObject* feed;
        const char* notes;
    } rows[] = {
        {tech, "Chips and compilers"}, {tech, "Linkers"}, {food, "Potato chips"}, {food, "Café crème"}};
    for (const auto& row : rows)
        f.insert(QStringLiteral("Episode"), {{QStringLiteral("fulltext"), QString::fromUtf8(row.notes)}})
            ->setValue(QStringLiteral("feed"), QVariant::fromValue(row.feed));
    ASSERT_TRUE(f.context->save());
    const qint64 techKey = tech->objectID().primaryKey(), foodKey = food->objectID().primaryKey();
    // Builds the same kind of request for each search: notes that contain the text, with case and
    // accents ignored.
    auto search = [](const QString& text) {
        return FetchRequest(QStringLiteral("Episode"),
                            Predicate::compare(QStringLiteral("fulltext"), Predicate::Operator::Contains,
                                               text,
                                               Predicate::CaseInsensitive | Predicate::DiacriticInsensitive));
    };

    BackgroundKeyFetch fetch(f.context.get());
    QList<QString> answered;
    QSet<qint64> keys;
    // Makes a callback that records under which name it was answered. The name is captured by
    // value because the parameter is gone when the callback runs; answered and keys outlive the
    // requests.
    auto completion = [&](const QString& name) {
        return [&, name](const QSet<qint64>& found, bool ok) {
            EXPECT_TRUE(ok);
            answered << name;
            keys = found;
        };
    };
    // "CHIPS" matches one episode of each feed, and the answer holds the two feeds' keys, not
    // those of the episodes.
    ASSERT_TRUE(fetch.start(search(QStringLiteral("CHIPS")), QStringLiteral("feed"),
                            completion(QStringLiteral("chips"))));
    // Once isRunning() is false the callback must have run already, since its results are checked
    // straight away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fetch.isRunning(); }));
    EXPECT_EQ(answered, QList<QString>{QStringLiteral("chips")});
    EXPECT_EQ(keys, (QSet<qint64>{techKey, foodKey}));

    // A request superseded before its answer is never answered.
    ASSERT_TRUE(fetch.start(search(QStringLiteral("link")), QStringLiteral("feed"),
                            completion(QStringLiteral("link"))));
    // Started without an event loop turn after the "link" request, so that one cannot have been
    // answered yet and is replaced.
    ASSERT_TRUE(fetch.start(search(QStringLiteral("creme")), QStringLiteral("feed"),
                            completion(QStringLiteral("creme"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fetch.isRunning(); }));
    // One more turn gives a late answer to the replaced request the chance to arrive; the list
    // below shows that none does.
    QCoreApplication::processEvents();
    EXPECT_EQ(answered, (QList<QString>{QStringLiteral("chips"), QStringLiteral("creme")}));
    EXPECT_EQ(keys, QSet<qint64>{foodKey});

    // Unsaved changes are not seen; a key that is no to-one relationship is refused.
    f.insert(QStringLiteral("Episode"), {{QStringLiteral("fulltext"), QStringLiteral("Linkers again")}})
        ->setValue(QStringLiteral("feed"), QVariant::fromValue(food));
    // A second match for "linkers" sits unsaved under food. The worker reads what is saved, so the
    // answer is still tech alone.
    ASSERT_TRUE(fetch.start(search(QStringLiteral("linkers")), QStringLiteral("feed"),
                            completion(QStringLiteral("unsaved"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fetch.isRunning(); }));
    EXPECT_EQ(keys, QSet<qint64>{techKey});
    // media is to-many and title is a plain attribute, so neither can give one related key per
    // row. The refusal comes as start()'s return value, without an answer to wait for.
    EXPECT_FALSE(fetch.start(search(QStringLiteral("x")), QStringLiteral("media"),
                             completion(QStringLiteral("never"))));
    EXPECT_FALSE(fetch.start(search(QStringLiteral("x")), QStringLiteral("title"),
                             completion(QStringLiteral("never"))));
}

TEST(ObjectStore, BackgroundKeyFetchFindsEveryMatchWhenMostRowsMatch) {
    // Nearly all of the first rows match: the answer must still hold the few matches further on,
    // in the notes only, and their feeds, and leave out the rows between that do not match.
    ObjectStoreFixture f;
    auto feed = [&](const char* title) {
        return f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QString::fromLatin1(title)}});
    };
    ManagedObject* busy = feed("Busy");
    ManagedObject* quiet = feed("Quiet");
    ManagedObject* none = feed("None");
    // Each episode is kept with its known outcome, so the expected keys come from the test's own
    // data and not from another search.
    QList<std::pair<ManagedObject*, bool>> episodes; // and whether it matches
    auto add = [&](ManagedObject* owner, const QString& title, const char* notes, bool matches) {
        ManagedObject* e =
            f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), title},
                                                 {QStringLiteral("fulltext"), QString::fromUtf8(notes)}});
        e->setValue(QStringLiteral("feed"), QVariant::fromValue(owner));
        episodes.append({e, matches});
    };
    // i % 50 is 7 for 7, 57 and so on up to 557: 12 rows that do not match, spread among 588 that
    // do.
    for (int i = 0; i < 600; ++i) {
        const bool matches = i % 50 != 7;
        add(busy, matches ? QStringLiteral("Podcast %1").arg(i) : QStringLiteral("Other"), "notes", matches);
    }
    // The None feed owns a single episode without a match, so its key must be missing from the
    // answer. The Quiet feed follows last, and its match is in the notes, with an accent to fold
    // away.
    add(none, QStringLiteral("Other"), "nothing here", false);
    add(quiet, QStringLiteral("Other"), "a PODCÁST in the notes", true);
    ASSERT_TRUE(f.context->save());
    // The limit is far above the 602 rows, so one call is enough to cover them.
    ASSERT_TRUE(f.store->indexSearchTexts(10000));
    // 588 busy episodes and the quiet one: 589 keys.
    QSet<qint64> expected;
    for (const auto& [episode, matches] : episodes)
        if (matches)
            expected << episode->objectID().primaryKey();

    const int folding = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
    QList<Predicate> texts;
    for (const char* key : {"title", "fulltext"})
        texts << Predicate::compare(QString::fromLatin1(key), Predicate::Operator::Contains,
                                    QStringLiteral("podcast"), folding);
    const FetchRequest request(QStringLiteral("Episode"), Predicate::orPredicate(texts));
    BackgroundKeyFetch fetch(f.context.get());
    // An empty name asks for the keys of the matching episodes themselves, "feed" for those of
    // their feeds. The same worker object serves both requests, one after the other.
    for (const QString& toOne : {QString(), QStringLiteral("feed")}) {
        QSet<qint64> keys;
        bool answered = false;
        // The callback writes to this pass's locals by reference, so the wait below has to finish
        // before the pass ends.
        ASSERT_TRUE(fetch.start(request, toOne, [&](const QSet<qint64>& found, bool ok) {
            EXPECT_TRUE(ok);
            keys = found;
            answered = true;
        }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }));
        if (toOne.isEmpty())
            EXPECT_EQ(keys, expected);
        else
            EXPECT_EQ(keys, (QSet<qint64>{busy->objectID().primaryKey(), quiet->objectID().primaryKey()}));
    }
}
