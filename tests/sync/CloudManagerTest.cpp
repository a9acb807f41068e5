/*
 * Runs the account manager against a loopback service, a fake secret store and an event log file,
 * covering sign-in, loading a stored account, account updates and payment events. Requests go
 * through one shared queue, so a test starts something, calls update() to wait for the answers,
 * and then reads what the service recorded. A new launch is played by building another manager
 * over the same settings and log path. The service has to exist before the first request, because
 * its constructor points the base URL at itself.
 */
#include "BRCloudEventLog.h"
#include "BRCloudManager.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CloudTestSupport.h"
#include "FakeSecretStore.h"
#include "SecretStore.h"
#include "StoreFixture.h"
#include "Wait.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class CloudManagerTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        service = std::make_unique<CloudService>();
        manager = makeManager();
    }
    // The queue is drained first, while the manager and the service still exist for operations
    // that are running. The manager then goes before the service it talks to, and the store
    // fixture goes last.
    void TearDown() override {
        queue.waitUntilAllOperationsAreFinished();
        manager.reset();
        service.reset();
        StoreTest::TearDown();
    }
    std::unique_ptr<BRCloudManager> makeManager() {
        // The log path and the settings are the same on each call, so a second manager sees what
        // the first one left behind, as after a restart. Only the content of `secrets` decides
        // whether the token is found again.
        auto made =
            std::make_unique<BRCloudManager>(home->filePath(QStringLiteral("episodeEvent.log")), &queue);
        made->setSecretStore(secrets);
        return made;
    }
    BRCloudAccount signedIn() const {
        // The uuid and token equal the defaults of CloudService, which answers 401 to account
        // requests with other credentials. The autoflattr capability starts as true so that a
        // later update can be seen to take it away.
        BRCloudAccount account;
        account.setEmailAddress(QStringLiteral("ann@example.org"));
        account.setUuid(QStringLiteral("u-123"));
        account.setAccessToken(QStringLiteral("t0ken"));
        account.setCapabilities({{QStringLiteral("autoflattr"), true}});
        return account;
    }
    // Waits for an account update to be answered: every request queued before it is answered too.
    bool update() {
        bool done = false;
        bool ok = false;
        if (!manager->updateAccountCapabilities([&](bool success, const Error&) {
                ok = success;
                done = true;
            }))
            return false;
        // False covers three cases: the manager refused to start the update, no answer came in
        // time, or the answer was a failure. Tests that expect a refusal therefore call the
        // manager directly.
        return waitUntil([&] { return done; }) && ok;
    }

    OperationQueue queue{QStringLiteral("cloud"), 1};
    // Shared with the manager, so a test can read the stored passwords directly and they outlast a
    // manager that is replaced.
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    std::unique_ptr<CloudService> service;
    std::unique_ptr<BRCloudManager> manager;
};

TEST_F(CloudManagerTest, TheTokenLivesInTheSecretStoreAndSigningInRegistersOnce) {
    manager->setAccount(signedIn());
    EXPECT_EQ(secrets->password(QStringLiteral("u-123"), BRCloudManager::kSecretService),
              QStringLiteral("t0ken"));
    const QVariantMap stored =
        UserDefaults::standardUserDefaults().dictionaryForKey(BRCloudManager::kAccountKey);
    EXPECT_EQ(stored.value(QStringLiteral("uuid")).toString(), QStringLiteral("u-123"));
    EXPECT_FALSE(stored.contains(QStringLiteral("accessToken")));
    ASSERT_TRUE(update());
    manager->setAccount(*manager->account()); // storing again registers nothing
    ASSERT_TRUE(update());
    // Both updates have been answered by now, so a second registration queued by the repeated
    // setAccount() would already be in this count.
    EXPECT_EQ(service->count("/api/client/"), 1);

    // Pending settings are written out first, because the next lines search the raw file for the
    // token rather than ask the settings object.
    UserDefaults::standardUserDefaults().synchronize();
    QFile settings(UserDefaults::standardUserDefaults().filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains("t0ken"));

    // The next launch finds the account and its token.
    manager = makeManager();
    ASSERT_NE(manager->account(), nullptr);
    EXPECT_EQ(manager->account()->accessToken(), QStringLiteral("t0ken"));

    // Signing out removes both.
    manager->setAccount(std::nullopt);
    EXPECT_FALSE(secrets->password(QStringLiteral("u-123"), BRCloudManager::kSecretService));
    EXPECT_TRUE(UserDefaults::standardUserDefaults().dictionaryForKey(BRCloudManager::kAccountKey).isEmpty());
}

TEST_F(CloudManagerTest, ATokenAnEarlierVersionKeptInTheSettingsMovesToTheSecretStore) {
    QVariantMap old = signedIn().dictionary();
    old.insert(QStringLiteral("accessToken"), QStringLiteral("t0ken"));
    UserDefaults::standardUserDefaults().setObject(BRCloudManager::kAccountKey, old);
    // The manager was built in SetUp, before this entry was written, so the account is read from
    // the settings on demand. The same call has to move the token: afterwards the settings no
    // longer hold it and the secret store does.
    ASSERT_NE(manager->account(), nullptr);
    EXPECT_EQ(manager->account()->accessToken(), QStringLiteral("t0ken"));
    EXPECT_FALSE(UserDefaults::standardUserDefaults()
                     .dictionaryForKey(BRCloudManager::kAccountKey)
                     .contains(QStringLiteral("accessToken")));
    EXPECT_EQ(secrets->password(QStringLiteral("u-123"), BRCloudManager::kSecretService),
              QStringLiteral("t0ken"));
    EXPECT_EQ(service->count("/api/client/"), 0);
}

// Without a secret service the token lives in memory for this run only. The manager says so, and
// the next launch, which finds the account without its token, sends nothing to the cloud (no
// request without credentials) until the user signs in again.
TEST_F(CloudManagerTest, WithoutASecretServiceTheNextLaunchSendsNothingUntilSignedInAgain) {
    auto thisRun = std::make_shared<FakeSecretStore>();
    thisRun->keepsAcrossLaunches = false;
    manager->setSecretStore(thisRun);
    manager->setAccount(signedIn());
    EXPECT_TRUE(manager->keepsTokenForThisRunOnly());
    EXPECT_FALSE(manager->needsPassword());
    ASSERT_TRUE(update());

    // The next launch: the account is in the settings, its token nowhere.
    secrets = std::make_shared<FakeSecretStore>();
    // The fresh store is empty, unlike the one that held the token in memory, while the settings
    // still hold the account.
    manager = makeManager();
    ASSERT_NE(manager->account(), nullptr);
    EXPECT_TRUE(manager->needsPassword());
    EXPECT_FALSE(manager->keepsTokenForThisRunOnly());
    // The first run has already made requests, so the check compares against this number instead
    // of zero.
    const qsizetype requests = service->server.requests().size();
    EXPECT_FALSE(manager->updateAccountCapabilities({}));
    manager->registerClient(QByteArray("push"), {});
    bool avatar = false;
    manager->requestAvatar([&](const QImage&) { avatar = true; });
    EXPECT_FALSE(manager->sendEventLog());
    // Waiting here gives a request queued by mistake the time to reach the service before the
    // count is compared.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(service->server.requests().size(), requests);
    EXPECT_FALSE(avatar);

    // Signing in again stores a token: requests carry it once more.
    manager->setAccount(signedIn());
    EXPECT_FALSE(manager->needsPassword());
    ASSERT_TRUE(update());
}

TEST_F(CloudManagerTest, TheAccountUpdateReadsNameCapabilitiesAndTheServersClock) {
    manager->setAccount(signedIn());
    // One hour ahead of the local clock, so the deviation should be about +3600 seconds. The
    // tolerance of 5 covers the time that passes between this line and the checks.
    const qint64 serverTime = QDateTime::currentSecsSinceEpoch() + 3600;
    service->accountAnswer = {
        {QStringLiteral("user"), QVariantMap{{QStringLiteral("name"), QStringLiteral("Ann")},
                                             {QStringLiteral("capabilities"),
                                              QVariantMap{{QStringLiteral("server-time"), serverTime}}}}}};
    ASSERT_TRUE(update());
    EXPECT_EQ(manager->account()->name(), QStringLiteral("Ann"));
    EXPECT_NEAR(manager->clockDeviation(), 3600, 5);
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(manager->currentServerDate())), 3600, 5);
    EXPECT_FALSE(manager->account()->canAutoFlattr()); // the capabilities were replaced

    // Without "user" the account stays as it was and the update still succeeds.
    service->accountAnswer = {{QStringLiteral("other"), 1}};
    ASSERT_TRUE(update());
    EXPECT_EQ(manager->account()->name(), QStringLiteral("Ann"));

    // 32 bytes give 64 hex digits, written in lower case as 8 groups of 8 with single spaces
    // between them.
    EXPECT_EQ(BRCloudManager::pushTokenText(QByteArray(32, char(0xAB))),
              QStringList(8, QStringLiteral("abababab")).join(QLatin1Char(' ')));
}

TEST_F(CloudManagerTest, PaymentEventsLeaveTheOutboxOnlyWhenTheServiceTookThem) {
    manager->setAccount(signedIn());
    ASSERT_TRUE(update());
    manager->account(); // loaded
    auto* episode = context()->insert<CDEpisode>(QStringLiteral("Episode"));
    episode->setTitle(QStringLiteral("Pay me"));
    episode->setPaymentURL(Url(QStringLiteral("https://pay.example.org/thing")));
    auto* unpaid = context()->insert<CDEpisode>(QStringLiteral("Episode"));
    ASSERT_TRUE(context()->save());
    // An episode without a payment URL is turned away, so it adds nothing to the outbox counted
    // below.
    EXPECT_FALSE(manager->addEpisodeEvent(QStringLiteral("played"), unpaid));

    // The service fails: the event stays for the next send.
    service->eventStatus = 503;
    ASSERT_TRUE(manager->addEpisodeEvent(QStringLiteral("played"), episode));
    // Adding the event has already started a send, which is why this second attempt is refused and
    // the service sees a single request.
    EXPECT_FALSE(manager->sendEventLog()); // one send at a time
    ASSERT_TRUE(update());
    ASSERT_EQ(service->count("/api/event/episode"), 1);
    EXPECT_EQ(manager->eventLog()->loggedEntries().size(), 1);
    const QVariantList sent =
        QJsonDocument::fromJson(service->server.requests(QStringLiteral("/api/event/episode")).value(0).body)
            .toVariant()
            .toList();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toMap().value(QStringLiteral("payment_url")).toString(),
              QStringLiteral("https://pay.example.org/thing"));
    EXPECT_EQ(sent[0].toMap().value(QStringLiteral("event")).toString(), QStringLiteral("played"));

    // Taken: gone, and never sent again.
    service->eventStatus = 200;
    ASSERT_TRUE(manager->sendEventLog());
    ASSERT_TRUE(update());
    EXPECT_TRUE(manager->eventLog()->loggedEntries().isEmpty());
    EXPECT_FALSE(manager->sendEventLog());
    // One request failed with 503 and one was taken with 200. The attempt on the empty outbox
    // added none, so the total is 2.
    EXPECT_EQ(service->count("/api/event/episode"), 2);

    // Refused for good (4xx): dropped, so it cannot block the outbox.
    service->eventStatus = 400;
    ASSERT_TRUE(manager->addEpisodeEvent(QStringLiteral("starred"), episode));
    ASSERT_TRUE(update());
    EXPECT_TRUE(manager->eventLog()->loggedEntries().isEmpty());
}

} // namespace
