/*
 * Drives a real preferences pane over a sharing manager that holds three in-memory services: one
 * without sign-in, one that signs in by password, and one that also brings a settings widget. The
 * fixture gives the manager a prompt that answers inside the call and an account store kept on a
 * fake secret store, so a sign-in is over when the toggle returns. Each test builds its pane after
 * the services have been added, then compares what the pane says with the state of the manager,
 * the store or the painted rows.
 */
#include "BRActivityManager.h"
#include "BROAuth2AccountStore.h"
#include "BRSharingManager.h"
#include "BRSharingPreferencesController.h"
#include "CredentialsPrompt.h"
#include "FakeSecretStore.h"
#include "HVDrawing.h"
#include "HVWindow.h"
#include "SecretStore.h"
#include "SharingTestSupport.h"
#include "TempHome.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace sharingtest;

namespace {

class AccountService : public FakeService, public BRSharingAccountName, public BRSharingPreferences {
    Q_OBJECT
    Q_INTERFACES(BRSharingAccountName BRSharingPreferences)
public:
    // Setting the password method makes the pane offer a sign-in. Without a view,
    // preferencesView() returns null and the pane shows no separator.
    AccountService(QString name, bool withView) : FakeService(std::move(name), 3) {
        method = BRSharingAuthenticationPassword;
        if (withView)
            view = new QLabel(QStringLiteral("Own settings"));
    }
    // Once the pane has taken the label into its widget tree, the tree may delete it first. The
    // QPointer then reads null and this delete does nothing, so the label is freed once either
    // way.
    ~AccountService() override { delete view; }
    QString accountName() const override { return userName; }
    QWidget* preferencesView() override { return view; }
    QString userName;
    QPointer<QWidget> view;
};

class OkPrompt : public CredentialsPrompt {
public:
    // The completion runs before this returns, so a test can check the signed-in state on the next
    // line without an event loop.
    void requestCredentials(const Url&, const QString&, bool, Completion completion) override {
        completion(true, QStringLiteral("ann"), QStringLiteral("pw"));
    }
};

class SharingPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.setCredentialsPrompt(std::make_shared<OkPrompt>());
        host.setAccountStore(&store);
        host.setActivityManager(&activities);
        twitter.setParent(&owner);
        paper.setParent(&owner);
        flattr.setParent(&owner);
        // Added in the reverse of their name order, so the list test can tell sorting from mere
        // insertion order.
        host.addServices({&twitter, &paper, &flattr});
    }
    // Declared first, so it is constructed before the store and the manager and destroyed after
    // them.
    TempHome home;
    BROAuth2AccountStore store{std::make_shared<FakeSecretStore>()};
    BRActivityManager activities;
    BRSharingManager host;
    // Must stay above the services. Members are destroyed in reverse order, so each service leaves
    // this parent's child list before the parent goes; the other way round, the parent would
    // delete objects that are fixture members.
    QObject owner;
    FakeService twitter{QStringLiteral("twitter"), 1};
    AccountService paper{QStringLiteral("Instapaper"), false};
    AccountService flattr{QStringLiteral("Flattr"), true};
};

} // namespace

TEST_F(SharingPreferencesTest, ListsServicesByNameAndShowsTheSelectedOnesAccountAndSettings) {
    BRSharingPreferencesController pane(&host);
    ASSERT_EQ(pane.services(), QList<QObject*>({&flattr, &paper, &twitter}));
    // Nothing selected: the first by name, with its own settings below the separator.
    EXPECT_EQ(pane.selectedService(), &flattr);
    EXPECT_TRUE(pane.separatorShown());
    EXPECT_EQ(flattr.view->parentWidget() != nullptr, true);

    // This service keeps the default method 0 and has neither the account nor the settings facet,
    // so the account text and the separator both go away.
    pane.selectService(&twitter);
    EXPECT_TRUE(pane.authenticationNotAvailable());
    EXPECT_TRUE(pane.account().isEmpty());
    EXPECT_FALSE(pane.separatorShown());

    pane.selectService(&paper);
    EXPECT_FALSE(pane.authenticationNotAvailable());
    EXPECT_EQ(pane.account(), QStringLiteral("not authorized"));
    EXPECT_EQ(pane.signoutButtonTitle(), QStringLiteral("Sign In"));
    pane.toggleSignInOut(); // the credentials are given at once
    // An account is stored now, but accountName() still returns an empty string, so the pane falls
    // back to a grey "unknown". Once userName is set, the next account() call picks it up without
    // a refresh.
    EXPECT_EQ(pane.account(), QStringLiteral("unknown"));
    EXPECT_EQ(pane.accountTextColor(), QColor::fromRgbF(0.5, 0.5, 0.5));
    EXPECT_EQ(pane.signoutButtonTitle(), QStringLiteral("Sign Out"));
    paper.userName = QStringLiteral("ann");
    EXPECT_EQ(pane.account(), QStringLiteral("ann"));
    pane.toggleSignInOut();
    // The store files accounts under the service's name, so signing out must leave no entry of
    // that type.
    EXPECT_TRUE(store.accountsWithAccountType(QStringLiteral("Instapaper")).isEmpty());
    EXPECT_EQ(pane.account(), QStringLiteral("not authorized"));
}

TEST_F(SharingPreferencesTest, TheSwitchTurnsAServiceOffInTheMenus) {
    BRSharingPreferencesController pane(&host);
    pane.selectService(&twitter);
    EXPECT_TRUE(pane.serviceEnabled());
    pane.setServiceEnabled(false);
    EXPECT_FALSE(host.isEnabledForService(&twitter));
    // Twitter is the only service in group 1 (the other two are in 3), so the menu goes from no
    // items to exactly one when it is switched on again.
    EXPECT_TRUE(host.sharingMenuItemsForGroups({1}, 0, &owner).isEmpty());
    pane.setServiceEnabled(true);
    EXPECT_EQ(host.sharingMenuItemsForGroups({1}, 0, &owner).size(), 1);
}

TEST_F(SharingPreferencesTest, RowsShowTheSelectionTintedLogosAndSwitchedOffServicesInGrey) {
    using Cell = BRSharingPreferencesTableCellView;
    QImage logo(16, 16, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::red);
    EXPECT_EQ(Cell::image(logo, QStringLiteral("Pocket"), false), logo);
    // Selected: the logo's shape in white over its shadow.
    EXPECT_EQ(Cell::image(logo, QStringLiteral("Pocket"), true).pixelColor(8, 8), QColor(Qt::white));
    // A service without a logo gets a drawn one, tinted like any other.
    const QImage placeholder = Cell::image({}, QStringLiteral("Pocket"), false);
    // The size is compared in logical units: a 48 by 48 pixel image with a device pixel ratio of 2
    // also counts as 24 by 24.
    EXPECT_EQ(placeholder.deviceIndependentSize(), QSizeF(24, 24));
    EXPECT_FALSE(placeholder.isNull());
    // Selection outranks the grey of a switched-off service.
    EXPECT_EQ(Cell::textFieldTextColor(true, false), QColor(Qt::white));
    EXPECT_EQ(Cell::textFieldTextColor(false, true), QColor(Qt::black));
    EXPECT_EQ(Cell::textFieldTextColor(false, false), QColor::fromRgbF(0.5, 0.5, 0.5));

    // Switched off before the pane exists, so the rows must read the state while they are built.
    // Twitter sorts last and is row 2.
    host.setEnabled(false, &twitter);
    BRSharingPreferencesController pane(&host);
    auto* list = pane.findChild<QListWidget*>(QStringLiteral("services"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentRow(), 0); // the row the controls are for is the selected one
    EXPECT_FALSE(list->item(2)->data(Cell::ServiceEnabledRole).toBool());
    EXPECT_TRUE(list->item(1)->data(Cell::ServiceEnabledRole).toBool());
    pane.resize(560, 360);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    pane.selectService(&paper);
    // The viewport is grabbed, not the list, because visualItemRect() answers in viewport
    // coordinates.
    const QImage shot = list->viewport()->grab().toImage();
    const QRect selected = list->visualItemRect(list->item(1));
    const QRect other = list->visualItemRect(list->item(0));
    // The selection band fills the row edge to edge; other rows keep the list's background.
    const QColor band = shot.pixelColor(QPoint(1, selected.center().y()) * shot.devicePixelRatio());
    // Drawn for the state the window is in now, so the check does not depend on the test window
    // getting focus.
    const QImage expected = HVSelectionImage(HVWindowIsInBackground(list));
    EXPECT_EQ(band, expected.pixelColor(expected.width() / 2, expected.height() / 2));
    EXPECT_NE(shot.pixelColor(QPoint(1, other.center().y()) * shot.devicePixelRatio()), band);
}

// Run by hand under a display (--gtest_also_run_disabled_tests, BRIMLET_SCREENSHOTS=folder): shows
// the pane, switches Twitter off and Flattr's settings on, and leaves a picture of each step.
TEST_F(SharingPreferencesTest, DISABLED_ScreenshotTour) {
    const QString folder = qEnvironmentVariable("BRIMLET_SCREENSHOTS", QStringLiteral("/tmp"));
    BRSharingPreferencesController pane(&host);
    pane.resize(560, 360);
    pane.show();
    // Unlike a plain sleep, qWait() keeps the event loop running, so the pane can paint before it
    // is grabbed.
    QTest::qWait(300);
    pane.grab().save(folder + QStringLiteral("/sharing-pane-1.png"));
    pane.selectService(&twitter);
    // A click takes the user's path through the check box; the expectation below shows that it
    // reached the manager.
    pane.findChild<QCheckBox*>()->click();
    QTest::qWait(300);
    pane.grab().save(folder + QStringLiteral("/sharing-pane-2.png"));
    EXPECT_FALSE(host.isEnabledForService(&twitter));
    pane.selectService(&paper);
    QTest::qWait(300);
    pane.grab().save(folder + QStringLiteral("/sharing-pane-3.png"));
    // Left open for a look at the whole screen.
    if (qEnvironmentVariableIsSet("BRIMLET_SCREENSHOT_HOLD"))
        QTest::qWait(qEnvironmentVariableIntValue("BRIMLET_SCREENSHOT_HOLD"));
}

#include "SharingPreferencesTest.moc"
