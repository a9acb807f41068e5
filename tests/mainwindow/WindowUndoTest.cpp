#include "BRWindowController.h"
#include "EpisodeStoreFixture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

class WindowUndoTest : public EpisodeStoreTest {};

// The window's Undo acts on the main context, and the undone change is saved at once, once.
TEST_F(WindowUndoTest, UndoActsOnTheStoreAndSavesOnce) {
    CDFeed* feed = addFeed(QStringLiteral("A"));
    saveStore();
    QCoreApplication::processEvents();
    BRWindowController window(ports());
    QUndoStack* undo = window.windowWillReturnUndoManager();
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo, context()->undoManager());

    feed->setTitle(QStringLiteral("B"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(undo->canUndo());
    QSignalSpy saves(context(), &ManagedObjectContext::didSave);
    undo->undo();
    EXPECT_EQ(saves.size(), 1);
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_EQ(feed->title(), QStringLiteral("A"));
    undo->redo(); // a redo does not save by itself
    EXPECT_EQ(saves.size(), 1);
    EXPECT_TRUE(context()->hasChanges());
}

} // namespace
