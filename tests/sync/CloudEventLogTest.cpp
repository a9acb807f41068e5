/*
 * Checks the event log against SQLite files in a temporary home. Entries must come back in the
 * order they were logged after the log is reopened, removal by id must spare later entries, and a
 * file whose stored ModelVersion is 0 must end at 1 with a Log table. A helper opens the same file
 * through its own connection, so the table names are read independently of the log.
 */
#include "BRCloudEventLog.h"
#include "SqliteDatabase.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace {

QStringList tables(const QString& path) {
    SqliteDatabase db;
    Error error;
    EXPECT_TRUE(db.open(path, false, &error));
    QStringList names;
    SqliteStatement s =
        db.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
    while (s.next())
        names << s.text(0);
    // SQLite creates sqlite_sequence itself when a table uses AUTOINCREMENT, so it is dropped
    // before table names are compared exactly.
    names.removeAll(QStringLiteral("sqlite_sequence"));
    return names;
}

TEST(CloudEventLog, KeepsEventsInOrderAcrossLaunchesUntilTaken) {
    TempHome home;
    const QString path = home.filePath(QStringLiteral("episodeEvent.log"));
    {
        BRCloudEventLog log(path);
        EXPECT_EQ(log.metadataForKey(QStringLiteral("ModelVersion")), QStringLiteral("1"));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(log.logDictionary(QVariantMap{{QStringLiteral("n"), i}}));
    }
    BRCloudEventLog log(path); // a new launch
    EXPECT_EQ(tables(path), (QStringList{QStringLiteral("Log"), QStringLiteral("Properties")}));
    const auto entries = log.loggedEntries();
    ASSERT_EQ(entries.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(entries[i].object.toMap().value(QStringLiteral("n")).toInt(), i);

    // What a send carried goes; what came after it stays.
    log.logDictionary(QVariantMap{{QStringLiteral("n"), 3}});
    log.removeEntries({entries[0].id, entries[1].id, entries[2].id});
    EXPECT_EQ(log.loggedObjects(), (QVariantList{QVariantMap{{QStringLiteral("n"), 3}}}));
    // Clearing empties the entries but must leave Properties alone, or the version read below
    // would be lost.
    log.clear();
    EXPECT_TRUE(log.loggedObjects().isEmpty());
    EXPECT_EQ(log.metadataForKey(QStringLiteral("ModelVersion")), QStringLiteral("1"));
}

TEST(CloudEventLog, AFileOfVersionZeroGetsItsLogTable) {
    TempHome home;
    const QString path = home.filePath(QStringLiteral("episodeEvent.log"));
    {
        // The inner scope ends this connection's life before the log opens the same file.
        SqliteDatabase db;
        Error error;
        ASSERT_TRUE(db.open(path, true, &error));
        db.execute(QStringLiteral("CREATE TABLE Properties (key text, value text)"));
        db.execute(QStringLiteral("INSERT INTO Properties (key, value) VALUES ('ModelVersion', '0')"));
    }
    BRCloudEventLog log(path);
    EXPECT_TRUE(tables(path).contains(QStringLiteral("Log")));
    EXPECT_EQ(log.metadataForKey(QStringLiteral("ModelVersion")), QStringLiteral("1"));
    EXPECT_TRUE(log.logDictionary(QVariantMap{{QStringLiteral("type"), QStringLiteral("played")}}));
}

} // namespace
