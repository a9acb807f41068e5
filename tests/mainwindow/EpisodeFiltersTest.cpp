/*
 * Checks how the state of a filter bar decides which episodes and feeds are listed, and how
 * exported episode files are named and copied. The filter tests share one small store and one bar
 * registered as the main one: they change the bar, then compare the titles that
 * BREpisodeFilteringArrayController and BRFeedFilter give back. A text search is answered later
 * than it is asked, so a test waits for isSearching() to turn false before it reads the final
 * rows. The export tests at the end need no store and work on plain strings and a temporary
 * directory.
 */
#include "BREpisodeFileExport.h"
#include "BREpisodeFilteringArrayController.h"
#include "BRFeedFilter.h"
#include "BRFilterBar.h"
#include "EpisodeStoreFixture.h"
#include "FetchRequest.h"
#include "NotificationCenter.h"
#include "PersistentStore.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The three episodes differ in state, so a result tells which condition picked it: A1 is played,
// A2 is unplayed at position 30, B1 is starred and has a summary to search.
class EpisodeFiltersTest : public EpisodeStoreTest {
protected:
    void SetUp() override {
        EpisodeStoreTest::SetUp();
        // The episode controllers are never handed the bar and follow the one registered here;
        // BRFeedFilter takes it as an argument instead.
        BRFilterBar::setMainFilterBar(&bar);
        a = addFeed(QStringLiteral("Alpha"));
        b = addFeed(QStringLiteral("Beta"));
        a1 = addEpisode(a, QStringLiteral("A1"), 1);
        a2 = addEpisode(a, QStringLiteral("A2"), 2);
        b1 = addEpisode(b, QStringLiteral("B1"), 3);
        a1->setConsumed(true);
        a2->setPosition(30);
        b1->setSummary(QStringLiteral("Notes about the Café de Flore"));
        b1->setStarred(true);
        saveStore();
    }
    void TearDown() override {
        // The bar is a member of the fixture and dies with it, so its address is withdrawn first.
        BRFilterBar::setMainFilterBar(nullptr);
        EpisodeStoreTest::TearDown();
    }
    QStringList titles(const QList<ManagedObject*>& objects) {
        QStringList t;
        for (ManagedObject* o : objects)
            t << o->value(QStringLiteral("title")).toString();
        return t;
    }
    // A new controller for each call keeps rows and search answers of an earlier case out of the
    // result. Ascending pubDate gives A1, A2, B1, as they are dated on days 1, 2 and 3. With a
    // search text set, fetch() can return before the store has answered, hence the wait.
    QStringList filteredEpisodes() {
        BREpisodeFilteringArrayController controller(services.get());
        controller.setManagedObjectContext(context());
        controller.setEntityName(QStringLiteral("Episode"));
        controller.setSortDescriptors({SortDescriptor(QStringLiteral("pubDate"), true)});
        controller.fetch();
        EXPECT_TRUE(waitUntil([&] { return !controller.isSearching(); }));
        return titles(controller.arrangedObjects());
    }
    QStringList filteredFeeds() {
        return titles(BRFeedFilter::feedsByFilteringArray({a, b}, &bar, context(), services.get()));
    }

    BRFilterBar bar;
    CDFeed *a = nullptr, *b = nullptr;
    CDEpisode *a1 = nullptr, *a2 = nullptr, *b1 = nullptr;
};

// Each case starts from a cleared bar and names the titles expected from both sides. A feed is
// expected exactly when at least one of its episodes passes: "started" leaves A2, so Alpha stays
// and Beta goes.
TEST_F(EpisodeFiltersTest, ConditionsOnEpisodesAndFeeds) {
    struct Case {
        const char* what;
        std::function<void(BRFilterBar&)> set;
        QStringList episodes, feeds;
    } cases[] = {
        {"nothing", [](BRFilterBar&) {}, {"A1", "A2", "B1"}, {"Alpha", "Beta"}},
        {"unplayed", [](BRFilterBar& f) { f.setPlayedFilterApplied(true); }, {"A2", "B1"}, {"Alpha", "Beta"}},
        {"started",
         [](BRFilterBar& f) {
             f.setPlayedFilterApplied(true);
             // Value 1 asks for episodes begun but not played to the end: A2 at position 30
             // passes, while played A1 and B1, whose position was never set, drop out.
             f.setPlayedFilterValue(1);
         },
         {"A2"},
         {"Alpha"}},
        {"played value 2",
         [](BRFilterBar& f) {
             f.setPlayedFilterApplied(true);
             // With value 2 the applied filter holds nothing back, so played A1 is listed too.
             f.setPlayedFilterValue(2);
         },
         {"A1", "A2", "B1"},
         {"Alpha", "Beta"}},
        {"faved", [](BRFilterBar& f) { f.setFavedFilterApplied(true); }, {"B1"}, {"Beta"}},
        {"search ignores case and accents",
         [](BRFilterBar& f) { f.setSearchQuery(QStringLiteral("CAFE")); },
         {"B1"},
         {"Beta"}},
        {"search by feed title finds no episode",
         [](BRFilterBar& f) { f.setSearchQuery(QStringLiteral("Alpha")); },
         {},
         {}},
        {"search text is a value, not SQL",
         [](BRFilterBar& f) { f.setSearchQuery(QStringLiteral("%' OR 1=1 --")); },
         {},
         {}},
        {"wildcards are plain text", [](BRFilterBar& f) { f.setSearchQuery(QStringLiteral("_%")); }, {}, {}},
        {"combined",
         [](BRFilterBar& f) {
             // Conditions must hold together: B1 is starred but not started, A2 is started but not
             // starred, so nothing is left.
             f.setFavedFilterApplied(true);
             f.setPlayedFilterApplied(true);
             f.setPlayedFilterValue(1);
         },
         {},
         {}},
        {"downloaded", [](BRFilterBar& f) { f.setDownloadedFilterApplied(true); }, {"A1"}, {"Alpha"}},
    };
    // Whether an episode is downloaded is asked of the services, not read from the store. The
    // entry is there for every case, but only "downloaded" applies that filter.
    services->cached = {a1};
    for (const Case& c : cases) {
        // The bar outlives a case. Without this reset the starred condition of "faved" would carry
        // over into the searches that follow it.
        bar.setPlayedFilterApplied(false);
        bar.setPlayedFilterValue(0);
        bar.setFavedFilterApplied(false);
        bar.setDownloadedFilterApplied(false);
        bar.setSearchQuery(QString());
        c.set(bar);
        EXPECT_EQ(filteredEpisodes(), c.episodes) << c.what;
        EXPECT_EQ(filteredFeeds(), c.feeds) << c.what;
    }
}

// One controller stays alive over several changes of the bar and has to rearrange itself, since
// the test calls fetch() just once. It is limited to feed Alpha and sorted newest first.
TEST_F(EpisodeFiltersTest, FeedConditionAndRearrangeOnSearchChange) {
    BREpisodeFilteringArrayController controller(services.get());
    controller.setManagedObjectContext(context());
    controller.setEntityName(QStringLiteral("Episode"));
    controller.setSortDescriptors({SortDescriptor(QStringLiteral("pubDate"), false)});
    controller.setFeed(a);
    controller.fetch();
    EXPECT_EQ(titles(controller.arrangedObjects()), (QStringList{"A2", "A1"}));

    int posts = 0;
    // Counts the notifications, so that a change and a repeated value can be told apart.
    NotificationCenter::defaultCenter().addObserver(&bar, BRFilterBar::DidChangeFilterNotification,
                                                    [&](const Notification&) { ++posts; });
    bar.setSearchQuery(QStringLiteral("a2"));
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(waitUntil([&] { return !controller.isSearching(); }));
    EXPECT_EQ(titles(controller.arrangedObjects()), (QStringList{"A2"}));
    // Setting the text that is already there is no change, so nothing is posted and the count
    // stays at 1.
    bar.setSearchQuery(QStringLiteral("a2"));
    EXPECT_EQ(posts, 1);
    // Clearing the text is a change and posts again. Both rows are back without a wait, as an
    // empty search needs no answer from the store.
    bar.setSearchQuery(QString());
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(controller.arrangedObjects().size(), 2);
}

// The store answers a search off the main thread: until its answer comes the rows stay, and
// episodes changed since the store was asked are judged by their values in memory.
TEST_F(EpisodeFiltersTest, ASearchIsAnsweredByTheStoreAndChangedEpisodesInMemory) {
    BREpisodeFilteringArrayController controller(services.get());
    controller.setManagedObjectContext(context());
    controller.setEntityName(QStringLiteral("Episode"));
    controller.setSortDescriptors({SortDescriptor(QStringLiteral("pubDate"), true)});
    controller.fetch();
    // Waits for the pending answer, then reads the rows. The checks that call titles() directly
    // look at the rows as they stand at that moment.
    auto shown = [&] {
        EXPECT_TRUE(waitUntil([&] { return !controller.isSearching(); }));
        return titles(controller.arrangedObjects());
    };
    bar.setSearchQuery(QStringLiteral("café"));
    // There is no wait between the query and these two checks, so they see the state in between:
    // the search is running and the old rows are still listed.
    EXPECT_TRUE(controller.isSearching());
    EXPECT_EQ(titles(controller.arrangedObjects()), (QStringList{"A1", "A2", "B1"}));
    EXPECT_EQ(shown(), QStringList{"B1"});

    a2->setSubtitle(QStringLiteral("CAFÉ talk")); // not saved
    controller.rearrangeObjects();
    // The query is the same and nothing was saved, so the store is not asked again. Its earlier
    // answer, B1, is kept, and A2 joins it through the subtitle held in memory.
    EXPECT_FALSE(controller.isSearching());
    EXPECT_EQ(titles(controller.arrangedObjects()), (QStringList{"A2", "B1"}));
    saveStore(); // the store is asked again; meanwhile the saved episode is judged in memory
    controller.rearrangeObjects();
    EXPECT_EQ(titles(controller.arrangedObjects()), (QStringList{"A2", "B1"}));
    EXPECT_EQ(shown(), (QStringList{"A2", "B1"}));
    // The opposite direction: the summary was the reason B1 matched, so once the new text is saved
    // only A2 is left.
    b1->setSummary(QStringLiteral("Nothing to see"));
    saveStore();
    controller.rearrangeObjects();
    EXPECT_EQ(shown(), QStringList{"A2"});

    // A query replaced before its answer came never shows; clearing the search shows every row.
    bar.setSearchQuery(QStringLiteral("talk"));
    bar.setSearchQuery(QStringLiteral("A1"));
    EXPECT_EQ(shown(), QStringList{"A1"});
    bar.setSearchQuery(QString());
    EXPECT_FALSE(controller.isSearching());
    EXPECT_EQ(titles(controller.arrangedObjects()), (QStringList{"A1", "A2", "B1"}));
}

// Pins the cost of filtering feeds: one SELECT for the whole list, not one for each feed.
TEST_F(EpisodeFiltersTest, SubscriptionFilterAsksTheStoreOnce) {
    bar.setFavedFilterApplied(true);
    int selects = 0;
    context()->persistentStore()->setTraceHandler([&](const QString& sql) {
        if (sql.trimmed().startsWith(QStringLiteral("SELECT"), Qt::CaseInsensitive))
            ++selects;
    });
    EXPECT_EQ(filteredFeeds(), QStringList{"Beta"});
    // The handler writes to a local variable by reference, so it is taken off as soon as the count
    // is complete. The queries further down must not be counted either.
    context()->persistentStore()->setTraceHandler({});
    EXPECT_EQ(selects, 1);

    // A feed not saved yet turns the filtering off.
    CDFeed* fresh = addFeed(QStringLiteral("Fresh"));
    // The starred filter is still applied, yet Alpha comes back without a starred episode and
    // Fresh without any episode.
    EXPECT_EQ(titles(BRFeedFilter::feedsByFilteringArray({a, b, fresh}, &bar, context(), services.get())),
              (QStringList{"Alpha", "Beta", "Fresh"}));
}

// Three feeds separate the rules: Alpha has the genre itself, Beta has it only on a child
// category, and Lower spells it with a small first letter and must not match.
TEST_F(EpisodeFiltersTest, GenreMatchesCategoriesAndTheirChildrenExactly) {
    auto category = [&](CDFeed* feed, const QString& title, CDCategory* parent = nullptr) {
        auto* c = context()->insert<CDCategory>(QStringLiteral("Category"));
        c->setTitle(title);
        if (feed)
            c->setFeed(feed);
        if (parent)
            c->setParent(parent);
        return c;
    };
    CDFeed* lower = addFeed(QStringLiteral("Lower"));
    category(a, QStringLiteral("Technology"));
    // The child gets a parent but no feed of its own, so Beta can be found only by way of Science.
    category(nullptr, QStringLiteral("Technology"), category(b, QStringLiteral("Science")));
    category(lower, QStringLiteral("technology"));
    saveStore();
    bar.setGenreFilterApplied(true);
    bar.setGenreValue(QStringLiteral("Technology"));
    EXPECT_EQ(titles(BRFeedFilter::feedsByFilteringArray({a, b, lower}, &bar, context(), services.get())),
              (QStringList{"Alpha", "Beta"}));
    // An applied genre filter with an empty value matches no feed; it does not count as switched
    // off.
    bar.setGenreValue(QString());
    EXPECT_TRUE(
        BRFeedFilter::feedsByFilteringArray({a, b, lower}, &bar, context(), services.get()).isEmpty());
}

// Slashes, colons and control characters are dropped, then leading dots, while spaces stay.
// "../../etc/passwd" loses its slashes to become "....etcpasswd", then its dots, and ends as
// "etcpasswd.mp3". When nothing of the title is left, as with "://", the hash takes its place. An
// empty extension adds no dot.
TEST(EpisodeFileExport, FileNames) {
    const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef");
    struct Case {
        QString title, ext, expected;
    } cases[] = {
        {"Ep 1: The/Start", "mp3", "Ep 1 TheStart.mp3"},
        {"  spaced  title ", "m4a", "  spaced  title .m4a"},
        {"../../etc/passwd", "mp3", "etcpasswd.mp3"},
        {"...hidden", "mp3", "hidden.mp3"},
        {"bell\x07line\nbreak", "mp3",
         "bellline"
         "break.mp3"},
        {"://", "mp3", hash + ".mp3"},
        {"", "mp3", hash + ".mp3"},
        {"Title", "", "Title"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BREpisodeFileExport::fileName(c.title, c.ext, hash), c.expected) << c.title.toStdString();

    // The limit counts UTF-8 bytes, not characters: 300 times é is 600 bytes. The title has to
    // give way, because the extension must survive.
    const QString longName =
        BREpisodeFileExport::fileName(QString(300, QChar(0x00e9)), QStringLiteral("mp3"), hash);
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_TRUE(longName.endsWith(QStringLiteral(".mp3")));
    EXPECT_TRUE(longName.startsWith(QChar(0x00e9)));
}

TEST(EpisodeFileExport, NamesAreUniqueAndCopiesNeverReplace) {
    QTemporaryDir dir;
    QFile existing(dir.filePath(QStringLiteral("Show.mp3")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();
    QFile source(dir.filePath(QStringLiteral("source.bin")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("episode bytes");
    source.close();

    // A name is refused if it was handed out before or if such a file exists. The second
    // "Other.mp3" gets a number although no such file is on disk yet; "Show.mp3" gets one on the
    // first call because the file is there.
    QSet<QString> taken;
    EXPECT_EQ(BREpisodeFileExport::uniqueFileName(dir.path(), QStringLiteral("Other.mp3"), taken),
              QStringLiteral("Other.mp3"));
    EXPECT_EQ(BREpisodeFileExport::uniqueFileName(dir.path(), QStringLiteral("Other.mp3"), taken),
              QStringLiteral("Other 2.mp3"));
    EXPECT_EQ(BREpisodeFileExport::uniqueFileName(dir.path(), QStringLiteral("Show.mp3"), taken),
              QStringLiteral("Show 2.mp3"));

    // Copying onto an existing file fails and leaves its content as it was, which the read below
    // proves.
    EXPECT_FALSE(BREpisodeFileExport::copyFile(source.fileName(), existing.fileName()));
    QFile check(existing.fileName());
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("keep"));
    // A source that does not exist makes the copy fail. The file count at the end would also show
    // an "x.mp3" left by this call.
    EXPECT_FALSE(BREpisodeFileExport::copyFile(dir.filePath(QStringLiteral("missing")),
                                               dir.filePath(QStringLiteral("x.mp3"))));

    ASSERT_TRUE(BREpisodeFileExport::copyFile(source.fileName(), dir.filePath(QStringLiteral("Other.mp3"))));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

} // namespace
