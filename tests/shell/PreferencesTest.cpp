/*
 * Checks the preferences window, its general, playback and sync panes, and the About box by
 * operating their widgets and reading back both the widgets and what was stored. The fixture
 * points the desktop search paths into the test's home, so the handler lists depend on the entries
 * a test writes there, and it counts playback speed notifications. Panes are built after the files
 * they read, since their pop-ups are filled on construction. The sync pane is tested without a
 * service, with a fake whose state the test sets and announces by hand, and with the real account
 * service.
 */
#include "BRAboutWindowController.h"
#include "BRCloudAccountService.h"
#include "BRCloudAccountSheet.h"
#include "BRGeneralPreferencesController.h"
#include "BRPlaybackPreferencesController.h"
#include "BRPreferencesController.h"
#include "BRSpeedSetting.h"
#include "BRSyncPreferencesController.h"
#include "CloudAccountService.h"
#include "HVString.h"
#include "QtPrinters.h"
#include "SchemeHandlers.h"
#include "StoreFixture.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QStandardItemModel>
#include <QTextBrowser>
#include <QToolBar>

namespace {

// Settings written by the panes as they stand in the file (what the next launch reads).
QVariant storedValue(const QString& key) {
    // Reads the file through its own QSettings object, not through UserDefaults, so registered
    // defaults cannot stand in for a value that was not written. A missing key gives an invalid
    // QVariant.
    QSettings file(UserDefaults::standardUserDefaults().filePath(), QSettings::IniFormat);
    return file.value(key);
}

// Environment variables belong to the whole process, so each one changed in SetUp() is put back in
// TearDown() for the tests that follow.
class PreferencesTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        UserDefaults::standardUserDefaults().registerDefaultsFromFile(QStringLiteral(":/Defaults.plist"));
        // The desktop's application folders and mimeapps.list files, all inside the test's home.
        for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP"})
            saved.emplace_back(name, qgetenv(name));
        // The old values were saved by the loop above, before anything is overwritten. "system"
        // and "etc" need not exist; writeEntry() creates the first when a test asks for a system
        // entry.
        qputenv("XDG_DATA_DIRS", home->filePath(QStringLiteral("system")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", home->filePath(QStringLiteral("etc")).toUtf8());
        // With a desktop name set, lists named after that desktop would be consulted ahead of the
        // plain mimeapps.list.
        qunsetenv("XDG_CURRENT_DESKTOP");
        BRSpeedSetting::setHandlerForTesting([this] { ++speedChanges; });
    }
    void TearDown() override {
        // The handler captures this, so it is removed before the fixture goes away.
        BRSpeedSetting::setHandlerForTesting({});
        // qgetenv() gives a null array for a variable that was not set and an empty one for a
        // variable set to nothing. Testing isNull() rather than isEmpty() restores both cases as
        // they were.
        for (const auto& [name, value] : saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        StoreTest::TearDown();
    }

    // A desktop entry in the user's (or the system's) applications folder.
    QString writeEntry(const QString& relative, const QString& name, const QString& mimeTypes,
                       bool system = false, const QString& extra = {}) {
        // The system folder lies under the XDG_DATA_DIRS value from SetUp(); the user's is the
        // default data folder below home.
        const QString folder = system ? home->filePath(QStringLiteral("system/applications"))
                                      : home->filePath(QStringLiteral(".local/share/applications"));
        const QString path = folder + QLatin1Char('/') + relative;
        // relative may contain a subfolder: "vendor/news.desktop" needs "vendor" to exist, and its
        // desktop ID becomes "vendor-news.desktop".
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function
        // returns a path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // arg() replaces numbered places only, so the "%u" in Exec reaches the file unchanged.
        // extra comes last and still falls in the [Desktop Entry] group, so "Hidden=true\n" acts
        // as one more key of the entry.
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true %u\nMimeType=%2\n%3")
                       .arg(name, mimeTypes, extra)
                       .toUtf8());
        return path;
    }
    void writeMimeapps(const QString& text) {
        QDir().mkpath(home->filePath(QStringLiteral(".config")));
        QFile file(home->filePath(QStringLiteral(".config/mimeapps.list")));
        // Opening with WriteOnly truncates, so each call replaces the whole list.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    // Lists the rows as the user sees them, with "---" for a separator, which Qt marks through the
    // accessible description role. Separators count as rows: in "Reader, ---, News, Brimlet" the
    // index of Brimlet is 3.
    static QStringList items(QComboBox* box) {
        QStringList result;
        for (int i = 0; i < box->count(); ++i)
            result << (box->itemData(i, Qt::AccessibleDescriptionRole).toString() ==
                               QLatin1String("separator")
                           ? QStringLiteral("---")
                           : box->itemText(i));
        return result;
    }

    // The names are string literals, so keeping bare pointers is enough; a null value means the
    // variable was not set.
    std::vector<std::pair<const char*, QByteArray>> saved;
    int speedChanges = 0;
};

// A cloud account service whose state the test sets.
class FakeCloud : public CloudAccountService {
public:
    // The address doubles as the signed-in state: setting email signs in, clearing it signs out.
    bool isSyncingEnabled() const override { return !email.isEmpty(); }
    QString emailAddress() const override { return email; }
    bool needsPassword() const override { return passwordNeeded; }
    bool keepsTokenForThisRunOnly() const override { return tokenForThisRunOnly; }
    bool canSignIn() const override { return true; }
    bool canCreateAccount() const override { return true; }
    QUrl resetPasswordURL() const override { return QUrl(QStringLiteral("https://cloud.example/forgot")); }
    // No sheet is shown. The completion is kept so that the test decides when the sign-in succeeds
    // by calling signIn().
    void beginSignInSheet(QWidget*, std::function<void()> didSignIn) override {
        signIn = std::move(didSignIn);
    }
    void beginCreateAccountSheet(QWidget*, const QUrl& policy, std::function<void()> didSignIn) override {
        policyURL = policy;
        signIn = std::move(didSignIn);
    }
    void signOut() override {
        // Cleared before the notification, so a handler that reads the state sees the account
        // gone. changed must have been set by an observer, as calling an empty std::function
        // throws.
        email.clear();
        changed();
    }
    void syncAll() override { ++syncs; }
    // Holds one handler: a second observer would replace the first.
    void observeChanges(QObject*, std::function<void()> handler) override { changed = std::move(handler); }

    QString email;
    bool passwordNeeded = false;
    bool tokenForThisRunOnly = false;
    std::function<void()> signIn;
    std::function<void()> changed;
    QUrl policyURL;
    int syncs = 0;
};

} // namespace

TEST_F(PreferencesTest, TheWindowShowsGeneralFirstAndKeepsItsTopEdgeWhenSwitchingPanes) {
    // The sharing host's pane sits between Storage and Sync; a widget of another subsystem joins.
    QList<BRPreferencesPane*> panes = BRPreferencesController::standardPanes();
    auto* tall = new QWidget;
    // Taller than the general pane, so that switching to it forces the window to grow.
    tall->setMinimumHeight(700);
    // Index 3 comes after general, playback and storage, and moves the standard "sharing" pane
    // from 3 to 4.
    panes.insert(3, BRPreferencesPane::wrapping(QStringLiteral("extra"), QStringLiteral("Sharing"),
                                                QStringLiteral("SWSharing"), tall));
    BRPreferencesController window(panes);
    EXPECT_EQ(window.toolbarItemIdentifiers(),
              (QStringList{"general", "playback", "storage", "extra", "sharing", "sync"}));
    EXPECT_EQ(window.selectedPane()->identifier(), QStringLiteral("general"));
    EXPECT_TRUE(window.paneWithIdentifier(QStringLiteral("general"))->toolbarItem()->isChecked());
    EXPECT_EQ(window.toolbar()->actions().at(3)->text(), QStringLiteral("Sharing"));
    EXPECT_FALSE(window.toolbar()->actions().at(0)->icon().isNull());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The resize is animated: the height passes through steps, the top edge never moves.
    QSet<int> tops, heights;
    // Samples the geometry on each poll until the animation ends, then returns the final one. Both
    // sets keep growing over the calls, so the last check of tops covers every switch made before
    // it.
    auto settled = [&] {
        EXPECT_TRUE(waitUntil([&] {
            tops << window.geometry().top();
            heights << window.geometry().height();
            return !window.isResizing();
        }));
        return window.geometry();
    };
    const QRect general = window.geometry();
    window.selectToolbarItem(window.paneWithIdentifier(QStringLiteral("extra"))->toolbarItem());
    EXPECT_TRUE(tall->isVisible()); // the new pane shows at once, the window follows
    EXPECT_FALSE(window.paneWithIdentifier(QStringLiteral("general"))->isVisible());
    const QRect sharing = settled();
    EXPECT_EQ(tops, QSet<int>{general.top()});
    // Start and end make two heights; a third proves that a step in between was seen.
    EXPECT_GT(heights.size(), 2);
    EXPECT_EQ(sharing.width(), general.width());
    EXPECT_GT(sharing.height(), general.height()); // grows at the bottom
    // The same pane again: the same size.
    window.selectToolbarItem(window.paneWithIdentifier(QStringLiteral("extra"))->toolbarItem());
    // Compares the whole rectangle: choosing the current pane again must neither move nor resize
    // the window.
    EXPECT_EQ(settled(), sharing);
    // This switch goes through the action itself, as a click on the toolbar does, instead of
    // calling selectToolbarItem().
    window.paneWithIdentifier(QStringLiteral("general"))->toolbarItem()->trigger();
    EXPECT_EQ(settled().top(), general.top());
    EXPECT_EQ(window.geometry().height(), general.height()); // shrinks back at the bottom
    EXPECT_EQ(tops, QSet<int>{general.top()});
    EXPECT_TRUE(window.paneWithIdentifier(QStringLiteral("general"))->toolbarItem()->isChecked());

    // Showing again puts it back, centred, a quarter of the free height down.
    window.move(3, 5);
    window.show();
    const QRect free = window.screen()->availableGeometry();
    EXPECT_NEAR(window.frameGeometry().center().x(), free.center().x(), 2);
    // With 1000 pixels available and a window 600 high, 400 are free and the top edge sits 100
    // below the top of the area. The tolerance of 2 absorbs integer rounding.
    EXPECT_NEAR(window.frameGeometry().top() - free.top(),
                (free.height() - window.frameGeometry().height()) / 4, 2);
}

TEST_F(PreferencesTest, TheGeneralPaneListsTheSchemesHandlersWithTheDefaultFirst) {
    // The one entry that handles both schemes; the others concern "feed" only.
    writeEntry(QStringLiteral("org.brimlet.Brimlet.desktop"), QStringLiteral("Brimlet"),
               QStringLiteral("x-scheme-handler/pcast;x-scheme-handler/feed;"));
    writeEntry(QStringLiteral("reader.desktop"), QStringLiteral("Reader"),
               QStringLiteral("x-scheme-handler/feed;"), true);
    // Declares only text/plain, so it can reach the feed list only through the association added
    // below, under the ID "vendor-news.desktop".
    writeEntry(QStringLiteral("vendor/news.desktop"), QStringLiteral("News"), QStringLiteral("text/plain;"),
               true);
    // Hidden=true marks an entry as deleted, so it must not be listed although it names the
    // scheme.
    writeEntry(QStringLiteral("gone.desktop"), QStringLiteral("Gone"),
               QStringLiteral("x-scheme-handler/feed;"), true, QStringLiteral("Hidden=true\n"));
    writeEntry(QStringLiteral("unwanted.desktop"), QStringLiteral("Unwanted"),
               QStringLiteral("x-scheme-handler/feed;"), true);
    // News takes feed links through an added association; Unwanted is removed; Reader is the default.
    writeMimeapps(
        QStringLiteral("[Added Associations]\nx-scheme-handler/feed=vendor-news.desktop;\n"
                       "[Removed Associations]\nx-scheme-handler/feed=unwanted.desktop;\n"
                       "[Default Applications]\nx-scheme-handler/feed=missing.desktop;reader.desktop;\n"
                       "text/html=browser.desktop\n"));

    BRGeneralPreferencesController pane;
    // One application for "pcast": it is the default, checked, with nothing after it.
    EXPECT_EQ(items(pane.podcastAppsPopUpButton()), QStringList{"Brimlet"});
    // The check mark is item data in the pop-up's model, not a property of the combo box.
    auto* model = qobject_cast<QStandardItemModel*>(pane.podcastAppsPopUpButton()->model());
    EXPECT_EQ(model->item(0)->data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(pane.defaultPodcastClient()->bundleIdentifier, QStringLiteral("org.brimlet.Brimlet.desktop"));
    // "feed": the default first, then every other one, associations first.
    EXPECT_EQ(items(pane.feedReadersPopUpButton()), (QStringList{"Reader", "---", "News", "Brimlet"}));
    // Three handlers for four rows: the separator is not a handler.
    ASSERT_EQ(pane.feedReaders().size(), 3);

    // Choosing writes the user's mimeapps.list, keeps the rest, and rebuilds with the choice first.
    int beeps = 0;
    pane.setBeeper([&beeps] { ++beeps; });
    // Row 3 is Brimlet, counting the separator. Setting the index from code does not emit
    // activated(), so the pane's slot is called by hand.
    pane.feedReadersPopUpButton()->setCurrentIndex(3);
    pane.feedReadersPopUpButtonChanged();
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(items(pane.feedReadersPopUpButton()), (QStringList{"Brimlet", "---", "News", "Reader"}));
    EXPECT_EQ(SchemeHandlers::defaultHandlerForScheme(QStringLiteral("feed")),
              QStringLiteral("org.brimlet.Brimlet.desktop"));
    QFile list(home->filePath(QStringLiteral(".config/mimeapps.list")));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(list.readAll());
    // The new default replaces the former list of two, while the lines checked next, another
    // type's default and the removed association, have to survive the rewrite.
    EXPECT_TRUE(text.contains(QStringLiteral("x-scheme-handler/feed=org.brimlet.Brimlet.desktop;\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("text/html=browser.desktop")));
    EXPECT_TRUE(text.contains(QStringLiteral("x-scheme-handler/feed=unwanted.desktop;")));
    // Another pane reads the same choice.
    BRGeneralPreferencesController later;
    EXPECT_EQ(later.defaultFeedReader()->displayName, QStringLiteral("Brimlet"));

    // A file that cannot be written: a beep, and the pop-up shows the default that holds.
    list.close();
    // A folder of the same name makes the write fail whatever the user's permissions are, which a
    // read-only file would not do for root.
    QFile::remove(list.fileName());
    QDir().mkpath(list.fileName()); // a folder where the file should be
    // Row 2 is News. The attempt has to fail, so Brimlet must still be in row 0 afterwards.
    pane.feedReadersPopUpButton()->setCurrentIndex(2);
    pane.feedReadersPopUpButtonChanged();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(pane.feedReadersPopUpButton()->itemText(0), QStringLiteral("Brimlet"));
}

TEST_F(PreferencesTest, WithoutHandlersThePopUpsAreEmptyAndOnlyApplicationFoldersAndDownloadsAreOffered) {
    BRGeneralPreferencesController pane;
    // No desktop entries were written in this test, so both the list and the default are empty.
    EXPECT_EQ(pane.podcastAppsPopUpButton()->count(), 0);
    EXPECT_FALSE(pane.defaultPodcastClient().has_value());

    const QString user = home->filePath(QStringLiteral(".local/share/applications"));
    // Subfolders of an applications folder count. The last path shares the leading text
    // ".local/share/applications" but lies in a sibling folder, so comparing bare prefixes would
    // wrongly accept it. Downloads is taken from realHomeDirectory(), not from the test's home
    // path.
    const struct {
        QString path;
        bool offered;
    } cases[] = {
        {user + QStringLiteral("/a.desktop"), true},
        {user + QStringLiteral("/vendor/b.desktop"), true},
        {home->filePath(QStringLiteral("system/applications/c.desktop")), true},
        {QDir(realHomeDirectory()).filePath(QStringLiteral("Downloads/d.desktop")), true},
        {home->filePath(QStringLiteral("Documents/e.desktop")), false},
        {user + QStringLiteral("-other/f.desktop"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BRGeneralPreferencesController::isApplicationPathAccessible(c.path), c.offered)
            << c.path.toStdString();
}

TEST_F(PreferencesTest, PaneSettingsApplyAtOnceAndAreInTheSettingsFile) {
    BRPlaybackPreferencesController playback;
    QComboBox* speed = playback.speedPopUpButton();
    EXPECT_EQ(speed->currentData().toInt(), 0);
    // Looks the row up by its stored tag, so the test depends on neither the labels nor their
    // order.
    const int fast = speed->findData(4);
    speed->setCurrentIndex(fast);
    // activated() reports a choice by the user and is not emitted by setCurrentIndex(), so the
    // test emits it.
    Q_EMIT speed->activated(fast);
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("DefaultPlaybackSpeed")), 4);
    EXPECT_EQ(speedChanges, 1); // the playing episode takes it at once
    EXPECT_EQ(storedValue(QStringLiteral("DefaultPlaybackSpeed")).toInt(), 4);

    // A click toggles the box, so this also relies on media keys being on by default.
    playback.enableMediaKeysButton()->click();
    EXPECT_FALSE(playback.mediaKeysEnabled());
    EXPECT_EQ(storedValue(QStringLiteral("EnableAppleMediaKeys")).toBool(), false);
    // A change made elsewhere shows in the pane.
    UserDefaults::standardUserDefaults().setInteger(QStringLiteral("PlayerSkipBackPeriod"), 45);
    EXPECT_EQ(playback.skipBackPopUpButton()->currentData().toInt(), 45);
    UserDefaults::standardUserDefaults().setBool(QStringLiteral("EnableAppleMediaKeys"), true);
    EXPECT_TRUE(playback.enableMediaKeysButton()->isChecked());

    BRGeneralPreferencesController general;
    general.automaticUpdateButton()->click();
    EXPECT_EQ(storedValue(QStringLiteral("EnableAutomaticUpdateChecks")).toBool(), false);
    const int never = general.refreshPopUpButton()->findData(1);
    general.refreshPopUpButton()->setCurrentIndex(never);
    Q_EMIT general.refreshPopUpButton()->activated(never);
    EXPECT_EQ(storedValue(QStringLiteral("AutoRefresh")).toInt(), 1);

    // The next launch reads them back into the panes.
    UserDefaults::standardUserDefaults().reopen();
    // Registered again after reopening, in the same way as SetUp() does for a first start, so
    // values the user never chose still have their defaults.
    UserDefaults::standardUserDefaults().registerDefaultsFromFile(QStringLiteral(":/Defaults.plist"));
    BRPlaybackPreferencesController relaunched;
    // 4 is the stored choice; an unsaved one would show the 0 seen at the start.
    EXPECT_EQ(relaunched.speedPopUpButton()->currentData().toInt(), 4);
    EXPECT_EQ(relaunched.skipBackPopUpButton()->currentData().toInt(), 45);
    BRGeneralPreferencesController generalAgain;
    EXPECT_FALSE(generalAgain.automaticUpdateButton()->isChecked());
    EXPECT_EQ(generalAgain.refreshPopUpButton()->currentData().toInt(), 1);
}

TEST_F(PreferencesTest, TheSyncPaneOffersNoActionWithoutACloudAndFollowsTheAccount) {
    // Built without an account service: the buttons are disabled and a warning explains why.
    BRSyncPreferencesController unavailable;
    EXPECT_EQ(unavailable.accountTextField()->text(), QStringLiteral("Not logged in"));
    EXPECT_EQ(unavailable.loginButton()->text(), QStringLiteral("Log In…"));
    EXPECT_TRUE(unavailable.descriptionTextFieldValue().startsWith(QStringLiteral("Your are currently not")));
    EXPECT_FALSE(unavailable.loginButton()->isEnabled());
    EXPECT_FALSE(unavailable.createAccountButton()->isEnabled());
    EXPECT_FALSE(unavailable.forgotPasswordButton()->isEnabled());
    EXPECT_FALSE(unavailable.accountWarningTextField()->text().isEmpty());

    // Declared before the pane, which uses it through a pointer, and so destroyed after it.
    FakeCloud cloud;
    BRSyncPreferencesController pane(&cloud);
    EXPECT_TRUE(pane.loginButton()->isEnabled());
    EXPECT_TRUE(pane.createAccountButton()->isEnabled());
    pane.createAccountButton()->click();
    // The pane supplies the privacy policy address; the fake only records what it was given.
    EXPECT_EQ(cloud.policyURL, QUrl(QStringLiteral("https://cloud.brimlet.invalid/privacy")));
    pane.loginButton()->click();
    ASSERT_TRUE(cloud.signIn);
    // The sheet stored the account: the pane follows, and a full sync starts.
    cloud.email = QStringLiteral("listener@example.org");
    // The address has to be set before this call, because the pane reads the account anew when
    // notified. The notification and the completion together must start one sync, not two.
    cloud.changed();
    cloud.signIn();
    EXPECT_EQ(cloud.syncs, 1);
    EXPECT_EQ(pane.accountTextField()->text(), QStringLiteral("listener@example.org"));
    EXPECT_EQ(pane.loginButton()->text(), QStringLiteral("Log Out"));
    EXPECT_FALSE(pane.createAccountButton()->isEnabled());
    EXPECT_TRUE(pane.descriptionTextFieldValue().startsWith(QStringLiteral("You are currently logged")));
    // Log Out asks nothing.
    pane.loginButton()->click();
    EXPECT_TRUE(cloud.email.isEmpty());
    EXPECT_EQ(pane.accountTextField()->text(), QStringLiteral("Not logged in"));
}

// Without a secret service the login lasts one run: the pane says so while it lasts, and after
// a restart says why syncing stopped and offers to log in again.
TEST_F(PreferencesTest, TheSyncPaneSaysWhenTheLoginIsNotKeptAndAsksForItAgain) {
    FakeCloud cloud;
    cloud.email = QStringLiteral("listener@example.org");
    BRSyncPreferencesController pane(&cloud);
    // Signed in with a login that is kept: nothing to warn about.
    EXPECT_TRUE(pane.accountWarningTextField()->isHidden());

    cloud.tokenForThisRunOnly = true;
    // Changing the fake's fields tells the pane nothing; it refreshes only on this call.
    cloud.changed();
    EXPECT_FALSE(pane.accountWarningTextField()->isHidden());
    EXPECT_TRUE(pane.accountWarningTextField()->text().contains(QStringLiteral("next launch")));
    EXPECT_EQ(pane.loginButton()->text(), QStringLiteral("Log Out"));

    cloud.tokenForThisRunOnly = false;
    cloud.passwordNeeded = true;
    cloud.changed();
    EXPECT_TRUE(pane.accountWarningTextField()->text().contains(QStringLiteral("log in again")));
    // The address is still set, so syncing counts as enabled, yet the button offers to log in: a
    // needed password outweighs the stored account.
    EXPECT_EQ(pane.loginButton()->text(), QStringLiteral("Log In…"));
    pane.loginButton()->click();
    // signIn is empty in this test until the click, so a set value proves that the click opened
    // the sign-in.
    ASSERT_TRUE(cloud.signIn);
    EXPECT_EQ(cloud.email, QStringLiteral("listener@example.org")); // not signed out
}

TEST_F(PreferencesTest, TheAboutBoxShowsBothTextsInOneSheetAndReportsItsCloseOnce) {
    // The test owns the window and deletes it at the end; close() must leave it alive, since it is
    // closed a second time.
    BRAboutWindowController* about = BRAboutWindowController::windowController();
    int closed = 0;
    about->setWindowDidCloseBlock([&closed] { ++closed; });
    about->show();
    about->acknowledgementButton()->click();
    EXPECT_TRUE(about->acknowledgementWindow()->isVisible());
    EXPECT_TRUE(about->acknowledgementString().contains(QStringLiteral("SQLite")));
    EXPECT_TRUE(about->acknowledgementTextView()->toPlainText().contains(QStringLiteral("Acknowledgements")));
    // Ends the sheet only. The About window stays open, and the licence button then uses the same
    // sheet and text view.
    about->closeSheet();
    EXPECT_FALSE(about->acknowledgementWindow()->isVisible());
    about->licenseButton()->click();
    EXPECT_TRUE(
        about->acknowledgementTextView()->toPlainText().contains(QStringLiteral("Licence Agreement")));
    // The licence text replaces the acknowledgements; it is not appended to them.
    EXPECT_FALSE(about->acknowledgementString().contains(QStringLiteral("SQLite")));
    about->closeSheet();
    about->close();
    EXPECT_EQ(closed, 1);
    // Closing a window that is already closed must not run the block again, so the count stays at
    // 1.
    about->close();
    EXPECT_EQ(closed, 1);
    delete about;
}

TEST_F(PreferencesTest, WithTheCloudManagerTheSyncPaneOpensTheSignInAndCreateAccountSheets) {
    BRCloudAccountService cloud;
    // Declared after the service, so the window and the pane created inside it are destroyed while
    // the service still exists.
    QWidget window;
    auto* pane = new BRSyncPreferencesController(&cloud, &window);
    EXPECT_EQ(pane->accountTextField()->text(), QStringLiteral("Not logged in"));
    EXPECT_TRUE(pane->loginButton()->isEnabled());
    EXPECT_TRUE(pane->createAccountButton()->isEnabled());
    EXPECT_TRUE(pane->forgotPasswordButton()->isEnabled());
    // With the real account service nothing stands in the way of logging in, so there is no
    // warning even though nobody is signed in.
    EXPECT_TRUE(pane->accountWarningTextField()->isHidden());
    pane->loginButton()->click();
    // The sheet is found among the window's descendants, so it must be parented there and not be a
    // free-standing dialog.
    EXPECT_NE(window.findChild<TLLoginViewController*>(), nullptr);
    // The login sheet has not been closed, so the create-account sheet must open regardless of it.
    pane->createAccountButton()->click();
    auto* create = window.findChild<TLCreateAccountViewController*>();
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->policyURL().string(), QStringLiteral("https://cloud.brimlet.invalid/privacy"));
}
