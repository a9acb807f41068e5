/*
 * Checks that view filter sets, the file of custom sets and episode drag items survive being
 * written as property lists and read back, and that damaged input costs no more than it has to.
 * The filter set tests work on archives in memory; the manager tests store the same archives as
 * entries of a file in a temporary directory; the drag tests need a real store, because
 * identifiers travel as URIs that must resolve again. Valid data goes through a round trip first,
 * then hand-made maps and raw bytes show which damage drops one value, one entry or the whole
 * object.
 */
#include "BREpisodeDragItem.h"
#include "BRViewFilterSet.h"
#include "EpisodeStoreFixture.h"
#include "PersistentStore.h"
#include "PropertyList.h"
#include "UIManager.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives each of the nine properties a value unlike the one a missing key reads as (false, 0 or
// none), so a property lost on the way through an archive shows up as a difference from this set.
BRViewFilterSet fullSet() {
    BRViewFilterSet set;
    set.setName(QStringLiteral("mine"));
    set.setPlayedFilterApplied(true);
    set.setPlayedFilterValue(1);
    set.setDownloadedFilterApplied(true);
    set.setFavedFilterApplied(true);
    set.setGenreFilterApplied(true);
    set.setGenreValue(QStringLiteral("Technology"));
    // The accented letter makes the round trip depend on the text encoding too.
    set.setSearchQuery(QStringLiteral("café"));
    // The two descriptors differ in both respects that must be kept: the first is ascending and
    // names a comparison, the second is descending and names none.
    set.setSubscriptionsSortDescriptors(QList<SortDescriptor>{
        SortDescriptor::withComparator(QStringLiteral("title"), true,
                                       QStringLiteral("naturalCaseInsensitiveCompare:")),
        SortDescriptor(QStringLiteral("lastPubDate"), false)});
    return set;
}

// Encodes a map directly, so a test can build archives that archivedData() would not write:
// missing keys, wrong types, extra keys. The drag item tests use it as well.
QByteArray archive(const QVariantMap& map) {
    return PropertyList::toData(map, PropertyList::Format::Binary);
}

TEST(ViewFilterSet, ArchiveRoundTripKeepsAllNineProperties) {
    const BRViewFilterSet set = fullSet();
    const auto back = BRViewFilterSet::fromArchivedData(set.archivedData());
    // The result is empty when the data is refused, so it has to be asserted before it is
    // dereferenced.
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, set);

    BRViewFilterSet empty; // null search, null sort descriptors
    const auto emptyBack = BRViewFilterSet::fromArchivedData(empty.archivedData());
    ASSERT_TRUE(emptyBack);
    EXPECT_EQ(*emptyBack, empty);
    // A null and an empty QString compare equal, so the comparison above cannot tell them apart;
    // this line does.
    EXPECT_TRUE(emptyBack->searchQuery().isNull());
    // No stored sort order must stay distinct from a stored but empty list of descriptors.
    EXPECT_FALSE(emptyBack->subscriptionsSortDescriptors().has_value());
}

TEST(ViewFilterSet, StoredDataIsNeverTrusted) {
    // This entry decides whether the data is a filter set at all. With the right name, a bad value
    // costs only that value; without the entry, or with a name such as "NSObject", the whole
    // archive is refused, as the loop at the end shows.
    const QString cls = QStringLiteral("$class");
    const QString name = QStringLiteral("BRViewFilterSet");
    // Missing keys read as false, 0 or none.
    auto missing = BRViewFilterSet::fromArchivedData(
        archive({{cls, name}, {QStringLiteral("playedFilterApplied"), true}}));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->playedFilterApplied());
    EXPECT_EQ(missing->playedFilterValue(), 0);
    EXPECT_TRUE(missing->name().isNull());

    // Wrong types read as missing.
    auto wrong = BRViewFilterSet::fromArchivedData(
        archive({{cls, name},
                 {QStringLiteral("playedFilterApplied"), QStringLiteral("YES")},
                 {QStringLiteral("playedFilterValue"), QStringLiteral("1")},
                 {QStringLiteral("searchQuery"), qint64(5)},
                 {QStringLiteral("name"), QVariantList{1}}}));
    // Nothing is converted: the string "YES" does not become true and the string "1" does not
    // become 1. The set itself is still returned, with defaults in place of the four bad values.
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(wrong->playedFilterApplied());
    EXPECT_EQ(wrong->playedFilterValue(), 0);
    EXPECT_TRUE(wrong->searchQuery().isNull());
    EXPECT_TRUE(wrong->name().isNull());

    // Sort keys and comparisons outside the allowed ones are dropped.
    const QVariantList sort{
        QVariantMap{{QStringLiteral("key"), QStringLiteral("title")}, {QStringLiteral("ascending"), false}},
        QVariantMap{{QStringLiteral("key"), QStringLiteral("feed.password")}},
        QVariantMap{{QStringLiteral("key"), QStringLiteral("title")},
                    {QStringLiteral("selector"), QStringLiteral("dealloc")}},
        QStringLiteral("title"),
    };
    auto sorted = BRViewFilterSet::fromArchivedData(
        archive({{cls, name}, {QStringLiteral("subscriptionsSortDescriptors"), sort}}));
    ASSERT_TRUE(sorted);
    ASSERT_TRUE(sorted->subscriptionsSortDescriptors());
    // Four entries go in and one comes out. "title" descending stays; the key "feed.password", the
    // selector "dealloc" and the bare string, which is no dictionary, are each left out without
    // harming the good entry.
    ASSERT_EQ(sorted->subscriptionsSortDescriptors()->size(), 1);
    EXPECT_EQ(sorted->subscriptionsSortDescriptors()->first(),
              SortDescriptor(QStringLiteral("title"), false));

    // Not a set's archive at all.
    for (const QByteArray& garbage :
         {QByteArray(), QByteArray("bplist00garbage"), QByteArray("\x00\x01\x02", 3),
          archive({{QStringLiteral("playedFilterApplied"), true}}),
          archive({{cls, QStringLiteral("NSObject")}}), PropertyList::toData(QVariantList{1, 2})})
        EXPECT_FALSE(BRViewFilterSet::fromArchivedData(garbage)) << garbage.toHex().toStdString();
}

// GoogleTest builds a new fixture for each test, so each one starts with its own empty directory
// and no file of custom sets.
class UIManagerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString customPath() const { return dir.filePath(QStringLiteral("CustomViewFilterSets.plist")); }
    // Managers made within one test share nothing but the file at customPath(), so a second call
    // stands for a restart of the program.
    std::unique_ptr<UIManager> make() {
        return std::make_unique<UIManager>(QStringLiteral(":/PredefinedViewFilters.plist"), customPath());
    }
};

TEST_F(UIManagerTest, PredefinedSetsShipUnderTheirNames) {
    auto manager = make();
    for (const char* n : {"default", "unplayed", "downloaded", "faved", "last_played", "most_recent"})
        EXPECT_TRUE(manager->predefinedViewFilterSet(QString::fromLatin1(n))) << n;
    EXPECT_TRUE(manager->predefinedViewFilterSet(QStringLiteral("unplayed"))->playedFilterApplied());
    // An unknown name gives an empty result, not some default set.
    EXPECT_FALSE(manager->predefinedViewFilterSet(QStringLiteral("nonsense")));

    // A predefined file that does not exist leaves the manager usable, with no predefined sets.
    UIManager missing(dir.filePath(QStringLiteral("none.plist")), customPath());
    EXPECT_TRUE(missing.predefinedViewFilters().isEmpty());
}

TEST_F(UIManagerTest, CustomSetsFileRoundTrip) {
    {
        auto manager = make();
        EXPECT_TRUE(manager->viewFilterSets().isEmpty());
        EXPECT_FALSE(QFile::exists(customPath())); // nothing written until a change
        // The test calls no save: adding the set has to be enough for it to be on disk once this
        // manager is gone at the end of the block.
        manager->addViewFilterSet(fullSet());
    }
    auto manager = make();
    ASSERT_EQ(manager->viewFilterSets().size(), 1);
    EXPECT_EQ(manager->viewFilterSets().first(), fullSet());

    manager->replaceAllViewFilterSetsWithObjectsInArray({});
    // Read while the manager is still alive, so the write cannot be left to its destructor.
    // Removing the last set leaves a file with an empty array; the file is not deleted.
    EXPECT_EQ(PropertyList::readFile(customPath()), QVariant(QVariantList{}));
}

TEST_F(UIManagerTest, FileEntriesAreCheckedOneByOne) {
    BRViewFilterSet inside = fullSet();
    // The archived name differs from the name of the entry that holds the archive, so the test can
    // tell which of the two the manager uses.
    inside.setName(QStringLiteral("inner"));
    const QVariantList entries{
        QVariantMap{{QStringLiteral("name"), QStringLiteral("outer")},
                    {QStringLiteral("data"), inside.archivedData()}},
        QVariantMap{{QStringLiteral("data"), inside.archivedData()}}, // no name
        QVariantMap{{QStringLiteral("name"), QStringLiteral("bad")},
                    {QStringLiteral("data"), QByteArray("junk")}},
        QVariantMap{{QStringLiteral("name"), QStringLiteral("str")},
                    {QStringLiteral("data"), QStringLiteral("x")}},
        QStringLiteral("not a dictionary"),
    };
    ASSERT_TRUE(PropertyList::writeFile(customPath(), entries));
    auto manager = make();
    // Of the five entries only the first is complete. The others lack a name, hold bytes that are
    // no archive, hold a string where data belongs, or are no dictionary, and none of them stops
    // the good one from loading.
    ASSERT_EQ(manager->viewFilterSets().size(), 1);
    // The entry's "name" wins over the name inside the archive, "inner".
    EXPECT_EQ(manager->viewFilterSets().first().name(), QStringLiteral("outer"));

    QFile file(customPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<plist><array><dict><key>name");
    // Closing flushes the buffered bytes, which must be on disk before the next manager reads the
    // file.
    file.close();
    // XML that breaks off in the middle of a key gives no sets at all, since there are no entries
    // left to check one by one.
    EXPECT_TRUE(make()->viewFilterSets().isEmpty());
}

class EpisodeDragItemTest : public EpisodeStoreTest {};

TEST_F(EpisodeDragItemTest, RoundTrip) {
    CDFeed* feed = addFeed(QStringLiteral("F"));
    CDEpisode* episode = addEpisode(feed, QStringLiteral("E"));
    saveStore();

    // `keys` is what the encoded dictionary must contain. A null identifier is left out instead of
    // being written as an empty string, so two null identifiers give an empty dictionary, which
    // still reads back as an item.
    struct Case {
        ObjectID object, container;
        QStringList keys;
    } cases[] = {
        {episode->objectID(),
         feed->objectID(),
         {QStringLiteral("containerObjectID"), QStringLiteral("objectId")}},
        {episode->objectID(), {}, {QStringLiteral("objectId")}}, // from Up Next
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        const BREpisodeDragItem item(c.object, c.container);
        const QByteArray data = item.pasteboardPropertyListForType(BREpisodeDragItem::kPasteboardType);
        // QVariantMap returns its keys sorted, which is why "containerObjectID" stands before
        // "objectId" in the cases.
        EXPECT_EQ(PropertyList::fromData(data).toMap().keys(), c.keys);
        // Only the item's own pasteboard type is served. Another type yields no data here, and
        // below it yields no item even when the data itself is good.
        EXPECT_TRUE(item.pasteboardPropertyListForType(QStringLiteral("public.url")).isEmpty());
        const auto back = BREpisodeDragItem::fromPasteboardPropertyList(
            data, BREpisodeDragItem::kPasteboardType, context());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->objectID(), c.object);
        EXPECT_EQ(back->containerObjectID(), c.container);
        EXPECT_FALSE(
            BREpisodeDragItem::fromPasteboardPropertyList(data, QStringLiteral("public.url"), context()));
    }

    QMimeData mime;
    BREpisodeDragItem::writeItems({BREpisodeDragItem(episode->objectID(), feed->objectID()),
                                   BREpisodeDragItem(episode->objectID(), {})},
                                  &mime);
    const QList<BREpisodeDragItem> items = BREpisodeDragItem::readItems(&mime, context());
    // Both items carry the same episode and differ only in the container: duplicates are not
    // merged, and the order of writing is kept.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].containerObjectID(), feed->objectID());
    EXPECT_TRUE(items[1].containerObjectID().isNull());
}

TEST_F(EpisodeDragItemTest, GarbageAndForeignIdentifiersAreRefused) {
    CDFeed* feed = addFeed(QStringLiteral("F"));
    CDEpisode* episode = addEpisode(feed, QStringLiteral("E"));
    saveStore();
    const QString type = BREpisodeDragItem::kPasteboardType;
    // A URI that does resolve. In the case with the "extra" key it makes sure that the unknown key
    // alone causes the refusal, and at the end it is the one entry that survives.
    const QString epURI = episode->objectID().uriString();
    // Only the store's identifier is exchanged, so the URI stays well formed and fails just
    // because it names another store.
    QString foreign = epURI;
    foreign.replace(context()->persistentStore()->uuid(),
                    QStringLiteral("00000000-0000-0000-0000-000000000000"));

    // Data that is no dictionary of the two string entries gives no item.
    for (const QByteArray& data :
         {QByteArray("garbage"), QByteArray(5000, 'x'), PropertyList::toData(QVariantList{epURI}),
          archive({{QStringLiteral("objectId"), qint64(1)}}),
          archive({{QStringLiteral("objectId"), epURI}, {QStringLiteral("extra"), epURI}})})
        EXPECT_FALSE(BREpisodeDragItem::fromPasteboardPropertyList(data, type, context()));

    // URIs of another store, of the wrong kind of object or unreadable leave the identifier null.
    struct Case {
        QString object, container;
    } cases[] = {
        {foreign, feed->objectID().uriString()}, // episode of another store
        {feed->objectID().uriString(), epURI},   // a feed as episode, an episode as container
        {QStringLiteral("x-brimlet-object://"), QStringLiteral("file:///etc/passwd")},
    };
    for (const Case& c : cases) {
        const auto item = BREpisodeDragItem::fromPasteboardPropertyList(
            archive(
                {{QStringLiteral("objectId"), c.object}, {QStringLiteral("containerObjectID"), c.container}}),
            type, context());
        // Unlike the data above, these dictionaries have the right shape, so an item does come
        // back; callers must check its identifiers for null.
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->objectID().isNull()) << c.object.toStdString();
        // The first case has a valid container next to the foreign episode, so nothing is asked of
        // its container. In the other two, the container is an episode or a file URL and must come
        // out null.
        if (c.container != feed->objectID().uriString()) {
            EXPECT_TRUE(item->containerObjectID().isNull()) << c.container.toStdString();
        }
    }

    // A drag whose data is not an array of item data brings nothing, and skips bad entries.
    QMimeData mime;
    mime.setData(type, QByteArray("\xff\xfe not a plist"));
    EXPECT_TRUE(BREpisodeDragItem::readItems(&mime, context()).isEmpty());
    mime.setData(type, PropertyList::toData(QVariantList{QByteArray("x"), qint64(3),
                                                         archive({{QStringLiteral("objectId"), epURI}})},
                                            PropertyList::Format::Binary));
    const auto items = BREpisodeDragItem::readItems(&mime, context());
    // The array holds bytes that are no property list, a number and one good item; only the third
    // gives an item.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().objectID(), episode->objectID());
}

} // namespace
