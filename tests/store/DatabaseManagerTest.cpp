/*
 * Checks the database manager from start to failure: the folders and default lists of a new store,
 * the one-time conversions at start, saving with its delayed sync, the synchronisation queue, and
 * stores or folders that cannot be used. manager() gives the running manager and relaunch() the
 * next start on the same data. The driver records what syncing asked of it, and exitStatuses
 * records the requests to end the program. Tests that depend on the sync delay set a short one and
 * then wait longer than it to show that nothing ran.
 */
#include "StoreFixture.h"

#include "BRApplication.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDSmartPlaylist.h"
#include "FullDisk.h"
#include "OperationQueue.h"
#include "PersistentStore.h"
#include "StoreFiles.h"
#include "StoreSync.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QUndoStack>

namespace {

// Sorted by rank, so a list's index in the result can be compared with its rank. The fetch also
// returns lists that are inserted but not saved yet.
QList<CDSmartPlaylist*> smartLists(BRManagedObjectContext* context) {
    return context->fetch<CDSmartPlaylist>(
        FetchRequest(QStringLiteral("SmartPlaylist"), {}, {SortDescriptor(QStringLiteral("rank"))}));
}

// Only inserts the episode; the caller saves.
CDEpisode* addEpisode(BRManagedObjectContext* context, bool consumed, bool starred, int position) {
    auto* e = context->insert<CDEpisode>(QStringLiteral("Episode"));
    e->setConsumed(consumed);
    e->setStarred(starred);
    e->setPosition(position);
    return e;
}

} // namespace

TEST_F(StoreTest, ANewStoreGetsTheFoldersAndExactlyTheThreeSmartLists) {
    DatabaseManager* m = manager();
    const QString documents = QDir::homePath() + QStringLiteral("/Documents/Brimlet");
    EXPECT_EQ(DatabaseManager::pathToDocuments(), documents);
    EXPECT_EQ(m->files()->databaseURL().toLocalFile(), documents + QStringLiteral("/DataStore.sqlite"));
    EXPECT_EQ(m->imageCacheURL().toLocalFile(), documents + QStringLiteral("/Images"));
    EXPECT_EQ(m->fileCacheURL().toLocalFile(), documents + QStringLiteral("/Episodes"));
    EXPECT_TRUE(QFileInfo(documents + QStringLiteral("/Images")).isDir());
    EXPECT_TRUE(QFileInfo(documents + QStringLiteral("/Episodes")).isDir());
    EXPECT_TRUE(m->files()->storeCoordinator());

    const auto lists = smartLists(context());
    ASSERT_EQ(lists.size(), 3);
    const QStringList names{QStringLiteral("Unplayed"), QStringLiteral("Downloaded"),
                            QStringLiteral("Favorites")};
    const QStringList types{QStringLiteral("unplayed"), QStringLiteral("downloaded"),
                            QStringLiteral("starred")};
    // One index ties together the order, the rank, the name and the definition of each list.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lists[i]->name(), names[i]);
        EXPECT_EQ(lists[i]->rank(), i);
        const QVariantMap definition = lists[i]->smartPredicate();
        EXPECT_EQ(definition.value(QStringLiteral("title")).toString(), names[i]);
        EXPECT_EQ(definition.value(QStringLiteral("type")).toString(), types[i]);
        EXPECT_EQ(definition.value(QStringLiteral("sort_key")).toString(), QStringLiteral("pubDate"));
        EXPECT_EQ(definition.value(QStringLiteral("sort")).toString(), QStringLiteral("newest_first"));
        EXPECT_EQ(definition.value(QStringLiteral("grouped")), QVariant(false));
        EXPECT_TRUE(lists[i]->isNew()); // stored by the first save, not before
    }
    m->saveAndSync(false);
    // Still three and not six: the next start finds a store and adds no defaults.
    EXPECT_EQ(smartLists(relaunch()->objectContext()).size(), 3);
}

TEST_F(StoreTest, AnExistingStoreGetsNoSmartListsEvenWithoutAny) {
    // What counts is whether the store existed, not whether it holds any lists. A user who deleted
    // them all must not get them back at a later start.
    for (CDSmartPlaylist* list : smartLists(context()))
        context()->deleteObject(list);
    manager()->saveAndSync(false);
    EXPECT_TRUE(smartLists(relaunch()->objectContext()).isEmpty());
    EXPECT_TRUE(smartLists(relaunch()->objectContext()).isEmpty());
}

TEST_F(StoreTest, PlayedPositionsAreResetOnceAtTheFirstStartOnly) {
    BRManagedObjectContext* c = context();
    manager()->saveAndSync(false);
    // Set back after the manager has started once, so that the relaunch below is the start that
    // does the reset.
    UserDefaults::standardUserDefaults().setBool(QStringLiteral("EpisodePositionMigrationDone"), false);
    CDEpisode* playedUnstarred = addEpisode(c, true, false, 120);
    CDEpisode* playedStarred = addEpisode(c, true, true, 60);
    CDEpisode* unplayed = addEpisode(c, false, false, 30);
    // The relaunch brings a new context, so the episodes are remembered by their ID strings and
    // looked up again afterwards.
    const QString ids[] = {playedUnstarred->objectID().uriString(), playedStarred->objectID().uriString(),
                           unplayed->objectID().uriString()};
    manager()->saveAndSync(false);

    auto position = [&](const QString& uri) { return objectAt<CDEpisode>(uri)->position(); };
    relaunch();
    EXPECT_TRUE(
        UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("EpisodePositionMigrationDone")));
    // Only the episode that is both played and unstarred goes back to 0. The starred one keeps 60
    // and the unplayed one 30.
    EXPECT_EQ(position(ids[0]), 0);
    EXPECT_EQ(position(ids[1]), 60);
    EXPECT_EQ(position(ids[2]), 30);
    // Saved by the next save; a later start leaves new positions alone.
    objectAt<CDEpisode>(ids[0])->setPosition(45);
    manager()->saveAndSync(false);
    relaunch();
    // The episode is still played and unstarred, but the flag is now set, so its new position of
    // 45 stays.
    EXPECT_EQ(position(ids[0]), 45);
}

TEST_F(StoreTest, TheLegacyAccountIsConvertedOnlyWithoutAnAccount) {
    // Set before the first manager() call, because the conversion happens at the start.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("TLSyncConnection"), QByteArray("archive"));
    manager();
    EXPECT_EQ(driver->converted, QByteArrayList{QByteArray("archive")});
    relaunch(); // the driver now has an account
    EXPECT_EQ(driver->converted.size(), 1);
    // The conversion leaves the old setting where it was; having an account is what prevents a
    // second conversion.
    EXPECT_TRUE(
        UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("TLSyncConnection")).isValid());
}

TEST_F(StoreTest, SyncingIsSwitchedOnWhenThereIsAnAccount) {
    // The account has to be there before manager() starts the program's store. One entry in the
    // record means syncing was switched on exactly once.
    driver->account = true;
    EXPECT_TRUE(manager()->isSyncingEnabled());
    EXPECT_EQ(driver->machinery, QList<bool>{true});
}

// About time: the sync waits for a pause in the saves.
TEST_F(StoreTest, SavesScheduleOneSyncAfterTheLastOfABurst) {
    // Each save starts the wait anew. After the loop about 150 ms have passed since the first
    // save, but only 50 ms since the last, so the sync must not have run yet.
    manager()->syncState()->setSyncDelay(0.15);
    for (int i = 0; i < 3; ++i) {
        manager()->save();
        QTest::qWait(50);
    }
    EXPECT_EQ(driver->syncs, 0);
    EXPECT_TRUE(waitUntil([&] { return driver->syncs == 1; }));
    // Passing false saves without scheduling a sync, so the count has to stay at one.
    manager()->saveAndSync(false);
    QTest::qWait(300); // longer than the delay: a sync scheduled now would have run
    EXPECT_EQ(driver->syncs, 1);
}

TEST_F(StoreTest, InterruptedSavingSavesNothingUntilTheLastScopeEnds) {
    manager()->syncState()->setSyncDelay(0.05);
    // Saves what the start left pending, so that the feed inserted below is the only unsaved
    // change.
    manager()->saveAndSync(false);
    {
        DatabaseManager::InterruptSavingScope outer(manager());
        context()->insert<CDFeed>(QStringLiteral("Feed"));
        {
            DatabaseManager::InterruptSavingScope inner(manager());
            manager()->save();
        }
        // The inner scope has ended but the outer one still holds, so this save does nothing
        // either.
        manager()->save();
        EXPECT_TRUE(context()->hasChanges());
    }
    QTest::qWait(150);           // longer than the delay: a sync scheduled now would have run
    EXPECT_EQ(driver->syncs, 0); // no sync was scheduled either
    EXPECT_FALSE(manager()->isSavingInterrupted());
    EXPECT_TRUE(context()->hasChanges()); // the end alone saves nothing
    // A scope left early (here by an exception) resumes saving all the same.
    try {
        DatabaseManager::InterruptSavingScope scope(manager());
        // Leaving by an exception runs the scope's destructor, which is what resumes saving.
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(manager()->isSavingInterrupted());
    // With no scope open, the same call now stores the feed that was held back.
    manager()->save();
    EXPECT_FALSE(context()->hasChanges());
    manager()->endInterruptSaving(); // unbalanced: never below zero
    EXPECT_FALSE(manager()->isSavingInterrupted());
}

TEST_F(StoreTest, AFailedSaveKeepsTheChangesAndStillSchedulesTheSync) {
    manager()->syncState()->setSyncDelay(0.05);
    manager()->saveAndSync(false);
    // The trigger makes SQLite refuse each insert into the Feed table. The save fails while the
    // database stays open and can be repaired by dropping the trigger.
    ASSERT_TRUE(manager()->files()->persistentStoreCoordinator()->executeSql(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON \"Feed\" BEGIN SELECT RAISE(ABORT, 'full'); END")));
    context()->insert<CDFeed>(QStringLiteral("Feed"))->setTitle(QStringLiteral("kept"));
    manager()->save();
    EXPECT_TRUE(context()->hasChanges());
    EXPECT_TRUE(waitUntil([&] { return driver->syncs == 1; }));
    // Gives a second, unwanted sync the chance to run before the count is checked again.
    runPendingEvents();
    EXPECT_EQ(driver->syncs, 1);
    // save() returns nothing that the test could look at, so the failure is read from the
    // program's log.
    QFile log(BRApplication::sharedApplication()->applicationLogger().filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("error saving database context"));
    ASSERT_TRUE(
        manager()->files()->persistentStoreCoordinator()->executeSql(QStringLiteral("DROP TRIGGER refuse")));
    // The refused insert was kept in the context, so saving again is enough once the trigger is
    // gone.
    manager()->saveAndSync(false);
    EXPECT_FALSE(context()->hasChanges());
}

TEST_F(StoreTest, SynchronizationBlocksRunInOrderOnTheMainThreadAndMarkSyncing) {
    DatabaseManager* m = manager();
    QStringList order;
    QList<bool> onMain;
    const int activityBefore = BRApplication::sharedApplication()->networkActivityCount();
    // The gate holds the first operation on the queue, so the state during syncing can be examined
    // while the two blocks wait behind it.
    Gate syncRuns;
    m->syncState()->operationQueue()->addOperation([&] {
        syncRuns.pass();
        order << QStringLiteral("sync");
    });
    m->enqueueSynchronizationBlock([&] {
        order << QStringLiteral("first");
        onMain << (QThread::currentThread() == QCoreApplication::instance()->thread());
    });
    m->enqueueSynchronizationBlock([&] {
        order << QStringLiteral("second");
        onMain << (QThread::currentThread() == QCoreApplication::instance()->thread());
    });
    runPendingEvents();
    EXPECT_TRUE(m->isSyncing());
    // The whole run counts as one network activity, although three pieces of work are queued.
    EXPECT_EQ(BRApplication::sharedApplication()->networkActivityCount(), activityBefore + 1);
    // Has to come before the wait, which could not end while the first operation is held at the
    // gate.
    syncRuns.open();
    m->syncState()->operationQueue()->waitUntilAllOperationsAreFinished();
    // The queue being finished is not enough: the syncing mark is taken back over the event loop,
    // so that is waited for too.
    EXPECT_TRUE(waitUntil([&] { return order.size() == 3 && !m->isSyncing(); }));
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("sync"), QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(onMain, (QList<bool>{true, true}));
    EXPECT_FALSE(m->isSyncing());
    EXPECT_TRUE(m->lastSyncDate().isValid());
    EXPECT_EQ(BRApplication::sharedApplication()->networkActivityCount(), activityBefore);
}

// Work run on the synchronisation queue (feed merges, sync) is not the user's to undo; what the
// user changes in the same context still is.
TEST_F(StoreTest, SynchronizationBlocksAreNotRecordedForUndo) {
    DatabaseManager* m = manager();
    QUndoStack* undo = context()->undoManager();
    ASSERT_TRUE(undo);
    // Lets changes from the start reach the undo stack before it is cleared; arriving later they
    // would look like the block's.
    runPendingEvents();
    undo->clear();
    bool merged = false;
    m->enqueueSynchronizationBlock([&] {
        context()->insert<CDFeed>(QStringLiteral("Feed"))->setTitle(QStringLiteral("merged"));
        merged = true;
    });
    m->syncState()->operationQueue()->waitUntilAllOperationsAreFinished();
    ASSERT_TRUE(waitUntil([&] { return merged; }));
    runPendingEvents();
    EXPECT_FALSE(undo->canUndo());
    // Recording must be back on once the block is done, which the insert below confirms by
    // becoming undoable.
    EXPECT_TRUE(context()->isUndoRegistrationEnabled());
    context()->insert<CDFeed>(QStringLiteral("Feed"))->setTitle(QStringLiteral("typed"));
    runPendingEvents();
    EXPECT_TRUE(undo->canUndo());
}

TEST_F(StoreTest, AStoreThatCannotBeOpenedEndsTheProgramAndIsLeftAlone) {
    const QString documents = DatabaseManager::pathToDocuments();
    QDir().mkpath(documents);
    const QString path = documents + QStringLiteral("/DataStore.sqlite");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An SQLite database begins with a fixed header text, so a page filled with one repeated byte
    // is not accepted as one.
    const QByteArray damaged(4096, '\x7f');
    file.write(damaged);
    file.close();
    DatabaseManager* m = manager();
    // The request to end the program is recorded and the test goes on. The manager is still a
    // valid object, but it has no context.
    EXPECT_EQ(exitStatuses, QList<int>{EXIT_FAILURE});
    EXPECT_FALSE(m->objectContext());
    EXPECT_EQ(exitStatuses.size(), 1); // asked once, not at every use
    // The file has to be byte for byte the same: it was neither repaired nor replaced by a new
    // store.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
    m->save(); // nothing to save into, and no crash
}

// With no room on the disk at start the store cannot be made: the program ends as before, and
// first tells the user in an alert which folder it could not use and why.
TEST_F(StoreTest, AStoreTheDiskHasNoRoomForIsExplainedBeforeTheProgramEnds) {
    QStringList alerts;
    // The presenter writes into a local list by reference, so it is taken off again before the
    // test ends.
    BRApplication::sharedApplication()->setBackgroundErrorPresenter(
        [&](const QString& title, const QString& message) { alerts << title << message; });
    const QString documents = DatabaseManager::pathToDocuments();
    // The folder is made while there is still room, so it is the store and not the folder that
    // fails.
    QDir().mkpath(documents);
    {
        // The full disk lasts only for this block, so just the start of the manager runs under it.
        FullDisk disk;
        manager();
    }
    BRApplication::sharedApplication()->setBackgroundErrorPresenter({});
    EXPECT_EQ(exitStatuses, QList<int>{EXIT_FAILURE});
    // Two entries are one alert, its title and its message.
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts.at(0), QStringLiteral("Brimlet cannot open its library"));
    EXPECT_TRUE(alerts.at(1).contains(QStringLiteral("“%1”").arg(documents))) << qPrintable(alerts.at(1));
    // The store's own reason (the stand-in for a full disk makes it an I/O error).
    EXPECT_TRUE(alerts.at(1).contains(
        QRegularExpression(QStringLiteral("could not be opened: [^\\n]*(disk I/O error|disk is full)"))))
        << qPrintable(alerts.at(1));
}

TEST_F(StoreTest, AFolderThatCannotBeMadeIsLoggedAndLeftEmpty) {
    const QString documents = DatabaseManager::pathToDocuments();
    QDir().mkpath(documents);
    QFile blocker(documents + QStringLiteral("/Images"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder belongs
    blocker.close();
    // A name taken by a file gives an empty path, and so does an empty parent folder.
    EXPECT_TRUE(StoreFiles::pathToSubfolder(QStringLiteral("Images"), documents).isEmpty());
    EXPECT_TRUE(StoreFiles::pathToSubfolder(QStringLiteral("X"), QString()).isEmpty());
    // Only the blocked folder is missing. The one for episodes is made all the same, so one
    // failure does not stop the other.
    EXPECT_TRUE(manager()->imageCacheURL().isEmpty());
    EXPECT_FALSE(manager()->fileCacheURL().isEmpty());
}
