/*
 * Checks the record of which episodes were downloaded automatically, and when it reaches its
 * property list file. Changes made with setEpisode gather in memory and are written together on
 * the next turn of the event loop, while clear writes at once and a reset waits for some later
 * save. Tests therefore look at the file before and after running events, or open a second history
 * on the same path to see what was really stored.
 */
#include "BRCacheHistory.h"
#include "PropertyList.h"
#include "TempHome.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
class CacheHistoryTest : public ::testing::Test {
protected:
    // Must stay declared before path, whose initializer calls it; members are built in declaration
    // order.
    TempHome home;
    QString path = home.filePath(QStringLiteral("CacheHistory.plist"));
    // Pads the number with zeros to 32 characters, so 7 becomes 31 zeros and a 7.
    static QString hash(int i) { return QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0')); }
};

TEST_F(CacheHistoryTest, ManyChangesInOneTurnWriteTheFileOnceOnTheNextTurn) {
    BRCacheHistory history(path);
    for (int i = 0; i < 10; ++i)
        history.setEpisode(hash(i), true);
    EXPECT_TRUE(history.shouldSave());
    EXPECT_FALSE(QFileInfo::exists(path)); // nothing written during the turn
    QCoreApplication::processEvents();
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(history.shouldSave());
    // Moved aside, the file would come back if it were written again.
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".first")));
    // Gives a second, unwanted write the chance to happen before the check that no file came back.
    runPendingEvents();
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".first"), path));

    BRCacheHistory reread(path);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(reread.episodeDidAutoDownload(hash(i)));
    // A hash that was never set guards against a history that answers yes to everything.
    EXPECT_FALSE(reread.episodeDidAutoDownload(hash(11)));
}

TEST_F(CacheHistoryTest, AFileWhoseRootIsNotADictionaryIsAnEmptyHistoryAndIsReplaced) {
    // The file is a valid property list, but its root is an array.
    PropertyList::writeFile(path, QVariantList{QStringLiteral("x")});
    BRCacheHistory history(path);
    EXPECT_TRUE(history.history().isEmpty());
    history.setEpisode(hash(1), true);
    QCoreApplication::processEvents();
    EXPECT_EQ(PropertyList::readFile(path).metaType().id(), QMetaType::QVariantMap);
}

TEST_F(CacheHistoryTest, ResetReachesTheFileOnlyWithTheNextSave) {
    {
        // The inner scope destroys this history before the file is opened again, so a write made
        // on destruction would show up as well.
        BRCacheHistory history(path);
        history.setEpisode(hash(1), true);
        QCoreApplication::processEvents();
        history.resetValuesForEpisode(hash(1));
        EXPECT_FALSE(history.episodeDidAutoDownload(hash(1)));
        // Were the reset to schedule a save of its own, it would run here and the reopened history
        // would no longer know the episode.
        QCoreApplication::processEvents();
    }
    BRCacheHistory reopened(path);
    EXPECT_TRUE(reopened.episodeDidAutoDownload(hash(1)));
}

TEST_F(CacheHistoryTest, ClearWritesAnEmptyDictionaryAtOnceAndEmptyHashesAreNeverRecorded) {
    BRCacheHistory history(path);
    history.setEpisode(QString(), true);
    EXPECT_FALSE(history.episodeDidAutoDownload(QString()));
    EXPECT_TRUE(history.history().isEmpty());
    history.setEpisode(hash(2), true);
    // No events run between this call and the read below, so the empty dictionary can only come
    // from clear itself, not from the save that setEpisode left pending.
    history.clear();
    const QVariant root = PropertyList::readFile(path);
    EXPECT_EQ(root.metaType().id(), QMetaType::QVariantMap);
    EXPECT_TRUE(root.toMap().isEmpty());
}
} // namespace
