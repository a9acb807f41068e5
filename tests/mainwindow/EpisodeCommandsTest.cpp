/*
 * Runs the commands of the episode list's context menu against fake services. The fixture stores
 * four episodes, fills the controller's rows, creates the array controller and then the menu. A
 * test selects rows, validates or performs an item, and reads the result from the episodes and
 * from the calls and counters the services recorded. The sharing test adds fakes of its own for
 * services, alerts and notifications.
 */
#include "AlertPresenter.h"
#include "ArrayController.h"
#include "BRActivityManager.h"
#include "BREpisodesViewController.h"
#include "BRSharingManager.h"
#include "BRSharingPlugin.h"
#include "CDPlaylist.h"
#include "EpisodeStoreFixture.h"
#include "UserDefaults.h"
#include "UserNotificationCenter.h"
#include "Wait.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Replaces the array controller's source with a plain list. The rows are read once, when the array
// controller is created, so they must be filled before that; later changes to the list have no
// effect on it.
class TestEpisodesController : public BREpisodesViewController {
public:
    explicit TestEpisodesController(const BRWindowPorts& ports) : BREpisodesViewController(ports) {}
    QList<CDEpisode*> rows;
    ArrayController* createArrayController() override {
        auto* controller = new ArrayController(this);
        // A list of CDEpisode pointers doesn't convert to a list of ManagedObject pointers, so the
        // elements are copied one by one.
        QList<ManagedObject*> content;
        for (CDEpisode* e : rows)
            content << e;
        controller->setContent(content);
        return controller;
    }
};

// The menu is declared after the controller and so is destroyed before it. The base class is
// constructed first, which lets the controller's initializer call ports().
class EpisodeCommandsTest : public EpisodeStoreTest {
protected:
    void SetUp() override {
        EpisodeStoreTest::SetUp();
        feed = addFeed(QStringLiteral("Show"));
        for (int i = 0; i < 4; ++i)
            episodes << addEpisode(feed, QStringLiteral("E%1").arg(i), i + 1);
        // This save isn't counted by the services: the tests expect the counter to be 1 after
        // their first command.
        saveStore();
        controller.rows = episodes;
        controller.episodesArrayController();
        menu.reset(controller.menu());
    }
    // Items are found by object name, colon included. An unknown name gives null, and callers such
    // as run and validate's checks use the result at once, so the spelling must match exactly.
    QAction* item(const char* action) { return menu->findChild<QAction*>(QString::fromLatin1(action)); }
    // A context row of -1 means no row was clicked and the selection alone counts.
    void select(const QList<int>& rows, int contextRow = -1) {
        controller.episodesArrayController()->setSelectionIndexes(rows);
        controller.setContextClickedRow(contextRow);
    }
    // Validates every item as the menu does before it shows.
    void validate() {
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                controller.validateMenuItem(a);
    }
    // Performs the item directly, without opening the menu and without validating first, so the
    // tests that use it check the command's effect and not whether it was enabled.
    void run(const char* action) { controller.perform(item(action)); }

    CDFeed* feed = nullptr;
    QList<CDEpisode*> episodes;
    TestEpisodesController controller{ports()};
    std::unique_ptr<QMenu> menu;
};

TEST_F(EpisodeCommandsTest, MenuHasSeventeenCommandsAndSafeShortcuts) {
    QStringList names;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            names << a->objectName();
    EXPECT_EQ(names.size(), 17);
    EXPECT_EQ(item("deleteAllPlayed:")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace));
    EXPECT_EQ(item("downloadSelection:")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_EQ(item("markAsFavoriteSelection:")->text(), QStringLiteral("Mark as Favorit"));
}

TEST_F(EpisodeCommandsTest, CountedTitlesAndEnablingFollowTheClickedRows) {
    // With E1 downloaded and E2 played, rows 0 to 2 give the counts below: two files to download,
    // one to trash or export, two episodes to mark played and one to mark unplayed.
    services->cached = {episodes[1]};
    episodes[2]->setConsumed(true);
    struct Case {
        QList<int> selected;
        int contextRow;
        const char* action;
        QString title;
        bool enabled;
    } cases[] = {
        // Three selected, one of them downloaded.
        {{0, 1, 2}, -1, "downloadSelection:", "Download 2 Files", true},
        {{0, 1, 2}, -1, "deleteFileSelection:", "Move 1 File to Trash", true},
        {{0, 1, 2}, -1, "exportFileSelection:", "Export 1 File…", true},
        {{0, 1, 2}, -1, "markAsPlayedSelection:", "Mark 2 Episodes as Played", true},
        {{0, 1, 2}, -1, "markAsUnplayedSelection:", "Mark 1 Episode as Unplayed", true},
        {{0, 1, 2}, -1, "unmarkFavoriteSelection:", "Unmark 1 Favorite Episode", false}, // none kept of
                                                                                         // several
        {{0, 1, 2}, -1, "deleteSelection:", "Delete 3 Episodes", true},
        {{0, 1, 2}, -1, "showInFinderSelection:", "Show in File Manager", false},
        // A context click inside the selection acts on all of it.
        {{0, 1, 2}, 2, "markAsFavoriteSelection:", "Mark 3 Episodes as Favorite", true},
        // A context click outside the selection acts on that row alone.
        {{0, 2, 3}, 1, "downloadSelection:", "Download", false},
        {{0, 2, 3}, 1, "deleteFileSelection:", "Move to Trash", true},
        {{0, 2, 3}, 1, "exportFileSelection:", "Export…", true},
        {{0, 2, 3}, 1, "showInFinderSelection:", "Show in File Manager", true},
        {{0, 2, 3}, 1, "deleteSelection:", "Delete Episode", true},
        // Nothing clicked.
        {{}, -1, "playSelection:", "Play Now", false},
        {{}, -1, "markAllAsPlayed:", "Mark all as Played", true},
        {{}, -1, "deleteAllPlayed:", "Delete all Played", true},
    };
    for (const Case& c : cases) {
        select(c.selected, c.contextRow);
        // Titles and enabling are set during validation, so it must be repeated after every change
        // of selection, or the item would still show the previous case.
        validate();
        EXPECT_EQ(item(c.action)->text(), c.title) << c.action << " " << c.contextRow;
        EXPECT_EQ(item(c.action)->isEnabled(), c.enabled) << c.action << " " << c.contextRow;
    }
    // Two downloaded: no Show in File Manager.
    services->cached = {episodes[0], episodes[1]};
    // With both files present the export count rises to 2. Showing a file needs a single episode,
    // so it stays disabled although both are downloaded.
    select({0, 1});
    validate();
    EXPECT_FALSE(item("showInFinderSelection:")->isEnabled());
    EXPECT_EQ(item("exportFileSelection:")->text(), QStringLiteral("Export 2 Files…"));
}

TEST_F(EpisodeCommandsTest, MarksSaveOnceAndStopThePlayingEpisode) {
    services->current = episodes[1];
    // E3 is already played when the command runs, so the selection mixes played and unplayed
    // episodes.
    episodes[3]->setConsumed(true);
    select({0, 1, 3});
    run("markAsPlayedSelection:");
    EXPECT_TRUE(episodes[0]->consumed());
    EXPECT_TRUE(episodes[1]->consumed());
    // The playing episode, E1, is among the marked rows, so playback stops once. The three rows
    // share one save.
    EXPECT_EQ(services->stops, 1);
    EXPECT_EQ(services->saves, 1);
    EXPECT_EQ(services->suspensions, 0);

    run("markAllAsUnplayed:");
    for (CDEpisode* e : episodes)
        EXPECT_FALSE(e->consumed());
    EXPECT_EQ(services->stops, 1); // unmarking never stops
    EXPECT_EQ(services->saves, 2);

    select({2});
    run("markAllAsPlayed:"); // every row, whatever the selection
    for (CDEpisode* e : episodes)
        EXPECT_TRUE(e->consumed());
    // The previous step made E1 unplayed, so marking it played again stops playback a second time,
    // even though row 2 is the one selected.
    EXPECT_EQ(services->stops, 2);
    EXPECT_EQ(services->saves, 3);

    select({0, 2});
    run("markAsFavoriteSelection:");
    EXPECT_TRUE(episodes[0]->starred() && episodes[2]->starred());
    EXPECT_EQ(services->saves, 4);
    EXPECT_EQ(services->suspensions, 0);
}

// Only the plain prepend starts playback when nothing is playing: the first episode plays and the
// others go to the front of the queue. With an episode playing, all three are queued. The reversed
// and the append variants leave playback alone in either case, and Play Now takes the first
// selected episode and ignores the rest.
TEST_F(EpisodeCommandsTest, UpNextVariants) {
    struct Case {
        const char* action;
        CDEpisode* current;
        QStringList calls;
    } cases[] = {
        {"prependToUpNextSelection:", nullptr, {"play E0 0", "prepend E1,E3"}},
        {"prependToUpNextSelection:", episodes[2], {"prepend E0,E1,E3"}},
        {"prependReverseToUpNextSelection:", nullptr, {"prepend E3,E1,E0"}},
        {"appendToUpNextSelection:", nullptr, {"append E0,E1,E3"}},
        {"appendReverseToUpNextSelection:", nullptr, {"append E3,E1,E0"}},
        {"playSelection:", nullptr, {"play E0 0"}},
    };
    for (const Case& c : cases) {
        // The fake collects calls over time, so the list is emptied to compare each case by
        // itself.
        services->calls.clear();
        services->current = c.current;
        select({0, 1, 3});
        run(c.action);
        EXPECT_EQ(services->calls, c.calls) << c.action;
    }
}

// Deleting sets the archived flag on the episode and takes it out of the playlist and the queue.
// The episode object stays, which is why it can still be read afterwards.
TEST_F(EpisodeCommandsTest, DeleteArchivesAndLeavesTheStoreOnce) {
    auto* list = context()->insert<CDPlaylist>(QStringLiteral("Playlist"));
    list->addEpisode(episodes[0]);
    // The services are told about the playlist here; the delete command has to empty it through
    // them or through the episode.
    services->storeLists = {list};
    services->cached = {episodes[0]};
    episodes[3]->setConsumed(true);
    select({0});
    run("deleteSelection:");
    EXPECT_TRUE(episodes[0]->archived());
    EXPECT_TRUE(list->sortedEpisodes().isEmpty());
    // One deleted episode leads to exactly one removal call, and the save is shared with the
    // change to the playlist.
    EXPECT_EQ(services->calls, QStringList{"remove E0 0"});
    EXPECT_EQ(services->saves, 1);

    // Row 0 is still selected, but this command goes by the played state: E3 is archived and the
    // unplayed E1 is left alone.
    run("deleteAllPlayed:");
    EXPECT_TRUE(episodes[3]->archived());
    EXPECT_FALSE(episodes[1]->archived());
    EXPECT_EQ(services->saves, 2);
}

TEST_F(EpisodeCommandsTest, ExportReportsFilesThatFailed) {
    QTemporaryDir source, target;
    // The fake download manager keeps files at /tmp/<hash>.mp3; make them exist.
    for (CDEpisode* e : {episodes[0], episodes[1]}) {
        QFile f(QStringLiteral("/tmp/%1.mp3").arg(e->objectHash()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("audio");
    }
    // Both titles lose their forbidden character and become "Same Name", so the two exports
    // compete for one file name.
    episodes[0]->setTitle(QStringLiteral("Same: Name"));
    episodes[1]->setTitle(QStringLiteral("Same/ Name"));
    // The third one's file is missing: its copy fails and is reported.
    services->cached = {episodes[0], episodes[1], episodes[2]};
    // An existing file already holds the plain name. The two exports must therefore take the
    // suffixes 2 and 3 instead of overwriting it.
    QFile blocker(target.filePath(QStringLiteral("Same Name.mp3")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The placeholder shows that the handler really delivered a list and that the test isn't
    // reading an untouched variable.
    QStringList failed{QStringLiteral("not called")};
    bool finished = false;
    // With several files the target comes from the second chooser, which returns a folder. The
    // first returns a null string and so names no destination.
    controller.setExportChoosers([](const QString&) { return QString(); }, [&] { return target.path(); });
    controller.setExportFinishedHandler([&](const QStringList& f) {
        failed = f;
        finished = true;
    });
    select({0, 1, 2});
    run("exportFileSelection:");
    // The copies finish later, through the handler, so the folder can't be examined before the
    // wait ends.
    EXPECT_TRUE(waitUntil([&] { return finished; }));
    // A failure is reported by its full destination path, not by the episode or the source file.
    // The two good copies are still made.
    EXPECT_EQ(failed, QStringList{QDir(target.path()).filePath(QStringLiteral("E2.mp3"))});
    // Nothing replaced, no temporary files left.
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"Same Name 2.mp3", "Same Name 3.mp3", "Same Name.mp3"}));
    // These files lie outside the temporary directories, so they aren't removed along with them.
    for (CDEpisode* e : {episodes[0], episodes[1]})
        QFile::remove(QStringLiteral("/tmp/%1.mp3").arg(e->objectHash()));
}

} // namespace

namespace {

// A service that shares episodes and reports each share twice, as a faulty plug-in might.
class TwiceReportingService : public QObject, public BRSharingService, public BREpisodeSharing {
    Q_OBJECT
    Q_INTERFACES(BRSharingService BREpisodeSharing)
public:
    TwiceReportingService(QString name, qint64 group, QString title)
        : m_name(std::move(name)), m_group(group), m_title(std::move(title)) {}
    QString name() const override { return m_name; }
    QImage logo() const override { return {}; }
    QString menuTitle() const override { return m_title; }
    // The group decides where a service stands in the submenu; different groups are divided by a
    // separator.
    qint64 menuGroup() const override { return m_group; }
    bool canShareEpisode(const BRSharingObject&) override { return true; }
    // Both reports happen before this method returns: first a success with a message, then a
    // failure without one. A host that took the second would show an error after a successful
    // share.
    void shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo&,
                      BRSharingCompletionHandler completion) override {
        shared << episode.value(QStringLiteral("title")).toString();
        completion(true, {}, QStringLiteral("Shared"), false);
        completion(false, {}, {}, false);
    }
    QString m_name;
    qint64 m_group;
    QString m_title;
    QStringList shared;
};

// Keeps the message texts and never calls the completion, so no window opens and no answer is
// given.
class CountingAlerts : public AlertPresenter {
public:
    void present(const Alert& alert, QWidget*, Completion) override { shown << alert.messageText; }
    QStringList shown;
};

class CountingNotifications : public UserNotificationCenter {
public:
    // Title and subtitle are joined into one string so that a test can compare a notification in a
    // single step. The third argument is ignored.
    void deliverNotification(const QString& title, const QString& subtitle, const QString&) override {
        delivered << title + QStringLiteral(" | ") + subtitle;
    }
    QStringList delivered;
};

} // namespace

TEST_F(EpisodeCommandsTest, TheShareSubmenuListsSwitchedOnServicesAndAShareReportsOnce) {
    auto notifications = std::make_shared<CountingNotifications>();
    CountingAlerts alerts;
    // The path points to a folder name under the temporary directory, set before the shared
    // manager is first asked for, so the submenu holds just the services added below.
    UserDefaults::standardUserDefaults().setString(QStringLiteral("BuiltInPlugInsPath"),
                                                   QDir::temp().filePath(QStringLiteral("no-plugins")));
    BRSharingManager* host = BRSharingManager::sharedManager();
    BRActivityManager activities;
    // The activity manager and the alert presenter are locals passed by plain pointer, so the
    // shared manager must be reset before this test ends.
    host->setActivityManager(&activities);
    host->setUserNotifications(notifications);
    host->setAlertPresenter(&alerts);
    TwiceReportingService pocket(QStringLiteral("Pocket"), 3, QStringLiteral("Add to Pocket"));
    TwiceReportingService twitter(QStringLiteral("Twitter"), 1, QStringLiteral("Post on Twitter…"));
    TwiceReportingService mail(QStringLiteral("Mail"), 4, QStringLiteral("Send Email…"));
    host->addServices({&pocket, &twitter, &mail});
    // Switching off Twitter removes the only service in group 1. Pocket in group 3 and Mail in
    // group 4 remain, with one separator between them and none at the start.
    host->setEnabled(false, &twitter);

    // The menu made while the host exists has the Share submenu, with the switched-on services.
    menu.reset(controller.menu());
    QAction* shareItem = item("shareSelection:");
    ASSERT_NE(shareItem, nullptr);
    QMenu* share = shareItem->menu();
    QStringList titles;
    for (QAction* a : share->actions())
        titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(titles, (QStringList{"Add to Pocket", "-", "Send Email…"}));

    // Two clicked rows share nothing; one clicked row is the episode shared.
    select({0, 2}, 2);
    validate();
    EXPECT_FALSE(shareItem->isEnabled());
    // Row 1 is clicked outside the selection of row 0, so E1 is the episode shared and not E0.
    select({0}, 1);
    validate();
    EXPECT_TRUE(shareItem->isEnabled());
    // Validation also hands the clicked episode to the host, so it has to run before a service is
    // triggered.
    EXPECT_EQ(host->episode(), episodes[1]);
    // The submenu is never opened on screen, so its signal is sent by hand to let the services'
    // items be brought up to date.
    Q_EMIT share->aboutToShow();
    // Triggering a disabled action does nothing, so this is checked first; otherwise a missing
    // share would be hard to trace.
    ASSERT_TRUE(share->actions().first()->isEnabled());
    share->actions().first()->trigger();
    EXPECT_EQ(pocket.shared, QStringList{"E1"});
    // Reported twice, taken once: one notification, no error, the activity gone.
    EXPECT_EQ(notifications->delivered, QStringList{"Shared | Show - E1"});
    EXPECT_TRUE(alerts.shown.isEmpty());
    // The activity begun for the share must end with the first report and must not be left open or
    // revived by the second.
    EXPECT_TRUE(activities.activities().isEmpty());
    EXPECT_TRUE(mail.shared.isEmpty());

    // The host still points to the services, alerts and activities declared in this test, so it is
    // reset while they exist.
    BRSharingManager::resetSharedManagerForTesting();
}

#include "EpisodeCommandsTest.moc"
