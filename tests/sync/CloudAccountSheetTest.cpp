/*
 * Drives the sign-in and create-account sheets from typed text to the service's answer, and checks
 * what the user sees and what is stored. The fixture joins a sheet to a cloud manager, an
 * operation queue and an alert recorder; a test opens a sheet, calls attempt(), and then reads the
 * alerts, the sign-in counter, the account and the requests the service received. An attempt ends
 * in either a new alert or a sign-in callback, and the waiting relies on that.
 */
#include "AlertPresenter.h"
#include "BRCloudAccountSheet.h"
#include "BRCloudManager.h"
#include "CloudTestSupport.h"
#include "SecretStore.h"
#include "StoreFixture.h"
#include "Wait.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Keeps alerts in order instead of showing them. The completion is dropped without being called,
// so code that continues from an alert's answer does not go on in these tests.
struct RecordingAlerts : AlertPresenter {
    QList<Alert> alerts;
    void present(const Alert& alert, QWidget*, Completion) override { alerts << alert; }
};

class CloudAccountSheetTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        service = std::make_unique<CloudService>();
        cloud = std::make_unique<BRCloudManager>(home->filePath(QStringLiteral("episodeEvent.log")), &queue);
        cloud->setSecretStore(secrets);
    }
    // The order matters: running operations end first and their queued results are delivered while
    // the sheet, manager and service still exist. The sheet goes before the manager because it was
    // given a raw pointer to it. If the sheet has already closed itself, the pointer is null and
    // the delete does nothing.
    void TearDown() override {
        queue.waitUntilAllOperationsAreFinished();
        runPendingEvents();
        delete sheet.data();
        cloud.reset();
        service.reset();
        StoreTest::TearDown();
    }
    // Returns the concrete type so that a test can reach members of one kind of sheet, while the
    // fixture tracks it through the base class. Opening another sheet replaces the tracked pointer
    // without deleting the old sheet, so that one must be gone by then.
    template <class Sheet> Sheet* open(Sheet* made) {
        made->setCloudManager(cloud.get());
        made->setQueue(&queue);
        made->setAlertPresenter(&alerts);
        made->awakeFromNib();
        made->setDidSignIn([this] { ++signedIn; });
        sheet = made;
        return made;
    }
    // Finds the button by its default state rather than its label, so the same search serves both
    // kinds of sheet.
    QPushButton* actionButton() const {
        for (auto* button : sheet->findChildren<QPushButton*>()) {
            if (button->isDefault())
                return button;
        }
        return nullptr;
    }
    // Types and presses the button; waits for the answer.
    void attempt(const QString& email, const QString& password) {
        sheet->setEmail(email);
        sheet->setPassword(password);
        // The counts are taken before the attempt, so the wait needs a new alert or sign-in and
        // cannot be satisfied by one left from an earlier attempt.
        const int alertsBefore = int(alerts.alerts.size());
        const int signedBefore = signedIn;
        sheet->attempt();
        ASSERT_TRUE(
            waitUntil([&] { return alerts.alerts.size() > alertsBefore || signedIn > signedBefore; }));
    }

    RecordingAlerts alerts;
    OperationQueue queue{QStringLiteral("cloud"), 1};
    std::unique_ptr<CloudService> service;
    std::shared_ptr<SecretStore> secrets = SecretStore::inMemory();
    std::unique_ptr<BRCloudManager> cloud;
    // Does not own the sheet; it turns null when the sheet is destroyed, which is how a test sees
    // that it closed.
    QPointer<BRCloudAccountSheet> sheet;
    int signedIn = 0;
};

TEST_F(CloudAccountSheetTest, SigningInStoresTheAccountTurnsSyncingOnAndCloses) {
    open(new TLLoginViewController);
    sheet->setEmail(QStringLiteral("ann@example.org"));
    sheet->setPassword(QStringLiteral("12345"));
    // Five characters leave the button disabled and six enable it, which pins the minimum length
    // from both sides.
    EXPECT_FALSE(actionButton()->isEnabled());
    sheet->setPassword(QStringLiteral("123456"));
    EXPECT_TRUE(actionButton()->isEnabled());

    // The space and tab test two rules at once: the request carries the trimmed address, while the
    // account keeps the typed text.
    attempt(QStringLiteral(" \tann@example.org "), QStringLiteral("secret-pw"));
    EXPECT_EQ(signedIn, 1);
    EXPECT_TRUE(alerts.alerts.isEmpty());
    const auto request = service->server.requests(QStringLiteral("/api/signin")).value(0);
    EXPECT_EQ(
        QJsonDocument::fromJson(request.body).toVariant().toMap().value(QStringLiteral("email")).toString(),
        QStringLiteral("ann@example.org"));
    ASSERT_NE(cloud->account(), nullptr);
    EXPECT_EQ(cloud->account()->emailAddress(), QStringLiteral(" \tann@example.org ")); // as typed
    EXPECT_EQ(cloud->account()->uuid(), QStringLiteral("u-123"));
    // The token is looked up in the secret store under the account's uuid, not under the email
    // address.
    EXPECT_EQ(secrets->password(QStringLiteral("u-123"), BRCloudManager::kSecretService),
              QStringLiteral("t0ken"));
    EXPECT_TRUE(manager()->isSyncingEnabled());
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); }));

    // Opened again while signed in: the address, and bullets for the password.
    open(new TLLoginViewController);
    EXPECT_EQ(sheet->email(), QStringLiteral(" \tann@example.org "));
    // The password typed above has nine characters and the field shows eight bullets, so the mask
    // does not reveal its length.
    EXPECT_EQ(sheet->password(), QStringLiteral("••••••••"));
}

TEST_F(CloudAccountSheetTest, FailuresAreExplainedAndTheSheetStaysForAnotherTry) {
    struct Case {
        const char* what;
        bool create;
        int forcedStatus;
        bool withoutUser;
        QString email;
        QString password;
        QString message;
        QString informative;
    };
    const QString auth = QStringLiteral("Authentication failed.");
    const QString connection = QStringLiteral("Connection failed.");
    const QString signUp = QStringLiteral("Sign up failed.");
    // The same refused password reads differently by sheet: "Authentication failed." when signing
    // in, "Connection failed." when creating. A 503 shares its title with a 500 but gets the
    // maintenance text. Rows with status 0 get their outcome from the credentials, the address or
    // the missing user.
    const Case cases[] = {
        {"wrong password", false, 0, false, QStringLiteral("a@b.c"), QStringLiteral("wrong-pw"), auth,
         QStringLiteral("Either email or password is invalid. Please try again.")},
        {"maintenance", false, 503, false, QStringLiteral("a@b.c"), QStringLiteral("secret-pw"), connection,
         QStringLiteral("The service is currently not available due to maintenance. Please try later.")},
        {"a server error", false, 500, false, QStringLiteral("a@b.c"), QStringLiteral("secret-pw"),
         connection, QStringLiteral("Please check your internet connection and try again.")},
        {"an answer without the account", false, 0, true, QStringLiteral("a@b.c"),
         QStringLiteral("secret-pw"), connection,
         QStringLiteral("Please check your internet connection and try again.")},
        {"address taken", true, 0, false, QStringLiteral("taken@example.org"), QStringLiteral("secret-pw"),
         signUp, QStringLiteral("Username is not available.")},
        {"refused credentials when creating", true, 0, false, QStringLiteral("a@b.c"),
         QStringLiteral("wrong-pw"), connection,
         QStringLiteral("Please check your internet connection and try again.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service->accountStatus = c.forcedStatus;
        service->answerWithoutUser = c.withoutUser;
        // Cleared for each case because exactly one alert is expected below and the first one is
        // compared.
        alerts.alerts.clear();
        if (c.create)
            open(new TLCreateAccountViewController(Url(QStringLiteral("https://brimlet.net/privacy"))));
        else
            open(new TLLoginViewController);
        attempt(c.email, c.password);
        ASSERT_EQ(alerts.alerts.size(), 1);
        EXPECT_EQ(alerts.alerts.first().messageText, c.message);
        EXPECT_EQ(alerts.alerts.first().informativeText, c.informative);
        ASSERT_FALSE(sheet.isNull());
        EXPECT_TRUE(sheet->canEdit());
        EXPECT_EQ(sheet->email(), c.email);
        EXPECT_EQ(cloud->account(), nullptr);
        // The counter is not reset between cases, so zero here also covers the cases before.
        EXPECT_EQ(signedIn, 0);
        // Failure leaves the sheet open, so it is removed here before the next case opens its own.
        delete sheet.data();
    }
}

TEST_F(CloudAccountSheetTest, CreatingAnAccountSignsInAndRegistersOnce) {
    auto* create =
        open(new TLCreateAccountViewController(Url(QStringLiteral("https://brimlet.net/privacy?a=1&b=2"))));
    // The field holds markup, so the "&" between the query's parameters has to appear as "&amp;".
    EXPECT_TRUE(create->policyTextField()->text().contains(
        QStringLiteral("https://brimlet.net/privacy?a=1&amp;b=2")));
    attempt(QStringLiteral("new@example.org"), QStringLiteral("secret-pw"));
    EXPECT_EQ(signedIn, 1);
    ASSERT_NE(cloud->account(), nullptr);
    // The registration is a request of its own and may reach the service after the sign-in
    // callback, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return service->count("/api/client/") == 1; }));
}

} // namespace
