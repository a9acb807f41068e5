/*
 * Checks that the player's bookmark list follows the session. The tests store episodes and
 * bookmarks through the fixture, play an episode, then read the list or act on it by row. Results
 * are observed in the titles listed, in the saves counted on the context, and in the start
 * position the playback backend was opened with.
 */
#include "BRPlayerBookmarksTableView.h"
#include "BRPlayerBookmarksViewController.h"
#include "StorePlaybackFixture.h"

#include <QLineEdit>
#include <QSignalSpy>

namespace {

using BRPlayerBookmarksTest = StorePlaybackFixture;

// Reads the bookmarks as the controller has them arranged, so comparisons cover order as well as
// content.
QStringList titles(const BRPlayerBookmarksViewController& list) {
    QStringList result;
    for (CDBookmark* bookmark : list.arrangedBookmarks())
        result << bookmark->title();
    return result;
}

TEST_F(BRPlayerBookmarksTest, ListsTheSessionEpisodesBookmarksInPositionOrder) {
    CDEpisode* a = addEpisode("a");
    CDEpisode* b = addEpisode("b");
    addBookmark(a, 300, "a later");
    addBookmark(a, 20, "a early");
    addBookmark(b, 10, "b only");
    BRPlayerBookmarksViewController list(session);
    EXPECT_TRUE(titles(list).isEmpty()); // no episode, no bookmarks

    session->playEpisode(a);
    EXPECT_EQ(titles(list), (QStringList{"a early", "a later"}));
    addBookmark(a, 100, "a middle");
    QCoreApplication::processEvents(); // the store announces its changes once per turn
    EXPECT_EQ(titles(list), (QStringList{"a early", "a middle", "a later"}));

    session->playEpisode(b);
    EXPECT_EQ(titles(list), (QStringList{"b only"}));
    session->stop();
    EXPECT_TRUE(titles(list).isEmpty());
}

TEST_F(BRPlayerBookmarksTest, DeletingSeveralBookmarksSavesOnce) {
    CDEpisode* a = addEpisode("a");
    addBookmark(a, 10, "one");
    addBookmark(a, 20, "two");
    addBookmark(a, 30, "three");
    session->playEpisode(a);
    BRPlayerBookmarksViewController list(session);
    // Created after the bookmarks are added, so that only saves made by the deletion count.
    QSignalSpy saves(context(), &ManagedObjectContext::didSave);
    // Rows 0 and 2 are "one" and "three"; both must go in a single save, leaving "two".
    list.shouldDeleteItemAtRowIndexes({0, 2});
    EXPECT_EQ(saves.count(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(list), (QStringList{"two"}));
    EXPECT_EQ(context()->countForFetchRequest(FetchRequest(QStringLiteral("Bookmark"))), 1);
}

TEST_F(BRPlayerBookmarksTest, DoubleClickPlaysFromTheBookmarkEvenAtTheStart) {
    CDEpisode* a = addEpisode("a", 500, 1800); // resumes at 500 s
    addBookmark(a, 0, "start");
    addBookmark(a, 42.5, "later");
    session->playEpisode(a);
    EXPECT_EQ(backend->openedStart(), 500.0);
    BRPlayerBookmarksViewController list(session);
    // Position 0 is a real target: if it were taken for "no position", the episode would open at
    // its resume point of 500 s again.
    list.doubleClickedRowAtIndex(0);
    EXPECT_EQ(backend->openedStart(), 0.0);
    list.doubleClickedRowAtIndex(1);
    EXPECT_EQ(backend->openedStart(), 42.5);
    const int opens = backend->openCount();
    list.doubleClickedRowAtIndex(5); // empty space
    EXPECT_EQ(backend->openCount(), opens);
}

TEST_F(BRPlayerBookmarksTest, EditingATitleSavesAndUnlistedBookmarksAreNotEdited) {
    CDEpisode* a = addEpisode("a");
    CDEpisode* b = addEpisode("b");
    CDBookmark* mine = addBookmark(a, 10, "mine");
    CDBookmark* other = addBookmark(b, 10, "other");
    session->playEpisode(a);
    BRPlayerBookmarksViewController list(session);
    list.view()->show();
    auto editing = [&] {
        auto* editor = list.tableView()->findChild<QLineEdit*>();
        return editor && editor->isVisible();
    };
    // The session plays a, so a bookmark of b has no row here and the call must open no editor.
    list.startEditingBookmark(other);
    EXPECT_FALSE(editing());
    list.startEditingBookmark(mine);
    EXPECT_TRUE(editing());

    QSignalSpy saves(context(), &ManagedObjectContext::didSave);
    // Writes through the table's model, as a committed editor does, and expects the save before
    // control returns to the event loop.
    list.tableView()->model()->setData(list.tableView()->model()->index(0, 0), QStringLiteral("renamed"));
    EXPECT_EQ(mine->title(), QStringLiteral("renamed"));
    EXPECT_EQ(saves.count(), 1);
}

} // namespace
