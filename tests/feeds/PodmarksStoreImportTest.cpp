// A podmarks file that breaks off keeps the marks read before the break, wherever it breaks off.
#include "CDBookmark.h"
#include "Podmarks.h"
#include "SubscriptionFixture.h"

using namespace feedtest;

namespace {

class PodmarksStoreImportTest : public SubscriptionTest {
protected:
    // A stored mark at the position in the episode of the guid.
    void addBookmark(const QString& guid, double position) {
        auto* bookmark = context()->insert<CDBookmark>(QStringLiteral("Bookmark"));
        bookmark->setFeedURL(Url(QStringLiteral("http://127.0.0.1:9/feed")));
        bookmark->setEpisodeGuid(guid);
        bookmark->setEpisodeHash(BREpisode::objectHashFor(bookmark->feedURL(), guid));
        bookmark->setPosition(position);
        bookmark->setTitle(QStringLiteral("At %1").arg(position));
        manager()->addBookmark(bookmark);
    }

    // Imports as the window does: each new bookmark to the store, then one save.
    Error importIntoStore(const QByteArray& data) {
        bool done = false;
        Error result;
        ImportXPFFData(data, [&](const QList<CDBookmark*>& bookmarks, const Error& error) {
            for (CDBookmark* bookmark : bookmarks)
                manager()->addBookmark(bookmark);
            manager()->save();
            result = error;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return result;
    }

    qsizetype storedBookmarks() {
        return context()->fetch<CDBookmark>(FetchRequest(QStringLiteral("Bookmark"))).size();
    }
};

TEST_F(PodmarksStoreImportTest, AFileThatBreaksOffKeepsTheMarksReadBeforeTheBreak) {
    addBookmark(QStringLiteral("one"), 10);
    addBookmark(QStringLiteral("one"), 300);
    addBookmark(QStringLiteral("two"), 5);
    manager()->save();
    const QByteArray whole = XPFFData();
    ASSERT_EQ(whole.count("<mark "), 3);

    const struct {
        const char* name;
        QByteArray data;
        qsizetype kept;
    } cases[] = {
        {"inside the second mark", whole.left(whole.indexOf("<mark ", whole.indexOf("<mark ") + 1) + 8), 1},
        {"after the first episode", whole.left(whole.indexOf("</episode>") + int(qstrlen("</episode>"))), 1},
        {"before the end of the document", whole.left(whole.lastIndexOf("</podmarks>")), 3},
        {"not a document at all", QByteArray("%PDF-1.4\n<mark time=\"1\""), 0},
    };
    qsizetype expected = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(importIntoStore(c.data).isNull());
        expected += c.kept;
        EXPECT_EQ(storedBookmarks(), expected);
    }
    runPendingEvents(); // the bookmarks list follows the context's changes
    EXPECT_EQ(manager()->bookmarks().size(), expected);

    // The file whole adds its three.
    EXPECT_TRUE(importIntoStore(whole).isNull());
    EXPECT_EQ(storedBookmarks(), expected + 3);
}

} // namespace
