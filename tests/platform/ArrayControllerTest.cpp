/*
 * Puts five Feed objects into an object store, fetches the subscribed ones through an
 * ArrayController and checks the arranged list as order, filter, selection, content and object
 * values change. Objects pass from the context through the fetch predicate into the content, then
 * through the filter predicate and the sort descriptors into arrangedObjects(). The selection is
 * tied to the objects and not to row numbers, so it is checked after rearrangements as well. Each
 * test starts from the fixture's four rows in rank order. Tests in which the list has to follow
 * the context switch on automaticallyPreparesContent first, then save or process pending changes
 * before they look.
 */
#include "ObjectStoreTestModel.h"

#include "ArrayController.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Keeps the order of the objects, so one comparison checks both which rows are there and how they
// are arranged, and a failure prints titles instead of pointers.
QStringList titles(const QList<ManagedObject*>& objects) {
    QStringList list;
    for (const ManagedObject* o : objects)
        list << o->value(QStringLiteral("title")).toString();
    return list;
}

// The controller is declared after the store and so is destroyed before it; it works on a context
// that the store owns.
struct ArrayControllerFixture : ::testing::Test {
    ObjectStoreFixture store;
    ArrayController controller;

    void SetUp() override {
        int rank = 0;
        // The titles mix letter case and leading articles so that rank order and natural title
        // order differ. Ranks run from 0 to 4, and "hidden", with rank 4, is the one feed that is
        // not subscribed.
        for (const char* title : {"The Zebra Show", "apple talk", "An Owl", "Banana", "hidden"}) {
            store.insert(QStringLiteral("Feed"),
                         {{QStringLiteral("title"), QString::fromUtf8(title)},
                          {QStringLiteral("subscribed"), QString::fromUtf8(title) != QLatin1String("hidden")},
                          {QStringLiteral("rank"), rank++}});
        }
        ASSERT_TRUE(store.context->save());
        // fetch() depends on the context, entity, predicate and order, so all four are set before
        // it is called.
        controller.setManagedObjectContext(store.context.get());
        controller.setEntityName(QStringLiteral("Feed"));
        controller.setFetchPredicate(Predicate::fromFormat(QStringLiteral("subscribed == %@"), {true}));
        controller.setSortDescriptors({SortDescriptor(QStringLiteral("rank"))});
        ASSERT_TRUE(controller.fetch());
    }
};

} // namespace

TEST_F(ArrayControllerFixture, ArrangesTheFetchedContentByFilterAndOrder) {
    EXPECT_EQ(titles(controller.arrangedObjects()),
              (QStringList{"The Zebra Show", "apple talk", "An Owl", "Banana"}));
    EXPECT_EQ(controller.rowCount(), 4);
    // The model role hands out the very object that the arranged list holds at that row.
    EXPECT_EQ(controller.index(1).data(ArrayController::ObjectRole).value<ManagedObject*>(),
              controller.arrangedObjectAt(1));

    // The natural comparison ignores case and one leading article.
    SortDescriptor::registerComparator(
        QStringLiteral("naturalCaseInsensitiveCompare:"), [](const QVariant& a, const QVariant& b) {
            // Returns at the first match, so at most one article goes. The space at the end of
            // each article matters: "An Owl" becomes "Owl", while "apple talk" does not begin with
            // "a " and stays whole.
            auto strip = [](QString s) {
                for (const QString& article :
                     {QStringLiteral("the "), QStringLiteral("an "), QStringLiteral("a ")})
                    if (s.startsWith(article, Qt::CaseInsensitive))
                        return s.mid(article.size());
                return s;
            };
            return strip(a.toString()).compare(strip(b.toString()), Qt::CaseInsensitive);
        });
    // The descriptor refers to the comparator by name, which is why the comparator is registered
    // first. The keys compared are "apple talk", "Banana", "Owl" and "Zebra Show".
    controller.setSortDescriptors({SortDescriptor::withComparator(
        QStringLiteral("title"), true, QStringLiteral("naturalCaseInsensitiveCompare:"))});
    EXPECT_EQ(titles(controller.arrangedObjects()),
              (QStringList{"apple talk", "Banana", "An Owl", "The Zebra Show"}));

    // The filter works on top of the title order set above: "Banana" and "An Owl" have no e, and
    // the other two keep their relative places.
    controller.setFilterPredicate(Predicate::fromFormat(QStringLiteral("title CONTAINS[c] %@"), {"e"}));
    EXPECT_EQ(titles(controller.arrangedObjects()), (QStringList{"apple talk", "The Zebra Show"}));
}

TEST_F(ArrayControllerFixture, SelectionFollowsTheObjectsThroughEveryRearrangement) {
    ManagedObject* owl = controller.arrangedObjectAt(2);
    ManagedObject* zebra = controller.arrangedObjectAt(0);
    ASSERT_TRUE(controller.setSelectedObjects({owl, zebra}));
    // Indexes come back in ascending order although the owl, in row 2, was passed before the
    // zebra, in row 0.
    EXPECT_EQ(controller.selectionIndexes(), (QList<int>{0, 2}));
    QSignalSpy selectionChanges(&controller, &ArrayController::selectionChanged);

    // Descending rank gives Banana, An Owl, apple talk, The Zebra Show, so the same two objects
    // now stand in rows 1 and 3.
    controller.setSortDescriptors({SortDescriptor(QStringLiteral("rank"), false)});
    EXPECT_EQ(controller.selectedObjects(), (QList<ManagedObject*>{owl, zebra}));
    EXPECT_EQ(controller.selectionIndexes(), (QList<int>{1, 3}));

    // Filtered out, an object leaves the selection; with avoidsEmptySelection an empty
    // selection becomes the first arranged object.
    controller.setFilterPredicate(Predicate::fromFormat(QStringLiteral("title BEGINSWITH %@"), {"B"}));
    EXPECT_TRUE(controller.selectedObjects().isEmpty());
    controller.setAvoidsEmptySelection(true);
    // Without [c] the comparison respects case, so "A" keeps "An Owl" and drops "apple talk".
    controller.setFilterPredicate(Predicate::fromFormat(QStringLiteral("title BEGINSWITH %@"), {"A"}));
    EXPECT_EQ(titles(controller.selectedObjects()), QStringList{"An Owl"});
    // A lower bound, because the number of signals sent for each rearrangement is left open.
    EXPECT_GE(selectionChanges.count(), 2);
    // Rows out of range are ignored.
    controller.setSelectionIndexes({0, 7});
    // One row is arranged at this point, so index 7 is dropped while index 0 is kept.
    EXPECT_EQ(controller.selectionIndexes(), QList<int>{0});
}

// A selected row that leaves the list (an unsubscribed feed, a filter) hands the selection to the
// row after it, or to the one before it at the end of the list, not back to the first row.
TEST_F(ArrayControllerFixture, ASelectionThatLeavesGoesToItsNeighbour) {
    // Needed for the hand-over: without it a selection whose objects all leave becomes empty, as
    // the previous test shows.
    controller.setAvoidsEmptySelection(true);
    QList<ManagedObject*> content = controller.arrangedObjects();
    ASSERT_EQ(titles(content), (QStringList{"The Zebra Show", "apple talk", "An Owl", "Banana"}));
    // "apple talk" is in row 1 and the row after it is "An Owl". A fall back to the first row
    // would give "The Zebra Show" instead.
    controller.setSelectedObjects({content[1]});
    controller.setContent({content[0], content[2], content[3]});
    EXPECT_EQ(titles(controller.selectedObjects()), QStringList{"An Owl"});
    // Banana is now the last of three rows, so there is no row after it and the one before takes
    // over.
    controller.setSelectedObjects({content[3]});
    controller.setContent({content[0], content[2]});
    EXPECT_EQ(titles(controller.selectedObjects()), QStringList{"An Owl"});
    controller.setFilterPredicate(Predicate::fromFormat(QStringLiteral("title BEGINSWITH %@"), {"The"}));
    EXPECT_EQ(titles(controller.selectedObjects()), QStringList{"The Zebra Show"});
}

TEST_F(ArrayControllerFixture, PreparedContentFollowsTheContext) {
    controller.setAutomaticallyPreparesContent(true);
    // Created after the switch above, so a signal sent by the switch itself would not be counted.
    QSignalSpy contentChanges(&controller, &ArrayController::contentChanged);
    ManagedObject* added =
        store.insert(QStringLiteral("Feed"), {{QStringLiteral("title"), QStringLiteral("New")},
                                              {QStringLiteral("subscribed"), true},
                                              {QStringLiteral("rank"), -1}});
    ASSERT_TRUE(store.context->save());
    // The insert and its save together send one signal, not one each.
    EXPECT_EQ(contentChanges.count(), 1);
    // Rank -1 sorts before the lowest rank of the fixture, 0.
    EXPECT_EQ(controller.arrangedObjectAt(0), added);

    // Unsubscribed, it leaves the content; deleted objects never show.
    added->setValue(QStringLiteral("subscribed"), false);
    // The change is not saved; processing the pending changes is enough for the list to drop the
    // object.
    store.context->processPendingChanges();
    EXPECT_EQ(controller.indexOfArrangedObject(added), -1);
    ManagedObject* first = controller.arrangedObjectAt(0);
    // Content set by hand is not put through the fetch predicate, so the unsubscribed object can
    // be shown again.
    controller.setContent({first, added});
    store.context->deleteObject(first);
    // The deletion is neither saved nor processed here; rearranging alone has to leave the deleted
    // object out.
    controller.rearrangeObjects();
    EXPECT_EQ(controller.arrangedObjects(), QList<ManagedObject*>{added});
}

TEST_F(ArrayControllerFixture, ChangesToValuesTheListDoesNotReadFetchNothingAgain) {
    controller.setAutomaticallyPreparesContent(true);
    int selects = 0;
    // The handler holds a reference to the local counter, while the store outlives the test body.
    // It is therefore replaced by an empty one at the end of the test.
    store.store->setTraceHandler([&](const QString& sql) {
        if (sql.trimmed().startsWith(QStringLiteral("SELECT"), Qt::CaseInsensitive))
            ++selects;
    });
    ManagedObject* owl = controller.arrangedObjectAt(2);
    owl->setValue(QStringLiteral("sourceURL_"), QStringLiteral("http://127.0.0.1/owl.xml"));
    owl->setValue(QStringLiteral("title"), QStringLiteral("An Owl, renamed"));
    store.context->processPendingChanges();
    // The fetch reads "subscribed" and the order reads "rank", so neither of the two changed
    // values can alter the rows. The new title shows without a query because the list holds the
    // object itself.
    EXPECT_EQ(selects, 0);
    EXPECT_EQ(titles(controller.arrangedObjects()),
              (QStringList{"The Zebra Show", "apple talk", "An Owl, renamed", "Banana"}));

    // The order's key and the fetch's key still count.
    owl->setValue(QStringLiteral("rank"), -1);
    store.context->processPendingChanges();
    EXPECT_EQ(titles(controller.arrangedObjects()),
              (QStringList{"An Owl, renamed", "The Zebra Show", "apple talk", "Banana"}));
    owl->setValue(QStringLiteral("subscribed"), false);
    store.context->processPendingChanges();
    EXPECT_EQ(titles(controller.arrangedObjects()), (QStringList{"The Zebra Show", "apple talk", "Banana"}));
    store.store->setTraceHandler({});
}
