/*
 * Checks a fetch that returns plain column values for episodes the context does not hold, and
 * objects for those it holds with unsaved changes. One test saves five episodes, brings them into
 * different states and asks for rows and held objects in a single call.
 */
#include "StoredRows.h"
#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "StoreFixture.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

using StoredRowsTest = StoreTest;

// The rows of episodes the context does not hold come as their stored values; what the context
// holds with unsaved changes answers as a fetch would: changed values, new objects, none deleted.
TEST_F(StoredRowsTest, StoredValuesForRowsNotHeldAndObjectsForWhatTheContextChanged) {
    auto* feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
    feed->setSourceURL(Url(QStringLiteral("http://127.0.0.1/f.xml")));
    // The 250 milliseconds show that a date keeps its fraction on the way through the store.
    const QDateTime day(QDate(2024, 3, 1), QTime(6, 30, 15, 250), Qt::UTC);
    QHash<QString, CDEpisode*> episodes;
    for (const char* guid : {"stored", "changed", "deleted", "renamed", "unlisted"}) {
        auto* episode = context()->insert<CDEpisode>(QStringLiteral("Episode"));
        episode->setGuid(QString::fromLatin1(guid));
        episode->setPubDate(day);
        episode->setFeed(feed);
        episodes.insert(episode->guid(), episode);
    }
    episodes[QStringLiteral("stored")]->setImageURL(Url(QStringLiteral("http://127.0.0.1/i.jpg")));
    ASSERT_TRUE(context()->save());
    // Turns the episode back into a fault, so the context no longer holds its values.
    context()->refreshObject(episodes[QStringLiteral("stored")], false);
    episodes[QStringLiteral("changed")]->setPubDate(day.addDays(1));
    context()->deleteObject(episodes[QStringLiteral("deleted")]);
    // The stored guid still matches the request but the changed one does not, so this episode may
    // appear in neither result.
    episodes[QStringLiteral("renamed")]->setGuid(QStringLiteral("elsewhere"));
    auto* added = context()->insert<CDEpisode>(QStringLiteral("Episode"));
    added->setGuid(QStringLiteral("added"));
    added->setFeed(feed);

    // "unlisted" is left out: it belongs to the feed and must be kept away by the guid condition
    // alone.
    const QStringList asked = {QStringLiteral("stored"), QStringLiteral("changed"), QStringLiteral("deleted"),
                               QStringLiteral("renamed"), QStringLiteral("added")};
    FetchRequest request(QStringLiteral("Episode"),
                         Predicate::fromFormat(QStringLiteral("feed == %@ AND guid IN %@"), {feed, asked}));
    QList<StoredRow> rows;
    QList<ManagedObject*> held;
    ASSERT_TRUE(fetchStoredRows(
        context(), request, {QStringLiteral("guid"), QStringLiteral("pubDate"), QStringLiteral("imageURL_")},
        &rows, &held));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].id, episodes[QStringLiteral("stored")]->objectID());
    EXPECT_EQ(rows[0].values,
              (QVariantList{QStringLiteral("stored"), day, QStringLiteral("http://127.0.0.1/i.jpg")}));
    // Still a fault: reading the row did not load the object.
    EXPECT_TRUE(episodes[QStringLiteral("stored")]->isFault());
    // Compared as sets, so the order of the held objects does not matter.
    EXPECT_EQ(QSet<ManagedObject*>(held.begin(), held.end()),
              (QSet<ManagedObject*>{episodes[QStringLiteral("changed")], added}));

    // What the store cannot read that way is refused.
    Error error;
    EXPECT_FALSE(fetchStoredRows(context(), request, {QStringLiteral("fulltext")}, &rows, &held, &error));
    EXPECT_FALSE(error.isNull());
}

} // namespace
