#include "AtomicFile.h"
#include "FullDisk.h"
#include "PropertyList.h"
#include "SettingsFile.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// A save that cannot be written whole (the disk is full from the first byte, or part-way through
// the file) leaves the settings and the property lists as they were, and the values changed
// meanwhile are written by the first save that has room.
TEST(AtomicFile, ASaveOnAFullDiskKeepsTheOldFileWhole) {
    // The settings are larger than a write buffer, so that a full disk cuts them part-way.
    QVariantMap resumeInfos;
    for (int i = 0; i < 500; ++i)
        resumeInfos.insert(QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0')),
                           QVariantMap{{QStringLiteral("Content-Length"), 5000 + i}});
    for (const rlim_t room : {rlim_t(0), rlim_t(40), rlim_t(20000)}) {
        SCOPED_TRACE(room);
        TempHome home;
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setString(QStringLiteral("SyncAccount"), QStringLiteral("someone@example.com"));
        defaults.setObject(QStringLiteral("DownloadResumeInfos"), resumeInfos);
        ASSERT_TRUE(defaults.synchronize());
        const QString settingsPath = defaults.filePath();
        const QByteArray settingsBefore = contents(settingsPath);
        ASSERT_TRUE(settingsBefore.contains("someone@example.com"));
        const QString indexPath = home.filePath(QStringLiteral("Documents/FileIndex.plist"));
        const QVariantList index{QVariantMap{{QStringLiteral("localFile"), QStringLiteral("a.mp3")}}};
        ASSERT_TRUE(PropertyList::writeFile(indexPath, index));
        const QByteArray indexBefore = contents(indexPath);
        QVariantList longIndex;
        for (int i = 0; i < 500; ++i)
            longIndex << index;

        QSignalSpy failures(AtomicFile::monitor(), &AtomicFile::writeFailed);
        bool settingsSaved = true;
        bool indexSaved = true;
        Error error;
        {
            FullDisk disk(room);
            defaults.setString(QStringLiteral("SyncAccount"), QStringLiteral("someone-else@example.com"));
            settingsSaved = defaults.synchronize();
            indexSaved = PropertyList::writeFile(indexPath, longIndex, PropertyList::Format::Xml, &error);
        }
        EXPECT_FALSE(settingsSaved);
        EXPECT_FALSE(indexSaved);
        EXPECT_FALSE(error.localizedDescription().isEmpty());
        EXPECT_EQ(contents(settingsPath), settingsBefore);
        EXPECT_EQ(contents(indexPath), indexBefore);
        // Nothing is left behind beside the files.
        EXPECT_EQ(QDir(QFileInfo(settingsPath).path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Brimlet.conf")});
        EXPECT_EQ(QDir(home.filePath(QStringLiteral("Documents"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("FileIndex.plist")});
        ASSERT_EQ(failures.count(), 2);
        EXPECT_EQ(failures.at(0).at(0).toString(), settingsPath);
        EXPECT_FALSE(failures.at(0).at(1).toString().isEmpty());
        EXPECT_EQ(failures.at(1).at(0).toString(), indexPath);

        // With room again the next save writes what was kept in memory.
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("SyncAccount")),
                  QStringLiteral("someone-else@example.com"));
        EXPECT_TRUE(defaults.synchronize());
        defaults.reopen();
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("SyncAccount")),
                  QStringLiteral("someone-else@example.com"));
        EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("DownloadResumeInfos")), resumeInfos);
    }
}

// A change is saved without being asked to, at the next turn of the event loop, and on a full
// disk that save too leaves the file as it was.
TEST(AtomicFile, TheAutomaticSaveOfTheSettingsIsCheckedToo) {
    TempHome home;
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger(QStringLiteral("AutoRefresh"), 3);
    QCoreApplication::processEvents();
    const QByteArray before = contents(defaults.filePath());
    ASSERT_TRUE(before.contains("AutoRefresh=3"));
    {
        FullDisk disk;
        defaults.setInteger(QStringLiteral("AutoRefresh"), 4);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(contents(defaults.filePath()), before);
    defaults.setInteger(QStringLiteral("PlayerSkipBackPeriod"), 10);
    QCoreApplication::processEvents();
    EXPECT_TRUE(contents(defaults.filePath()).contains("AutoRefresh=4"));
}

// The new file of a write cut short between the write and the rename (a kill) goes at the next
// start; a write of this run under way, and every other file, stay.
TEST(AtomicFile, LeftoversOfWritesCutShortAreRemoved) {
    QTemporaryDir folder;
    const QDateTime started = QDateTime::currentDateTime();
    const auto make = [&](const QString& name, bool earlier) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush(); // the write's own time would come after the one set below
        if (earlier) {
            EXPECT_TRUE(file.setFileTime(started.addSecs(-60), QFileDevice::FileModificationTime));
        }
    };
    make(QStringLiteral(".Brimlet.conf.0123abcd"), true);  // left by a kill
    make(QStringLiteral(".Brimlet.conf.89abcdef"), false); // a write under way
    make(QStringLiteral("Brimlet.conf"), true);            // the file itself
    make(QStringLiteral(".Brimlet.conf.0123abcde"), true); // not a name of ours
    make(QStringLiteral(".hidden"), true);
    make(QStringLiteral("Brimlet.conf.0123abcd"), true);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral(".Images.01234567")));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("Brimlet.conf")),
                            folder.filePath(QStringLiteral(".link.01234567"))));

    EXPECT_EQ(AtomicFile::removeLeftovers(folder.path(), started), 1);
    QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{".Brimlet.conf.0123abcde", ".Brimlet.conf.89abcdef", ".Images.01234567",
                                 ".hidden", ".link.01234567", "Brimlet.conf", "Brimlet.conf.0123abcd"}));
}

// The settings text is what QSettings itself writes, byte for byte, so that old and new files read
// back the same; keys with a slash (QSettings would make them sections) read back the same too.
TEST(SettingsFile, WritesTheTextQSettingsWritesAndReadsBack) {
    QTemporaryDir folder;
    const QVariantMap values{
        {QStringLiteral("bool"), true},
        {QStringLiteral("bytes"), QByteArray("ab\0\xff"
                                             "1c",
                                             6)},
        {QStringLiteral("date"), QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15, 16), Qt::UTC)},
        {QStringLiteral("double"), 0.1},
        {QStringLiteral("emptyList"), QStringList{}},
        {QStringLiteral("integer"), qint64(1) << 40},
        {QStringLiteral("map"),
         QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("x")}}},
        {QStringLiteral("oneItemList"), QVariantList{QVariantMap{{QStringLiteral("k"), 2}}}},
        {QStringLiteral("strings"),
         QStringList{QStringLiteral("one"), QStringLiteral(" two, \"2\""), QStringLiteral("@3")}},
        {QStringLiteral("text"), QStringLiteral("@at; é 😀 \n\t\"q\" \\ end ")},
        {QStringLiteral("variants"),
         QVariantList{1, QStringLiteral("two"), QVariantMap{{QStringLiteral("k"), 2}}}},
        {QStringLiteral("with space and Ü"), 5},
    };
    const QString byQt = folder.filePath(QStringLiteral("qt.conf"));
    {
        QSettings settings(byQt, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    EXPECT_EQ(SettingsFile::text(values), contents(byQt));

    QVariantMap withGroups = values;
    withGroups.insert(QStringLiteral("Group/inner/key"), QStringLiteral("deep"));
    withGroups.insert(QStringLiteral("General/key"), 4);
    const QString ours = folder.filePath(QStringLiteral("ours.conf"));
    ASSERT_TRUE(AtomicFile::write(ours, SettingsFile::text(withGroups)));
    const QVariantMap readBack = SettingsFile::read(ours);
    ASSERT_EQ(readBack.keys(), withGroups.keys());
    // A copy: QSettings would answer for its own file from memory.
    const QString copy = folder.filePath(QStringLiteral("copy.conf"));
    ASSERT_TRUE(QFile::copy(byQt, copy));
    const QVariantMap qtReadBack = SettingsFile::read(copy);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        EXPECT_EQ(readBack.value(it.key()), qtReadBack.value(it.key())) << qPrintable(it.key());
    EXPECT_EQ(readBack.value(QStringLiteral("Group/inner/key")).toString(), QStringLiteral("deep"));
    EXPECT_EQ(readBack.value(QStringLiteral("General/key")).toInt(), 4);
}
