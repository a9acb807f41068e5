/*
 * Drives a BRMenuController through a CommandRouter against a fake player and checks the titles,
 * check marks and enabled state of its menus and what their items ask for. Each case sets fields
 * of the fake and calls awake() with a File menu of one item. Where a case changes the episode or
 * the syncing account later, it emits the matching signal, because the controller is expected to
 * rebuild then. Items are validated and sent through the router, and the fake's lists show which
 * request arrived. Feed and episodes live in the shared database context under a temporary home.
 */
#include "BRManagedObjectContext.h"
#include "BRMenuController.h"
#include "BRMenuServices.h"
#include "CDBookmark.h"
#include "CDChapter.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CommandRouter.h"
#include "DatabaseManager.h"
#include "TempHome.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The player's state, set per case; what the menus asked for, recorded.
struct FakeMenuServices : BRMenuServices {
    // Not owned; null stands for a player without an episode.
    CDEpisode* episode = nullptr;
    QList<CDEpisode*> queue;
    bool ready = false, syncingEnabled = false, syncing = false, sheet = false;
    // Chapter indexes start at 0 here, so -1 matches no chapter.
    int chapter = -1;
    double time = 0;
    QDateTime lastSync;
    QList<BRAudioOutputEndpoint> endpoints;
    BRAudioOutputEndpoint current;
    QList<CDChapter*> playedChapters;
    QList<std::pair<CDEpisode*, double>> played;
    // One log for sync requests and shown bookmarks, so that a case can check their order as well
    // as their number.
    QStringList log;

    CDEpisode* sessionEpisode() override { return episode; }
    QList<CDEpisode*> upNext() override { return queue; }
    void playChapter(CDChapter* c) override { playedChapters << c; }
    void playEpisode(CDEpisode* e, double at) override { played << std::make_pair(e, at); }
    bool engineReady() override { return ready; }
    int currentChapter() override { return chapter; }
    double engineTime() override { return time; }
    QList<BRAudioOutputEndpoint> audioOutputEndpoints() override { return endpoints; }
    BRAudioOutputEndpoint audioEndpoint() override { return current; }
    // Writes the field that audioEndpoint() answers from, so a choice made in the menu becomes the
    // endpoint in use.
    void setAudioEndpoint(const BRAudioOutputEndpoint& e) override { current = e; }
    QList<QAction*> sharingMenuItems(QObject*) override { return {}; }
    bool isSyncingEnabled() override { return syncingEnabled; }
    bool isSyncing() override { return syncing; }
    QDateTime lastSyncDate() override { return lastSync; }
    void syncAll() override { log << QStringLiteral("syncAll"); }
    void resetIncrementalSync() override { log << QStringLiteral("reset"); }
    void saveAndSync() override { log << QStringLiteral("saveAndSync"); }
    bool mainWindowHasSheet() override { return sheet; }
    void showPlayerSelectingBookmark(CDBookmark* b) override {
        log << QStringLiteral("show %1").arg(b->title());
    }
};

// Separators come out as "-", so an expected list also fixes where they stand.
QStringList titles(const QMenu* menu) {
    QStringList out;
    for (const QAction* item : menu->actions())
        out << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return out;
}

class MenuControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary home comes before the first use of the shared database manager, and
        // TearDown removes it last.
        home = std::make_unique<TempHome>();
        DatabaseManager::setFatalExitHandler([](int) {});
        context = DatabaseManager::sharedDatabaseManager()->objectContext();
        feed = context->insert<CDFeed>(QStringLiteral("Feed"));
        feed->setTitle(QStringLiteral("Show"));
        // The episode title starts with the feed's title on purpose: menus and bookmarks are
        // expected to drop that prefix.
        episode = makeEpisode(QStringLiteral("Show: Pilot"), QStringLiteral("g1"));
        controller = std::make_unique<BRMenuController>(services, &router);
        file = std::make_unique<QMenu>();
        // With this single item in place, a count of 1 later means that no sync items are in the
        // menu.
        file->addAction(QStringLiteral("Add Subscription…"));
    }
    void TearDown() override {
        // The controller refers to the fake and the router and works on objects of the context, so
        // it goes before the database manager. After the reset below, context, feed and episode
        // must not be used.
        controller.reset();
        DatabaseManager::resetSharedDatabaseManagerForTesting();
        DatabaseManager::setFatalExitHandler({});
        home.reset();
    }
    // The hash is made from the guid ("g1" gives "g1-hash"), so episodes need different guids to
    // be told apart.
    CDEpisode* makeEpisode(const QString& title, const QString& guid) {
        auto* e = context->insert<CDEpisode>(QStringLiteral("Episode"));
        e->setTitle(title);
        e->setGuid(guid);
        e->setFeed(feed);
        e->setObjectHash(guid + QStringLiteral("-hash"));
        return e;
    }
    // The index is independent of the order of the calls, which lets a case add chapters out of
    // order.
    void addChapter(CDEpisode* e, int index, const QString& title) {
        auto* c = context->insert<CDChapter>(QStringLiteral("Chapter"));
        c->setIndex(index);
        c->setTitle(title);
        e->addChapter(c);
    }

    std::unique_ptr<TempHome> home;
    BRManagedObjectContext* context = nullptr;
    CDFeed* feed = nullptr;
    CDEpisode* episode = nullptr;
    FakeMenuServices services;
    CommandRouter router;
    std::unique_ptr<BRMenuController> controller;
    std::unique_ptr<QMenu> file;
};

// The queue is filled before awake() and no signal follows, so awake() itself has to build the
// menus from the current state. The session has no episode, yet Up Next still lists its entry.
TEST_F(MenuControllerTest, MenusShowNoneWithoutAnEpisodeAndUpNextWhateverTheEpisode) {
    auto* next = makeEpisode(QStringLiteral("Show: Second"), QStringLiteral("g2"));
    services.queue = {next};
    controller->awake(file.get());
    EXPECT_EQ(titles(controller->chaptersMenu()), QStringList{QStringLiteral("None")});
    EXPECT_EQ(titles(controller->bookmarksMenu()), QStringList{QStringLiteral("None")});
    // "Show: Second" in the feed "Show" becomes "Show - Second": the feed title, a dash, then the
    // episode title without its prefix.
    EXPECT_EQ(titles(controller->upNextMenu()), QStringList{QStringLiteral("Show - Second")});
    EXPECT_TRUE(titles(controller->audioOutputMenu()).isEmpty());
    EXPECT_FALSE(controller->chaptersMenu()->actions().first()->isEnabled());

    QAction* upNext = controller->upNextMenu()->actions().first();
    ASSERT_TRUE(router.sendAction(upNext));
    ASSERT_EQ(services.played.size(), 1);
    EXPECT_EQ(services.played.first().first, next);
}

// Two chapters share the title "Talk", with indexes 0 and 2. Sending the third item must play
// index 2, which a lookup by title could not guarantee.
TEST_F(MenuControllerTest, ChaptersOfTheSameTitlePlayTheirOwnChapterAndFollowTheEngine) {
    // Added as 1, 0, 2 but expected in index order: Talk, Intro, Talk.
    addChapter(episode, 1, QStringLiteral("Intro"));
    addChapter(episode, 0, QStringLiteral("Talk"));
    addChapter(episode, 2, QStringLiteral("Talk"));
    controller->awake(file.get());
    services.episode = episode;
    // awake() ran without an episode; the menu is read right after this signal, so it has to be
    // rebuilt before the emit returns.
    Q_EMIT services.episodeChanged();
    ASSERT_EQ(titles(controller->chaptersMenu()),
              (QStringList{QStringLiteral("Talk"), QStringLiteral("Intro"), QStringLiteral("Talk")}));

    // No signal tells of a chapter change here: the check mark is brought up to date when the menu
    // is validated.
    services.chapter = 2;
    router.validateMenu(controller->chaptersMenu());
    const QList<QAction*> items = controller->chaptersMenu()->actions();
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[2]->isChecked());
    ASSERT_TRUE(router.sendAction(items[2]));
    ASSERT_EQ(services.playedChapters.size(), 1);
    EXPECT_EQ(services.playedChapters.first()->index(), 2);

    // Sheets on the main window turn every item off.
    services.sheet = true;
    EXPECT_FALSE(router.validate(items[0]));
}

TEST_F(MenuControllerTest, AddBookmarkStoresItAtTheEngineTimeAndListsItAtOnce) {
    feed->setSourceURL(Url(QStringLiteral("https://example.org/feed.xml")));
    controller->awake(file.get());
    // A free-standing action with the controller as its explicit target, so validation and sending
    // reach it without a menu around it.
    QAction add(QStringLiteral("Add Bookmark"));
    CommandRouter::setAction(&add, QStringLiteral("addBookmark:"));
    CommandRouter::setTarget(&add, controller.get());
    EXPECT_FALSE(router.validate(&add)) << "no episode, engine closed";
    services.episode = episode;
    services.ready = true;
    services.time = 75.5;
    Q_EMIT services.episodeChanged();
    ASSERT_TRUE(router.sendAction(&add));

    // Read straight after sendAction() with no event loop in between, so storing and listing must
    // both happen within the command.
    ASSERT_EQ(titles(controller->bookmarksMenu()), QStringList{QStringLiteral("Untitled")});
    auto bookmarks = context->fetch<CDBookmark>(FetchRequest(QStringLiteral("Bookmark")));
    ASSERT_EQ(bookmarks.size(), 1);
    // 75.5 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(bookmarks.first()->position(), 75.5);
    EXPECT_EQ(bookmarks.first()->episodeHash(), episode->objectHash());
    EXPECT_EQ(bookmarks.first()->episodeTitle(), QStringLiteral("Pilot"));
    EXPECT_EQ(bookmarks.first()->feedURL().absoluteString(), QStringLiteral("https://example.org/feed.xml"));
    EXPECT_EQ(services.log, QStringList{QStringLiteral("show Untitled")});

    // Choosing it plays the session's episode from there.
    ASSERT_TRUE(router.sendAction(controller->bookmarksMenu()->actions().first()));
    ASSERT_EQ(services.played.size(), 1);
    EXPECT_EQ(services.played.first(), std::make_pair(episode, 75.5));
}

// The account is off during awake(), so the File menu stays at one item until the signal.
TEST_F(MenuControllerTest, SyncItemsComeOnceAndGoWithSyncingAndShowTheLastSync) {
    controller->awake(file.get());
    EXPECT_EQ(file->actions().size(), 1);
    services.syncingEnabled = true;
    // The signal and the direct call after it both ask for the sync items, and the list must still
    // hold just one set.
    Q_EMIT services.syncingEnabledChanged();
    controller->setShowSyncMenu(true);
    ASSERT_EQ(titles(file.get()), (QStringList{QStringLiteral("Add Subscription…"), QStringLiteral("-"),
                                               QStringLiteral("Sync Now"), QStringLiteral("Full Sync Now"),
                                               QStringLiteral("Updating…")}));
    QAction* date = file->actions().last();
    // The date item is a label: validating it answers false but sets its text on the way. Without
    // a last sync the text is "Updating…".
    EXPECT_FALSE(router.validate(date));
    EXPECT_EQ(date->text(), QStringLiteral("Updating…"));
    services.lastSync = QDateTime::currentDateTime();
    router.validate(date);
    EXPECT_TRUE(date->text().startsWith(QStringLiteral("Last Updated: "))) << qPrintable(date->text());
    // A running sync takes precedence over the known date.
    services.syncing = true;
    router.validate(date);
    EXPECT_EQ(date->text(), QStringLiteral("Updating…"));
    ASSERT_TRUE(router.sendAction(file->actions()[2]));
    EXPECT_EQ(services.log, QStringList{QStringLiteral("syncAll")});
    // Full Sync Now forgets the change logs first; both are off without an account.
    QAction* fullSync = file->actions()[3];
    EXPECT_TRUE(router.validate(fullSync));
    ASSERT_TRUE(router.sendAction(fullSync));
    // The first "syncAll" is from Sync Now; Full Sync Now adds "reset" and then its own "syncAll".
    EXPECT_EQ(services.log, (QStringList{"syncAll", "reset", "syncAll"}));
    services.syncingEnabled = false;
    // Validation asks for the account each time, so the items are off even before the signal
    // removes them.
    EXPECT_FALSE(router.validate(fullSync));
    EXPECT_FALSE(router.validate(file->actions()[2]));
    Q_EMIT services.syncingEnabledChanged();
    EXPECT_EQ(titles(file.get()), QStringList{QStringLiteral("Add Subscription…")});
    controller->setShowSyncMenu(false);
    EXPECT_EQ(file->actions().size(), 1);
}

TEST_F(MenuControllerTest, AudioOutputMenuChecksTheEngineEndpointAndSwitchesToTheChosenOne) {
    services.endpoints = {{QStringLiteral("a"), QStringLiteral("Speakers")},
                          {QStringLiteral("b"), QStringLiteral("Headset")}};
    services.current = services.endpoints[0];
    controller->awake(file.get());
    // Check marks are set by validation, from the endpoint the fake reports as current: "a",
    // Speakers.
    router.validateMenu(controller->audioOutputMenu());
    const QList<QAction*> items = controller->audioOutputMenu()->actions();
    ASSERT_EQ(titles(controller->audioOutputMenu()),
              (QStringList{QStringLiteral("Speakers"), QStringLiteral("Headset")}));
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());
    ASSERT_TRUE(router.sendAction(items[1]));
    EXPECT_EQ(services.current.identifier, QStringLiteral("b"));
}

} // namespace
