#include "BRActivityManager.h"
#include "BRApplicationCommands.h"
#include "BRDefaultCommandServices.h"
#include "BRDefaultShellServices.h"
#include "BRGettingStartedWindowController.h"
#include "BROAuth2AccountStore.h"
#include "BRSharingHostBridge.h"
#include "BRSharingManager.h"
#include "BRSpeedSetting.h"
#include "BRStoragePreferencesController.h"
#include "BRStorageSheetController.h"
#include "BRSubscriptionSettingsSheetController.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CommandRouter.h"
#include "CredentialsPrompt.h"
#include "DownloadManagerFixture.h"
#include "FakeSecretStore.h"
#include "QtPrinters.h"
#include "SecretStore.h"
#include "UserDefaults.h"
#include "Wait.h"

#include "StoreLists.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

class PreferenceSheetsTest : public DownloadManagerTest {
protected:
    void SetUp() override {
        DownloadManagerTest::SetUp();
        UserDefaults::standardUserDefaults().registerDefaultsFromFile(QStringLiteral(":/Defaults.plist"));
        context = DatabaseManager::sharedDatabaseManager()->objectContext();
        feed = context->insert<CDFeed>(QStringLiteral("Feed"));
        feed->setSourceURL(server.url(QStringLiteral("/feed.xml")));
        feed->setTitle(QStringLiteral("The Show"));
        feed->setSubscribed(true);
        BRSpeedSetting::setHandlerForTesting([this] { ++speedChanges; });
    }
    void TearDown() override {
        BRSpeedSetting::setHandlerForTesting({});
        DownloadManagerTest::TearDown();
    }
    CDEpisode* episode(int i, qint64 publishedAt = 0) {
        auto* e = context->insert<CDEpisode>(QStringLiteral("Episode"));
        e->setObjectHash(QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('a')));
        e->setGuid(QString::number(i));
        e->setTitle(QStringLiteral("Episode %1").arg(i));
        e->setPubDate(QDateTime::fromSecsSinceEpoch(publishedAt ? publishedAt : 1000 * i));
        e->setFeed(feed);
        auto* m = context->insert<CDMedium>(QStringLiteral("Medium"));
        m->setFileURL(server.url(QStringLiteral("/e%1.mp3").arg(i)));
        m->setMimeType(QStringLiteral("audio/mpeg"));
        m->setByteSize(1000);
        e->addMedium(m);
        return e;
    }
    CacheManager* downloads() { return CacheManager::sharedCacheManager(); }
    // A finished download placed by hand, announced as a finished download is.
    void place(CDEpisode* e, qint64 bytes) {
        QFile f(downloads()->URLForCachedEpisode(e).toLocalFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }
    void placePartial(CDEpisode* e, qint64 bytes) {
        QFile f(downloads()->tempURLForCachedEpisode(e).toLocalFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }
    QStringList titles(const BRStorageSheetController& sheet) {
        QStringList result;
        for (CDEpisode* e : sheet.downloadedContent())
            result << e->title();
        return result;
    }

    BRManagedObjectContext* context = nullptr;
    CDFeed* feed = nullptr;
    int speedChanges = 0;
};

} // namespace

TEST_F(PreferenceSheetsTest, TheStorageSheetListsDownloadsAndDeletesWhatTheUserChooses) {
    CDEpisode* played = episode(1);
    CDEpisode* starred = episode(2);
    CDEpisode* both = episode(3);
    CDEpisode* partial = episode(4);
    played->setConsumed(true);
    starred->setStarred(true);
    place(played, 1000);
    place(starred, 2000);
    place(both, 3000);
    placePartial(both, 500);
    placePartial(partial, 400);
    downloads()->saveFileIndex();

    BRStoragePreferencesController pane;
    EXPECT_FALSE(pane.sizeLabel()->text().isEmpty());
    pane.showDownloadedContent();
    ASSERT_NE(pane.storageSheetController(), nullptr);
    BRStorageSheetController& sheet = *pane.storageSheetController();
    // Finished then partial, oldest first; an episode with both files is listed twice.
    ASSERT_TRUE(waitUntil([&] { return sheet.downloadedContent().size() == 5; }));
    EXPECT_EQ(titles(sheet), (QStringList{"Episode 1", "Episode 2", "Episode 3", "Episode 3", "Episode 4"}));
    EXPECT_EQ(sheet.tableView()->item(1, 2)->text(), BRStorageSheetController::fileSizeString(2000));

    // Backspace with a modifier is the table's own; without one it deletes the selection,
    // starred or not.
    sheet.tableView()->selectRow(1);
    QTest::keyClick(sheet.tableView(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(downloads()->episodeIsCached(starred));
    QTest::keyClick(sheet.tableView(), Qt::Key_Backspace);
    EXPECT_FALSE(downloads()->episodeIsCached(starred));
    ASSERT_TRUE(waitUntil([&] { return !titles(sheet).contains(QStringLiteral("Episode 2")); }));

    // Played ones go; unplayed ones stay, finished or partial.
    sheet.deleteAllPlayed();
    EXPECT_FALSE(downloads()->episodeIsCached(played));
    EXPECT_TRUE(downloads()->episodeIsCached(both));
    EXPECT_TRUE(QFile::exists(downloads()->tempURLForCachedEpisode(partial).toLocalFile()));

    // An episode deleted from the library meanwhile leaves the list.
    context->deleteObject(both);
    ASSERT_TRUE(waitUntil([&] { return !titles(sheet).contains(QStringLiteral("Episode 3")); }));
    sheet.deleteAllPlayed();
    EXPECT_EQ(titles(sheet), QStringList{"Episode 4"});

    // Edit ▸ Delete reaches the table while it has the focus; without a selection it deletes nothing.
    BRDefaultCommandServices services;
    BRApplicationCommands commands(services, [] { return nullptr; });
    QAction remove;
    CommandRouter::setAction(&remove, QStringLiteral("delete:"));
    sheet.tableView()->clearFocus();
    EXPECT_FALSE(commands.validateMenuItem(&remove));
    QApplication::setActiveWindow(&sheet);
    sheet.tableView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == sheet.tableView(); }));
    sheet.tableView()->clearSelection();
    EXPECT_TRUE(commands.validateMenuItem(&remove));
    commands.performAction(QStringLiteral("delete:"), &remove); // beeps
    EXPECT_TRUE(QFile::exists(downloads()->tempURLForCachedEpisode(partial).toLocalFile()));
    sheet.tableView()->selectRow(0);
    commands.performAction(QStringLiteral("delete:"), &remove);
    EXPECT_FALSE(QFile::exists(downloads()->tempURLForCachedEpisode(partial).toLocalFile()));
    ASSERT_TRUE(waitUntil([&] { return titles(sheet).isEmpty(); }));

    // Done ends the sheet and lets the pane open a new one.
    sheet.done();
    EXPECT_TRUE(waitUntil([&] { return pane.storageSheetController() == nullptr; }));
}

TEST_F(PreferenceSheetsTest, DeleteAllWhileADownloadRunsTellsTheUserAndKeepsTheFiles) {
    CDEpisode* kept = episode(1);
    place(kept, 1000);
    LoopbackHttpServer::Response slow = LoopbackHttpServer::Response::generated(200000, "audio/mpeg");
    slow.bytesPerSecond = 2000;
    server.setResponse(QStringLiteral("/e2.mp3"), slow);
    ASSERT_TRUE(downloads()->cacheEpisode(episode(2)));

    BRStorageSheetController* sheet = BRStorageSheetController::windowController();
    sheet->deleteAll();
    ASSERT_NE(sheet->alert(), nullptr);
    EXPECT_TRUE(sheet->alert()->isVisible());
    EXPECT_EQ(sheet->alert()->text(), QStringLiteral("Downloads are in progress."));
    EXPECT_TRUE(downloads()->episodeIsCached(kept));
    sheet->alert()->accept();

    // With nothing downloading, everything goes and nobody is bothered.
    downloads()->cancelCaching();
    ASSERT_TRUE(waitUntil([&] { return !downloads()->isCaching(); }));
    sheet->deleteAll();
    EXPECT_FALSE(downloads()->episodeIsCached(kept));
    EXPECT_TRUE(sheet->alert() == nullptr || !sheet->alert()->isVisible());
    delete sheet;
}

TEST_F(PreferenceSheetsTest, AChangedStorageLimitAppliesAtOnceAndKeepsStarredFiles) {
    constexpr qint64 MB = 1048576;
    CDEpisode* old = episode(1);
    CDEpisode* starred = episode(2);
    CDEpisode* recent = episode(3);
    starred->setStarred(true);
    old->setConsumed(true);
    starred->setConsumed(true);
    place(old, MB);
    place(starred, 2 * MB);
    place(recent, MB / 2);
    downloads()->saveFileIndex();

    BRStoragePreferencesController pane;
    QComboBox* limit = pane.storageLimitPopUpButton();
    EXPECT_EQ(limit->currentData().toInt(), 0);
    // Below every file's size: all but the starred one go, without waiting for a download.
    limit->addItem(QStringLiteral("1 MB"), 1);
    limit->setCurrentIndex(limit->count() - 1);
    Q_EMIT limit->activated(limit->count() - 1);
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("AutoCacheStorageLimit")), 1);
    EXPECT_FALSE(downloads()->episodeIsCached(old));
    EXPECT_FALSE(downloads()->episodeIsCached(recent));
    EXPECT_TRUE(downloads()->episodeIsCached(starred));
    ASSERT_TRUE(waitUntil([&] { return pane.sizeLabel()->text().startsWith(QStringLiteral("2.")); }));
}

TEST_F(PreferenceSheetsTest, TheStoragePaneSwitchesTheLocalNetworkServiceOffAndOn) {
    BRStoragePreferencesController pane;
    QCheckBox* sharing = pane.localNetworkSharingCheckBox();
    ASSERT_NE(sharing, nullptr);
    EXPECT_TRUE(sharing->isChecked()); // on unless the user switches it off
    EXPECT_TRUE(CacheManager::localNetworkSharingEnabled());
    sharing->click();
    EXPECT_FALSE(CacheManager::localNetworkSharingEnabled());
    // Kept for the next launch.
    UserDefaults::standardUserDefaults().reopen();
    EXPECT_FALSE(CacheManager::localNetworkSharingEnabled());
    BRStoragePreferencesController relaunched;
    EXPECT_FALSE(relaunched.localNetworkSharingCheckBox()->isChecked());
}

// The pane names the kept episodes as the rest of the program does.
TEST_F(PreferenceSheetsTest, TheStoragePaneCallsKeptEpisodesFavorites) {
    BRStoragePreferencesController pane;
    QStringList texts;
    for (const QLabel* label : pane.findChildren<QLabel*>())
        texts << label->text();
    const QString all = texts.join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QStringLiteral("starred"), Qt::CaseInsensitive)) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Favorites keep theirs"))) << all.toStdString();
}

TEST_F(PreferenceSheetsTest, SubscriptionSettingsFollowTheGlobalValuesUntilTheUserPicksOne) {
    auto& defaults = UserDefaults::standardUserDefaults();
    using Sheet = BRSubscriptionSettingsSheetController;
    std::unique_ptr<Sheet> sheet(Sheet::windowControllerWithFeed(feed));
    EXPECT_EQ(sheet->autoRefreshTag(), 4u);
    EXPECT_EQ(sheet->playerSkipBackPeriodTag(), 15u);
    EXPECT_TRUE(sheet->autoCacheAudio());
    EXPECT_FALSE(sheet->resetButtonEnabled());
    EXPECT_FALSE(sheet->resetButton()->isEnabled());

    // The value shown stores nothing; another one is the subscription's own from now on.
    sheet->setAutoRefreshTag(4);
    EXPECT_TRUE(feed->propertyKeys().isEmpty());
    QComboBox* refresh = sheet->popUpButton(Sheet::AutoRefresh);
    const int hourly = refresh->findData(5);
    refresh->setCurrentIndex(hourly);
    Q_EMIT refresh->activated(hourly);
    EXPECT_EQ(feed->integerForKey(QStringLiteral("AutoRefresh")), 5);
    EXPECT_TRUE(sheet->resetButton()->isEnabled());
    sheet->checkBox(Sheet::AutoCacheVideo)->click();
    EXPECT_TRUE(feed->boolForKey(QStringLiteral("AutoCacheNewVideoEpisodes")));
    EXPECT_EQ(speedChanges, 0);
    sheet->setPlaybackSpeedTag(1);
    EXPECT_EQ(speedChanges, 1); // a playing episode of any subscription takes it at once

    // Global changes reach what the subscription does not override, while the sheet is open.
    defaults.setInteger(QStringLiteral("PlayerSkipBackPeriod"), 45);
    defaults.setInteger(QStringLiteral("AutoRefresh"), 2);
    EXPECT_EQ(sheet->playerSkipBackPeriodTag(), 45u);
    EXPECT_EQ(sheet->popUpButton(Sheet::PlayerSkipBackPeriod)->currentData().toInt(), 45);
    EXPECT_EQ(sheet->autoRefreshTag(), 5u);

    // Cancel keeps what was written; the handler hears false.
    int ended = 0;
    bool confirmed = true;
    sheet->beginSheetForWindow(nullptr, [&](bool ok) {
        ++ended;
        confirmed = ok;
    });
    sheet->cancel();
    sheet->cancel();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(feed->integerForKey(QStringLiteral("AutoRefresh")), 5);

    // The values survive a restart once the library is saved, as it is at shut-down.
    DatabaseManager::sharedDatabaseManager()->saveAndSync(false);
    const QString feedURI = feed->objectID().uriRepresentation().toString();
    CacheManager::resetSharedCacheManagerForTesting();
    relaunch();
    feed = objectAt<CDFeed>(feedURI);
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->integerForKey(QStringLiteral("AutoRefresh")), 5);
    EXPECT_EQ(feed->integerForKey(QStringLiteral("DefaultPlaybackSpeed")), 1);

    // Reset removes every setting of its own, title and sort order too, and shows the globals.
    feed->setString(QStringLiteral("My Name"), QStringLiteral("UserDefinedFeedName"));
    feed->setString(QStringLiteral("OlderFirst"), QStringLiteral("FeedSortOrder"));
    std::unique_ptr<Sheet> again(Sheet::windowControllerWithFeed(feed));
    EXPECT_EQ(again->autoRefreshTag(), 5u);
    again->reset();
    EXPECT_TRUE(feed->propertyKeys().isEmpty());
    EXPECT_EQ(again->autoRefreshTag(), 2u);
    EXPECT_FALSE(again->resetButton()->isEnabled());
    EXPECT_EQ(speedChanges, 2);
}

TEST_F(PreferenceSheetsTest, TheFirstRunWindowComesOnANewProfileOnly) {
    using Window = BRGettingStartedWindowController;
    auto& defaults = UserDefaults::standardUserDefaults();
    EXPECT_TRUE(Window::canBeDisplayed(nullptr)); // no Flattr service: always
    BRDefaultShellServices services;
    int shown = 0;
    services.setGettingStartedPresenter([&shown] { ++shown; });
    ASSERT_TRUE(services.gettingStartedShouldDisplayAtStartup());
    services.showGettingStarted();
    EXPECT_EQ(shown, 1);
    // The next launch reads the settings file anew: no welcome any more.
    defaults.reopen();
    defaults.registerDefaultsFromFile(QStringLiteral(":/Defaults.plist"));
    EXPECT_FALSE(services.gettingStartedShouldDisplayAtStartup());

    // The window's own check box brings it back.
    int directories = 0;
    std::function<void()> endDirectory;
    std::unique_ptr<Window> window(Window::windowController([&](QWidget*, std::function<void()> done) {
        ++directories;
        endDirectory = std::move(done);
        return true;
    }));
    window->displayAtStartupButton()->click();
    EXPECT_TRUE(services.gettingStartedShouldDisplayAtStartup());

    EXPECT_EQ(window->continueButton()->text(), QStringLiteral("Close"));
    EXPECT_FALSE(window->cloudSignInButton()->isEnabled()); // no cloud in this build
    EXPECT_TRUE(window->flattrButton()->isHidden());
    // show() runs the window modally: what follows happens while it waits.
    bool modal = false;
    QTimer::singleShot(0, window.get(), [&] {
        modal = QApplication::activeModalWidget() == window.get();
        window->subscribeButton()->click();
        window->subscribeButton()->click(); // the sheet is up: nothing more
        EXPECT_EQ(directories, 1);
        endDirectory();
        window->subscribeButton()->click();
        EXPECT_EQ(directories, 2);
        // Closing saves the library.
        feed->setTitle(QStringLiteral("Renamed"));
        EXPECT_TRUE(context->hasChanges());
        window->continueButton()->click();
    });
    window->show();
    EXPECT_TRUE(modal);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(PreferenceSheetsTest, WithFlattrSignedInAndSubscriptionsTheFirstRunWindowStaysAway) {
    using Window = BRGettingStartedWindowController;
    struct Flattr : Window::FlattrService {
        bool signedIn = false;
        int signIns = 0;
        bool isAvailable() override { return true; }
        bool isSignedIn() override { return signedIn; }
        void signIn(QWidget*, std::function<void()> completion) override {
            ++signIns;
            signedIn = true;
            completion();
        }
    } flattr;
    auto library = [] { return DatabaseManager::sharedDatabaseManager()->listStore()->feeds(); };
    ASSERT_TRUE(waitUntil([&] { return library().size() == 1; }));
    // Not signed in: shown even with subscriptions; the button reads Continue and stays so.
    EXPECT_TRUE(Window::canBeDisplayed(&flattr));
    std::unique_ptr<Window> window(Window::windowController({}, nullptr, &flattr));
    EXPECT_EQ(window->continueButtonTitle(), QStringLiteral("Continue"));
    EXPECT_FALSE(window->flattrButton()->isHidden());
    window->flattrButton()->click();
    EXPECT_EQ(flattr.signIns, 1);
    EXPECT_EQ(window->continueButton()->text(), QStringLiteral("Continue"));
    // Signed in with subscriptions: not at start-up; with an empty library it may show again.
    EXPECT_FALSE(Window::canBeDisplayed(&flattr));
    EXPECT_FALSE(Window::shouldDisplayAtStartup(&flattr));
    // The menu command asks the service it was handed.
    BRShellPorts ports;
    ports.flattr = &flattr;
    EXPECT_FALSE(BRDefaultCommandServices(ports).gettingStartedCanBeDisplayed());
    context->deleteObject(feed);
    ASSERT_TRUE(waitUntil([&] { return library().isEmpty(); }));
    EXPECT_TRUE(Window::canBeDisplayed(&flattr));
}

namespace {

// The Tipjar plug-in's service as the host sees it: signs in with a user name and password.
class FlattrService : public QObject, public BRSharingService, public BRSharingAuthentication {
    Q_OBJECT
    Q_INTERFACES(BRSharingService BRSharingAuthentication)
public:
    QString name() const override { return QStringLiteral("Flattr"); }
    QImage logo() const override { return {}; }
    QString menuTitle() const override { return QStringLiteral("Flattr this"); }
    qint64 menuGroup() const override { return 5; }
    qint64 authenticationMethod() const override { return BRSharingAuthenticationPassword; }
    QUrl httpAuthenticationURL() const override { return QUrl(QStringLiteral("https://flattr.example/")); }
};

class AcceptingPrompt : public CredentialsPrompt {
public:
    void requestCredentials(const Url&, const QString&, bool, Completion completion) override {
        completion(true, QStringLiteral("ann"), QStringLiteral("s3cret"));
    }
};

} // namespace

TEST_F(PreferenceSheetsTest, TheFirstRunWindowSignsInToTheSharingHostsFlattrService) {
    using Window = BRGettingStartedWindowController;
    BROAuth2AccountStore accounts(std::make_shared<FakeSecretStore>());
    BRSharingManager host;
    host.setAccountStore(&accounts);
    host.setCredentialsPrompt(std::make_shared<AcceptingPrompt>());
    BRFlattrSignIn flattr(&host);
    ASSERT_TRUE(
        waitUntil([] { return DatabaseManager::sharedDatabaseManager()->listStore()->feeds().size() == 1; }));

    // Without the Tipjar plug-in there is no Flattr step and the window can always show.
    EXPECT_FALSE(Window::flattrIsAvailableAndNotSignedIn(&flattr));
    EXPECT_TRUE(Window::canBeDisplayed(&flattr));
    std::unique_ptr<Window> without(Window::windowController({}, nullptr, &flattr));
    EXPECT_TRUE(without->flattrButton()->isHidden());
    without->signInWithFlattr(); // nothing to sign in to

    FlattrService service;
    host.addServices({&service});
    EXPECT_TRUE(Window::flattrIsAvailableAndNotSignedIn(&flattr));
    std::unique_ptr<Window> window(Window::windowController({}, nullptr, &flattr));
    EXPECT_FALSE(window->flattrButton()->isHidden());
    EXPECT_EQ(window->continueButtonTitle(), QStringLiteral("Continue"));
    QTimer::singleShot(0, window.get(), [&] {
        window->flattrButton()->click();
        // The sign-in attached to the first-run window; the step goes once signed in.
        EXPECT_EQ(host.modalWindow(), window.get());
        EXPECT_TRUE(host.hasAccount(&service));
        EXPECT_TRUE(window->flattrButton()->isHidden());
        EXPECT_EQ(window->continueButton()->text(), QStringLiteral("Continue"));
        window->continueButton()->click();
    });
    window->show();
    EXPECT_TRUE(Window::flattrIsAvailableAndSignedIn(&flattr));
    EXPECT_FALSE(Window::canBeDisplayed(&flattr)); // subscriptions and Flattr signed in
}

#include "PreferenceSheetsTest.moc"

// The first-run window's import shows "Importing <file>…" while it runs (the main window's own
// import reads "Importing… <file>").
TEST_F(PreferenceSheetsTest, TheFirstRunWindowsImportShowsItsActivity) {
    using Window = BRGettingStartedWindowController;
    const QString list = home->filePath(QStringLiteral("subscriptions.opml"));
    {
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?><opml version=\"1.0\"><body/></opml>");
    }
    std::unique_ptr<Window> window(Window::windowController({}));
    window->importButton()->click();
    auto* panel = window->findChild<QFileDialog*>();
    ASSERT_NE(panel, nullptr);
    Q_EMIT panel->fileSelected(list);
    QStringList titles;
    for (const BRActivityPtr& activity : BRActivityManager::sharedManager()->activities())
        titles << activity->title();
    EXPECT_EQ(titles, QStringList{QStringLiteral("Importing subscriptions.opml…")});
    panel->reject();
    EXPECT_TRUE(waitUntil([] { return BRActivityManager::sharedManager()->activities().isEmpty(); }));
}
