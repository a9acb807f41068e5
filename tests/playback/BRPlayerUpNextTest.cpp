/*
 * Checks how the player's Up Next list edits the session's playlist by drop, by delete key and by
 * double click. A drag is first resolved to episodes, the one playing is left out, and the rest
 * are inserted into or moved within the playlist. The first tests hand episodes over directly,
 * while the store tests go through the model's MIME data, where episodes travel as object URIs
 * that must resolve in the same store. The session's playlist is the truth that the tests compare
 * against.
 */
#include "BREpisodeDragItem.h"
#include "BRPlayerObjectListModel.h"
#include "BRPlayerUpNextTableView.h"
#include "BRPlayerUpNextViewController.h"
#include "PlaybackFixture.h"
#include "PropertyList.h"
#include "StorePlaybackFixture.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QTest>

namespace {

using BRPlayerUpNextDropTest = PlaybackFixture;

TEST_F(BRPlayerUpNextDropTest, DroppedEpisodesAreInsertedOrMovedInDragOrder) {
    // The row is an insertion point counted before anything moves: dropping a at 3 in abcd puts it
    // ahead of d, giving bcad. Dragged episodes land together in drag order, whether new or
    // listed, so n and c at 1 give ancbd. Valid and accepted differ for a row dropped onto its own
    // place: the drag is allowed, but nothing changes.
    struct Case {
        const char* name;
        QStringList dragged;
        int row;
        QString expected; // Up Next afterwards, one letter per episode
        bool accepted;
        bool valid;
    } cases[] = {
        {"first row below the third", {"a"}, 3, "bcad", true, true},
        {"last row to the top", {"d"}, 0, "dabc", true, true},
        {"two rows to the end", {"a", "b"}, 4, "cdab", true, true},
        {"a new episode", {"n"}, 1, "anbcd", true, true},
        {"a new one and a listed one", {"n", "c"}, 1, "ancbd", true, true},
        {"the playing one", {"p"}, 2, "abcd", false, false},
        {"the playing one and a new one", {"p", "n"}, 0, "nabcd", true, true},
        {"a row onto its own place", {"a"}, 1, "abcd", false, true},
        {"nothing that resolves", {}, 1, "abcd", false, false},
    };
    for (const Case& c : cases) {
        // Empties the session so that each case starts from p playing and abcd in Up Next.
        session->stop();
        session->eraseAllEpisodesFromUpNext();
        QHash<QString, CDEpisode*> episodes;
        for (const QString& name : QStringList{"a", "b", "c", "d", "n", "p"})
            episodes.insert(name, library->add(name));
        session->playEpisode(episodes.value("p"));
        session->appendToUpNext({episodes["a"], episodes["b"], episodes["c"], episodes["d"]});
        BRPlayerUpNextViewController upNext(session);
        QList<CDEpisode*> dragged;
        for (const QString& name : c.dragged)
            dragged << episodes.value(name);
        EXPECT_EQ(upNext.validateDrop(dragged), c.valid) << c.name;
        EXPECT_EQ(upNext.acceptDrop(dragged, c.row), c.accepted) << c.name;
        QString result;
        // The fixture's episodes carry their letter as hash, so joining the hashes spells the
        // order.
        for (CDEpisode* episode : session->playlist())
            result += of(episode).hash;
        EXPECT_EQ(result, c.expected) << c.name;
        // The list must have followed the playlist by now, without a turn of the event loop.
        EXPECT_EQ(upNext.model()->rowCount(), int(c.expected.size())) << c.name;
    }
}

TEST_F(BRPlayerUpNextDropTest, DeleteKeysRemoveTheSelectedRowsWithoutModifiersOnly) {
    CDEpisode* a = library->add("a");
    CDEpisode* b = library->add("b");
    CDEpisode* c = library->add("c");
    session->appendToUpNext({a, b, c});
    BRPlayerUpNextViewController upNext(session);
    BRPlayerUpNextTableView* table = upNext.upNextTableView();
    int tableBeeps = 0;
    QObject::connect(table, &BRPlayerUpNextTableView::beep, [&] { ++tableBeeps; });
    table->show();

    QTest::keyClick(table, Qt::Key_Delete); // no selection: nothing
    EXPECT_EQ(session->playlist().size(), 3);
    table->deleteSelection(); // the Edit menu's delete without a selection beeps
    // A count of one covers both attempts: the key press above stayed silent and only the menu
    // command beeped.
    EXPECT_EQ(tableBeeps, 1);

    table->selectRow(1);
    // With a modifier held the key must not delete, even though a row is selected.
    QTest::keyClick(table, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(session->playlist().size(), 3);
    QTest::keyClick(table, Qt::Key_Backspace);
    EXPECT_EQ(session->playlist(), (QList<CDEpisode*>{a, c}));
}

TEST_F(BRPlayerUpNextDropTest, DoubleClickPlaysTheEntryButNotOnEmptySpace) {
    CDEpisode* a = library->add("a");
    CDEpisode* b = library->add("b");
    session->appendToUpNext({a, b});
    BRPlayerUpNextViewController upNext(session);
    BRPlayerUpNextTableView* table = upNext.upNextTableView();
    table->resize(300, 300);
    table->show();
    // Two rows do not reach down to y 280, so this click hits no entry and must start nothing.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, QPoint(100, 280));
    EXPECT_EQ(session->episode(), nullptr);
    const QRect second = table->visualRect(upNext.model()->index(1));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(session->episode(), b);
    // Playing an entry takes it out of Up Next, which leaves only a.
    EXPECT_EQ(session->playlist(), (QList<CDEpisode*>{a}));
}

using BRPlayerUpNextStoreTest = StorePlaybackFixture;

// Qt's item views remove the source rows after a move drag. Here the drop has already reordered
// the playlist, so a removal by the model would delete an entry that belongs there; removeRows has
// to refuse.
TEST_F(BRPlayerUpNextStoreTest, AMoveWithinTheListLeavesTheSourceRowsToTheSession) {
    CDEpisode* a = addEpisode("a");
    CDEpisode* b = addEpisode("b");
    CDEpisode* c = addEpisode("c");
    session->appendToUpNext({a, b, c});
    BRPlayerUpNextViewController upNext(session, context());
    BRPlayerObjectListModel* model = upNext.model();

    // mimeData returns a new object that the caller owns, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(0)}));
    ASSERT_TRUE(data);
    // Row 3 with an invalid parent is the gap after the last of three rows.
    EXPECT_TRUE(model->canDropMimeData(data.get(), Qt::MoveAction, 3, 0, {}));
    EXPECT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, 3, 0, {}));
    EXPECT_EQ(session->playlist(), (QList<CDEpisode*>{b, c, a}));
    // What a view does after a drag that ended in a move: the rows stay.
    EXPECT_FALSE(model->removeRows(0, 1));
    EXPECT_EQ(session->playlist(), (QList<CDEpisode*>{b, c, a}));

    // A drop that changes nothing says so.
    std::unique_ptr<QMimeData> same(model->mimeData({model->index(2)}));
    // Row 2 holds a, which is already last, so inserting at 3 would leave it where it is.
    EXPECT_FALSE(model->dropMimeData(same.get(), Qt::MoveAction, 3, 0, {}));
    // A drop onto a row lands above it.
    EXPECT_TRUE(model->dropMimeData(same.get(), Qt::MoveAction, -1, -1, model->index(0)));
    // Qt reports a drop onto an item as row -1 with that item as parent; the target was row 0, so
    // a moved ahead of b.
    EXPECT_EQ(session->playlist(), (QList<CDEpisode*>{a, b, c}));
}

TEST_F(BRPlayerUpNextStoreTest, DragsOfTheOnlyPlayingEpisodeOrOfForeignDataAreRefused) {
    CDEpisode* playing = addEpisode("p");
    session->playEpisode(playing);
    BRPlayerUpNextViewController upNext(session, context());
    // The drag is well formed, but its one episode is the one playing, so nothing is left to
    // insert.
    std::unique_ptr<QMimeData> data(upNext.mimeDataForEpisodes({playing}));
    EXPECT_FALSE(upNext.model()->canDropMimeData(data.get(), Qt::MoveAction, 0, 0, {}));
    // Carries bytes that are not a property list; decoding must fail quietly and refuse the drop.
    QMimeData junk;
    junk.setData(QStringLiteral("com.halvenor.brimlet.pasteboard.episode.objectid"),
                 QByteArray("not a list"));
    EXPECT_FALSE(upNext.model()->canDropMimeData(&junk, Qt::MoveAction, 0, 0, {}));
    EXPECT_FALSE(upNext.model()->dropMimeData(&junk, Qt::MoveAction, 0, 0, {}));
}

TEST_F(BRPlayerUpNextStoreTest, TakesEpisodesDraggedFromEpisodeListsButOnlyOfThisStore) {
    CDEpisode* a = addEpisode("a");
    CDEpisode* b = addEpisode("b");
    CDEpisode* gone = addEpisode("gone");
    session->appendToUpNext({a});
    BRPlayerUpNextViewController upNext(session, context());
    BRPlayerObjectListModel* model = upNext.model();

    // An episode list's drag names the feed it came from as well.
    QMimeData fromList;
    // Swaps the part of the URI between "//" and the next slash, which names the store, and keeps
    // the rest. The result looks like b's URI but belongs to a different store.
    const QString foreign =
        b->objectID().uriString().replace(QRegularExpression(QStringLiteral("//[^/]+/")),
                                          QStringLiteral("//00000000-0000-0000-0000-000000000000/"));
    // Taken before the deletion, so that the drag can still name an episode that the store no
    // longer has.
    const QString goneURI = gone->objectID().uriString();
    context()->deleteObject(gone);
    ASSERT_TRUE(context()->save());
    QVariantList raw;
    for (const QString& uri : {foreign, goneURI, b->objectID().uriString()}) {
        const QVariantMap item{{QStringLiteral("objectId"), uri},
                               {QStringLiteral("containerObjectID"), feed->objectID().uriString()}};
        // Items are encoded one by one, and the list of these blobs is encoded again below, so the
        // reader has to decode twice.
        raw << PropertyList::toData(item, PropertyList::Format::Binary);
    }
    fromList.setData(BREpisodeDragItem::kPasteboardType,
                     PropertyList::toData(raw, PropertyList::Format::Binary));
    // Items that do not resolve are skipped without spoiling the drag: of the three only b
    // remains.
    EXPECT_EQ(upNext.draggedEpisodes(&fromList), (QList<CDEpisode*>{b}));
    EXPECT_TRUE(model->dropMimeData(&fromList, Qt::CopyAction, 0, 0, {}));
    EXPECT_EQ(session->playlist(), (QList<CDEpisode*>{b, a}));

    // Items of another store or of episodes deleted since make no drop.
    raw.removeLast();
    fromList.setData(BREpisodeDragItem::kPasteboardType,
                     PropertyList::toData(raw, PropertyList::Format::Binary));
    EXPECT_FALSE(model->canDropMimeData(&fromList, Qt::CopyAction, 0, 0, {}));
    EXPECT_FALSE(model->dropMimeData(&fromList, Qt::CopyAction, 0, 0, {}));
    // The refused drop must leave the playlist as the earlier one made it.
    EXPECT_EQ(session->playlist(), (QList<CDEpisode*>{b, a}));
}

} // namespace
