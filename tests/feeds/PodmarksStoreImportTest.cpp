// A podmarks file that breaks off keeps the marks read before the break, wherever it breaks off.
#include "CDBookmark.h"
#include "Podmarks.h"
#include "SubscriptionFixture.h"

#include "StoreLists.h"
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
        manager()->listStore()->addBookmark(bookmark);
    }

    // Imports as the window does: each new bookmark to the store, then one save.
    Error importIntoStore(const QByteArray& data) {
        bool done = false;
        Error result;
        ImportXPFFData(data, [&](const QList<CDBookmark*>& bookmarks, const Error& error) {
            for (CDBookmark* bookmark : bookmarks)
                manager()->listStore()->addBookmark(bookmark);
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
    // Each case into a store without bookmarks, so that what the file adds is what it kept.
    auto removeStored = [&] {
        for (CDBookmark* bookmark : context()->fetch<CDBookmark>(FetchRequest(QStringLiteral("Bookmark"))))
            context()->deleteObject(bookmark);
        manager()->save();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removeStored();
        EXPECT_FALSE(importIntoStore(c.data).isNull());
        EXPECT_EQ(storedBookmarks(), c.kept);
        runPendingEvents(); // the bookmarks list follows the context's changes
        EXPECT_EQ(manager()->listStore()->bookmarks().size(), c.kept);
    }

    // The file whole adds its three, and the marks kept from a broken copy are not added again.
    removeStored();
    EXPECT_FALSE(importIntoStore(cases[0].data).isNull());
    EXPECT_TRUE(importIntoStore(whole).isNull());
    EXPECT_EQ(storedBookmarks(), 3);
}

TEST_F(PodmarksStoreImportTest, AMarkEqualToAStoredBookmarkIsNotAddedAgain) {
    addBookmark(QStringLiteral("one"), 10);
    addBookmark(QStringLiteral("one"), 300.9); // the file keeps whole seconds: it comes back as 300
    addBookmark(QStringLiteral("two"), 5);
    manager()->save();
    const QByteArray exported = XPFFData();

    const struct {
        const char* name;
        QByteArray data;
        qsizetype added;
    } cases[] = {
        {"the exported file", exported, 0},
        {"a mark of the same episode and second under another title",
         QByteArray(exported).replace("title=\"At 10\"", "title=\"Renamed\""), 1},
        {"a mark twice in one file",
         "<podmarks version=\"1.0\"><episode guid=\"three\"><source url=\"http://127.0.0.1:9/feed\"/>"
         "<mark title=\"x\" time=\"7\"/><mark title=\"x\" time=\"7.5\"/><mark title=\"x\" time=\"8\"/>"
         "</episode></podmarks>",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = storedBookmarks();
        qsizetype added = -1;
        bool done = false;
        ImportXPFFData(c.data, [&](const QList<CDBookmark*>& bookmarks, const Error& error) {
            EXPECT_TRUE(error.isNull());
            added = bookmarks.size();
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(storedBookmarks() - before, c.added);
    }
}

} // namespace
