#include "ObjectStoreTestModel.h"

#include "NotificationCenter.h"
#include "ObjectStoreUndo.h"
#include "ValueComparison.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

ManagedObject* asObject(const QVariant& v) {
    return v.value<ManagedObject*>();
}

// Ends the event-loop turn: changes are announced and the turn's undo step closes.
void endTurn() {
    QCoreApplication::processEvents();
}

struct UndoFixture : ObjectStoreFixture {
    QUndoStack* undo() { return context->undoManager(); }
    qint64 count(const QString& entity, const Predicate& predicate = {}) {
        return context->countForFetchRequest(FetchRequest(entity, predicate));
    }
    QStringList fetchedTitles(const QString& entity) {
        return titles(fetch(entity, {}, {SortDescriptor(QStringLiteral("title"))}));
    }
    // Undoes (or redoes) one step and answers the change it announced.
    ObjectsChange step(bool forward) {
        QSignalSpy spy(context.get(), &ManagedObjectContext::objectsDidChange);
        if (forward)
            undo()->redo();
        else
            undo()->undo();
        endTurn();
        return spy.isEmpty() ? ObjectsChange() : spy.last().at(0).value<ObjectsChange>();
    }
};

} // namespace

TEST(ObjectStoreUndo, AttributeChangeUndoesAndRedoesAndIsFetchedAndAnnounced) {
    UndoFixture f;
    ManagedObject* feed =
        f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("Old")}});
    ASSERT_TRUE(f.context->save());
    endTurn();
    f.undo()->clear();

    feed->setValue(QStringLiteral("title"), QStringLiteral("Middle"));
    feed->setValue(QStringLiteral("title"), QStringLiteral("New"));
    feed->setValue(QStringLiteral("rank"), 7);
    endTurn();
    ASSERT_EQ(f.undo()->count(), 1);

    const ObjectsChange undone = f.step(false);
    EXPECT_TRUE(undone.updated.contains(feed));
    EXPECT_EQ(undone.changedKeysFor(feed), (QSet<QString>{QStringLiteral("title"), QStringLiteral("rank")}));
    EXPECT_EQ(f.fetchedTitles(QStringLiteral("Feed")), QStringList{QStringLiteral("Old")});
    EXPECT_EQ(f.count(QStringLiteral("Feed"), Predicate::fromFormat(QStringLiteral("rank == 0"))), 1);

    const ObjectsChange redone = f.step(true);
    EXPECT_TRUE(redone.updated.contains(feed));
    EXPECT_EQ(f.fetchedTitles(QStringLiteral("Feed")), QStringList{QStringLiteral("New")});
    EXPECT_EQ(feed->value(QStringLiteral("rank")).toInt(), 7);
    // The step is no new step: undo and redo leave the history as it was.
    EXPECT_EQ(f.undo()->count(), 1);
    EXPECT_TRUE(f.context->save());
}

// Everything of one turn is one step, whatever saves happen in it; the next turn is the next step.
TEST(ObjectStoreUndo, OneTurnIsOneStep) {
    UndoFixture f;
    ManagedObject* feed = f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("A")}});
    f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("B")}});
    ASSERT_TRUE(f.context->save());
    feed->setValue(QStringLiteral("title"), QStringLiteral("A2"));
    endTurn();
    feed->setValue(QStringLiteral("title"), QStringLiteral("A3"));
    endTurn();
    ASSERT_EQ(f.undo()->count(), 2);

    f.step(false);
    EXPECT_EQ(f.fetchedTitles(QStringLiteral("Feed")),
              (QStringList{QStringLiteral("A2"), QStringLiteral("B")}));
    f.step(false);
    EXPECT_TRUE(f.fetch(QStringLiteral("Feed")).isEmpty());
    EXPECT_FALSE(f.undo()->canUndo());
    // The first turn inserted both and renamed one: its redo brings them back as that turn left them.
    f.step(true);
    EXPECT_EQ(f.fetchedTitles(QStringLiteral("Feed")),
              (QStringList{QStringLiteral("A2"), QStringLiteral("B")}));
}

// Undoing an insert deletes the objects (also after they were saved), redoing brings them back
// with their values and relationships; both are announced and survive a save.
TEST(ObjectStoreUndo, InsertUndoesAndRedoesThroughSaves) {
    UndoFixture f;
    ManagedObject* feed =
        f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("Tech")}});
    ManagedObject* episode =
        f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), QStringLiteral("One")},
                                             {QStringLiteral("fulltext"), QStringLiteral("notes")}});
    episode->setValue(QStringLiteral("feed"), QVariant::fromValue(feed));
    ASSERT_TRUE(f.context->save());
    endTurn();

    const ObjectsChange undone = f.step(false);
    EXPECT_TRUE(undone.deleted.contains(feed));
    EXPECT_TRUE(undone.deleted.contains(episode));
    EXPECT_EQ(f.count(QStringLiteral("Episode")), 0);
    ASSERT_TRUE(f.context->save());
    EXPECT_EQ(f.count(QStringLiteral("Feed")), 0);

    const ObjectsChange redone = f.step(true);
    EXPECT_TRUE(redone.inserted.contains(feed));
    EXPECT_TRUE(redone.inserted.contains(episode));
    ASSERT_TRUE(f.context->save());
    f.open();
    const QList<ManagedObject*> episodes = f.fetch(QStringLiteral("Episode"));
    ASSERT_EQ(episodes.size(), 1);
    EXPECT_EQ(episodes[0]->value(QStringLiteral("fulltext")).toString(), QStringLiteral("notes"));
    ManagedObject* again = asObject(episodes[0]->value(QStringLiteral("feed")));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value(QStringLiteral("title")).toString(), QStringLiteral("Tech"));
}

// A delete that cascades comes back whole: the deleted objects, their values (also deferred
// ones never read), and the objects that still point at them.
TEST(ObjectStoreUndo, DeleteWithCascadeUndoesWhole) {
    UndoFixture f;
    {
        ManagedObject* feed =
            f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("Tech")}});
        for (const char* title : {"e1", "e2"}) {
            ManagedObject* e =
                f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), QString::fromLatin1(title)},
                                                     {QStringLiteral("fulltext"), QStringLiteral("n")}});
            e->setValue(QStringLiteral("feed"), QVariant::fromValue(feed));
            ManagedObject* m = f.insert(QStringLiteral("Medium"),
                                        {{QStringLiteral("mimeType"), QStringLiteral("audio/mpeg")}});
            m->setValue(QStringLiteral("episode"), QVariant::fromValue(e));
        }
        ManagedObject* list =
            f.insert(QStringLiteral("Playlist"), {{QStringLiteral("name"), QStringLiteral("L")}});
        ManagedObject* item = f.insert(QStringLiteral("Item"));
        item->setValue(QStringLiteral("list"), QVariant::fromValue(list));
        item->setValue(QStringLiteral("episode"),
                       QVariant::fromValue(f.fetch(QStringLiteral("Episode")).value(0)));
        ASSERT_TRUE(f.context->save());
    }
    f.open(); // fresh objects: the show notes are not loaded
    ManagedObject* feed = f.fetch(QStringLiteral("Feed")).value(0);
    ASSERT_TRUE(f.context->deleteObject(feed));
    endTurn();
    ASSERT_TRUE(f.context->save());
    EXPECT_EQ(f.count(QStringLiteral("Medium")), 0);
    EXPECT_EQ(f.count(QStringLiteral("Item")), 0);

    const ObjectsChange undone = f.step(false);
    EXPECT_EQ(undone.inserted.size(), 6); // feed, two episodes, two media, the item
    ASSERT_TRUE(f.context->save());
    f.open();
    EXPECT_EQ(f.fetchedTitles(QStringLiteral("Episode")),
              (QStringList{QStringLiteral("e1"), QStringLiteral("e2")}));
    EXPECT_EQ(f.count(QStringLiteral("Medium")), 2);
    EXPECT_EQ(f.count(QStringLiteral("Episode"), Predicate::fromFormat(QStringLiteral("fulltext == 'n'"))),
              2);
    ManagedObject* again = f.fetch(QStringLiteral("Feed")).value(0);
    ASSERT_TRUE(again);
    EXPECT_EQ(ValueComparison::toList(again->value(QStringLiteral("episodes"))).size(), 2);
    ManagedObject* list = f.fetch(QStringLiteral("Playlist")).value(0);
    EXPECT_EQ(ValueComparison::toList(list->value(QStringLiteral("items"))).size(), 1);
}

// Undoing an unsaved delete of a stored object puts it back where it was.
TEST(ObjectStoreUndo, UnsavedDeleteUndoes) {
    UndoFixture f;
    ManagedObject* feed =
        f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("Tech")}});
    ManagedObject* episode =
        f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), QStringLiteral("One")}});
    episode->setValue(QStringLiteral("feed"), QVariant::fromValue(feed));
    ASSERT_TRUE(f.context->save());
    endTurn();
    ASSERT_TRUE(f.context->deleteObject(episode));
    endTurn();
    EXPECT_TRUE(ValueComparison::toList(feed->value(QStringLiteral("episodes"))).isEmpty());
    f.step(false);
    EXPECT_FALSE(episode->isDeleted());
    EXPECT_EQ(asObject(ValueComparison::toList(feed->value(QStringLiteral("episodes"))).value(0)), episode);
    EXPECT_EQ(f.count(QStringLiteral("Episode")), 1);
    ASSERT_TRUE(f.context->save());
    f.step(true);
    EXPECT_EQ(f.count(QStringLiteral("Episode")), 0);
}

TEST(ObjectStoreUndo, RelationshipChangeUndoesOnBothSides) {
    UndoFixture f;
    ManagedObject* a = f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("A")}});
    ManagedObject* b = f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("B")}});
    ManagedObject* e = f.insert(QStringLiteral("Episode"), {{QStringLiteral("title"), QStringLiteral("E")}});
    e->setValue(QStringLiteral("feed"), QVariant::fromValue(a));
    ASSERT_TRUE(f.context->save());
    endTurn();
    // Through the to-many side.
    b->setValue(QStringLiteral("episodes"), QVariantList{QVariant::fromValue(e)});
    endTurn();
    const Predicate inB = Predicate::fromFormat(QStringLiteral("feed.title == 'B'"));
    EXPECT_EQ(f.count(QStringLiteral("Episode"), inB), 1);

    const ObjectsChange undone = f.step(false);
    EXPECT_EQ(undone.changedKeysFor(e), QSet<QString>{QStringLiteral("feed")});
    EXPECT_TRUE(undone.updated.contains(a));
    EXPECT_TRUE(undone.updated.contains(b));
    EXPECT_EQ(asObject(e->value(QStringLiteral("feed"))), a);
    EXPECT_EQ(ValueComparison::toList(a->value(QStringLiteral("episodes"))).size(), 1);
    EXPECT_TRUE(ValueComparison::toList(b->value(QStringLiteral("episodes"))).isEmpty());
    EXPECT_EQ(f.count(QStringLiteral("Episode"), inB), 0);

    f.step(true);
    EXPECT_EQ(asObject(e->value(QStringLiteral("feed"))), b);
    EXPECT_TRUE(ValueComparison::toList(a->value(QStringLiteral("episodes"))).isEmpty());
    ASSERT_TRUE(f.context->save());
    EXPECT_EQ(f.count(QStringLiteral("Episode"), inB), 1);
}

// What a child context commits, and what is changed while registration is off, is no step.
TEST(ObjectStoreUndo, MergedAndUnregisteredChangesAreNotUndoable) {
    UndoFixture f;
    ManagedObject* feed = f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("A")}});
    ASSERT_TRUE(f.context->save());
    endTurn();
    f.undo()->clear();

    ManagedObjectContext child(f.context.get());
    EXPECT_EQ(child.undoManager(), nullptr);
    child.setChangeOrigin(ChangeOrigin::Sync);
    child.objectWithID(feed->objectID())->setValue(QStringLiteral("title"), QStringLiteral("Synced"));
    child.insertNewObject(QStringLiteral("Feed"))->setValue(QStringLiteral("title"), QStringLiteral("New"));
    ASSERT_TRUE(child.save());
    endTurn();

    f.context->disableUndoRegistration();
    EXPECT_FALSE(f.context->isUndoRegistrationEnabled());
    feed->setValue(QStringLiteral("rank"), 3);
    f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("Bulk")}});
    f.context->enableUndoRegistration();
    endTurn();
    EXPECT_EQ(f.undo()->count(), 0);
    EXPECT_EQ(f.count(QStringLiteral("Feed")), 3);
    EXPECT_EQ(feed->value(QStringLiteral("title")).toString(), QStringLiteral("Synced"));
}

// An undo posts the did-undo notice with the undo manager as object; a redo, a push and a
// clear do not.
TEST(ObjectStoreUndo, UndoPostsTheDidUndoNotice) {
    UndoFixture f;
    int notices = 0;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(
        &owner, UndoManagerDidUndoChangeNotification, [&](const Notification&) { ++notices; }, f.undo());
    f.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("A")}});
    endTurn();
    EXPECT_EQ(notices, 0);
    f.step(false);
    EXPECT_EQ(notices, 1);
    f.step(true);
    f.undo()->clear();
    EXPECT_EQ(notices, 1);
}
