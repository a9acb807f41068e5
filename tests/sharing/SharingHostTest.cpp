/*
 * Drives the sharing host from menu items, direct shares, events and sign-in redirects down to the
 * services, with fakes for the secret store, the notifications and the credentials prompt. Fake
 * services note what they were given and answer through a completion handler that the test
 * controls. The host shows an activity while a share or a sign-in runs, so an empty activity list
 * is how the tests see that one has ended. Some answers come within the call and others through
 * the event loop; the latter are awaited with waitUntil.
 */
#include "BRAccountStore.h"
#include "BRActivityManager.h"
#include "BRFeed.h"
#include "BROAuth2AccountStore.h"
#include "BRSharingManager.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CommandRouter.h"
#include "CredentialsPrompt.h"
#include "FakeSecretStore.h"
#include "LoopbackHttpServer.h"
#include "SecretStore.h"
#include "SharingTestSupport.h"
#include "StoreFixture.h"
#include "UserDefaults.h"
#include "UserNotificationCenter.h"
#include "Wait.h"

#include "StoreFeeds.h"
#include <QAction>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSettings>
#include <QThread>
#include <QUrlQuery>

using namespace sharingtest;

namespace {

// Keeps title and subtitle of each notification as one line, in order, so comparing the list also
// shows that nothing was delivered twice.
class RecordingNotifications : public UserNotificationCenter {
public:
    void deliverNotification(const QString& title, const QString& subtitle, const QString&) override {
        delivered << title + QStringLiteral(" | ") + subtitle;
    }
    QStringList delivered;
};

// Answers inside the request with fixed credentials, so a password sign-in is over before the call
// that caused it returns. The counter tells how often the user would have been asked.
class FakePrompt : public CredentialsPrompt {
public:
    void requestCredentials(const Url&, const QString&, bool, Completion completion) override {
        ++asked;
        completion(ok, QStringLiteral("ann"), QStringLiteral("s3cret"));
    }
    bool ok = true;
    int asked = 0;
};

// Each test gets a new host and account store on top of the feed store of StoreTest. The fakes are
// held by shared pointers, so a test can read them while the host uses them.
class SharingHostTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        secrets = std::make_shared<FakeSecretStore>();
        notifications = std::make_shared<RecordingNotifications>();
        prompt = std::make_shared<FakePrompt>();
        store = std::make_unique<BROAuth2AccountStore>(secrets);
        host = std::make_unique<BRSharingManager>();
        // The host gets plain pointers to the account store and the activity manager, so both have
        // to outlive it.
        host->setAccountStore(store.get());
        host->setCredentialsPrompt(prompt);
        host->setActivityManager(&activities);
        host->setUserNotifications(notifications);
        // Ten milliseconds, so that the test of a share repeated after refused credentials does
        // not have to wait long.
        host->setRetryDelay(10);
    }
    void TearDown() override {
        // The host goes first because it still points at the account store; the base class closes
        // down last, as it was set up first.
        host.reset();
        store.reset();
        StoreTest::TearDown();
    }

    // Builds a parsed feed by hand, with one episode holding one audio file, and sends it through
    // the feed store, so that the tests work with stored objects as the host expects them.
    CDFeed* subscribe() {
        BRFeedPtr parsed = BRFeed::feed();
        parsed->setSourceURL(Url(QStringLiteral("https://a.example/feed")));
        parsed->setTitle(QStringLiteral("Show"));
        BREpisodePtr episode = BREpisode::episode();
        episode->setFeed(parsed);
        episode->setGuid(QStringLiteral("g1"));
        // The title repeats the name of the feed before a colon, which makes visible how titles
        // are rewritten in notifications.
        episode->setTitle(QStringLiteral("Show: Pilot"));
        episode->setPubDate(QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
        episode->updateObjectHash();
        BRMediaPtr medium = BRMedia::media();
        medium->setFileURL(Url(QStringLiteral("https://a.example/1.mp3")));
        medium->setMimeType(QStringLiteral("audio/mpeg"));
        episode->addMedium(medium);
        parsed->setEpisodes({episode});
        return manager()->feedStore()->subscribeFeed(parsed);
    }
    // value(0) gives null for a feed without episodes instead of reading past the list.
    CDEpisode* firstEpisode(CDFeed* feed) { return feed->sortedEpisodes().value(0); }

    // Separators become "-", so one comparison covers titles, order and grouping.
    QStringList titles(const QList<QAction*>& items) {
        QStringList list;
        for (QAction* item : items)
            list << (item->isSeparator() ? QStringLiteral("-") : item->text());
        return list;
    }
    // Finds an item by the service behind it and not by its title; null if the service has none.
    QAction* itemFor(const QList<QAction*>& items, QObject* service) {
        for (QAction* item : items)
            if (BRSharingManager::serviceOfItem(item) == service)
                return item;
        return nullptr;
    }

    std::shared_ptr<FakeSecretStore> secrets;
    std::shared_ptr<RecordingNotifications> notifications;
    std::shared_ptr<FakePrompt> prompt;
    std::unique_ptr<BROAuth2AccountStore> store;
    BRActivityManager activities;
    std::unique_ptr<BRSharingManager> host;
    // Parent of the fake services and the menu items. It is destroyed with the fixture, after
    // TearDown has removed the host, so the services outlive the host that refers to them.
    QObject owner;
};

} // namespace

TEST_F(SharingHostTest, MenusListSwitchedOnServicesByGroupAndTitle) {
    // The second argument is the menu group, the third the title of the item. The services are
    // added out of order on purpose.
    auto* twitter = new FakeService(QStringLiteral("Twitter"), 1, QStringLiteral("Post on Twitter…"));
    auto* adn = new FakeService(QStringLiteral("App.net"), 1, QStringLiteral("Post on App.net…"));
    auto* pocket = new FakeService(QStringLiteral("Pocket"), 3, QStringLiteral("Add to Pocket"));
    auto* browser = new FakeService(QStringLiteral("Browser"), 0, QStringLiteral("Show in Browser"));
    auto* mail = new FakeService(QStringLiteral("Mail"), 4, QStringLiteral("Send Email…"));
    auto* unused = new FakeService(QStringLiteral("Odd"), 2, QStringLiteral("Group two"));
    for (QObject* o : std::initializer_list<QObject*>{twitter, adn, pocket, browser, mail, unused})
        o->setParent(&owner);
    auto* linkOnly = new LinkOnlyService;
    linkOnly->setParent(&owner);
    host->addServices({twitter, adn, pocket, browser, mail, unused, linkOnly});

    // The groups come in the order 0, 3, 1, 4 and not by number, and within a group the title
    // decides: App.net stands before Twitter although it was added after it. Neither the service
    // in group 2 nor the link-only one gets an item.
    EXPECT_EQ(titles(host->sharingMenuItemsForGroups({}, 0, &owner)),
              QStringList({QStringLiteral("Show in Browser"), QStringLiteral("-"),
                           QStringLiteral("Add to Pocket"), QStringLiteral("-"),
                           QStringLiteral("Post on App.net…"), QStringLiteral("Post on Twitter…"),
                           QStringLiteral("-"), QStringLiteral("Send Email…")}));

    // Switching off announces the change; a group left empty leaves no separator behind.
    int changes = 0;
    QObject::connect(host.get(), &BRSharingManager::serviceAvailabilityChanged, &owner, [&] { ++changes; });
    host->setEnabled(false, pocket);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(host->isEnabledForService(pocket));
    // Pocket was the only service of group 3, so the request for groups 3 and 1 yields the two
    // posting items alone.
    EXPECT_EQ(titles(host->sharingMenuItemsForGroups({3, 1}, 1, &owner)),
              QStringList({QStringLiteral("Post on App.net…"), QStringLiteral("Post on Twitter…")}));
}

TEST_F(SharingHostTest, ItemsAreEnabledOnlyWithSomethingToShareAndNoSheet) {
    auto* service = new FakeService(QStringLiteral("Echo"), 0);
    service->setParent(&owner);
    host->addServices({service});
    // The item is made once and validated again and again: whether it is enabled depends on the
    // state of the host at the moment of asking, not on that at creation.
    QAction* item = itemFor(host->sharingMenuItemsForGroups({}, 0, &owner), service);
    ASSERT_TRUE(item);
    EXPECT_FALSE(host->validateMenuItem(item)); // nothing selected

    CDFeed* feed = subscribe();
    host->setFeed(feed);
    EXPECT_TRUE(host->validateMenuItem(item));
    // Validation already hands the service the object it would share, so the map can be inspected
    // without a share.
    EXPECT_EQ(service->lastObject.value(QStringLiteral("title")).toString(), QStringLiteral("Show"));
    EXPECT_EQ(service->lastObject.value(QStringLiteral("sourceURL")).toUrl(),
              QUrl(QStringLiteral("https://a.example/feed")));
    // The map describes the feed itself; its episodes are not passed along.
    EXPECT_FALSE(service->lastObject.contains(QStringLiteral("sourceURL_")));
    EXPECT_FALSE(service->lastObject.contains(QStringLiteral("episodes")));

    bool sheet = true;
    // The host keeps the function and calls it at each validation. The flag is captured by
    // reference, so changing it is enough.
    host->setMainWindowHasSheet([&sheet] { return sheet; });
    EXPECT_FALSE(host->validateMenuItem(item));
    sheet = false;
    // With the sheet gone, the refusal of the service is the only reason left for a disabled item.
    service->canShare = false;
    EXPECT_FALSE(host->validateMenuItem(item));
}

TEST_F(SharingHostTest, AShareRunsWithAnActivityAndReportsItsOutcomeOnce) {
    auto* service = new FakeService(QStringLiteral("Echo"), 0);
    service->setParent(&owner);
    host->addServices({service});
    CDFeed* feed = subscribe();
    CDEpisode* episode = firstEpisode(feed);
    BRSharingCompletionHandler pending;
    // Keeps the completion without calling it, so the share stays under way until the test reports
    // an outcome.
    service->answer = [&pending](BRSharingCompletionHandler completion) { pending = completion; };

    host->setFeed(feed);
    // Feed and episode are both selected; the episode is the one that gets shared.
    host->setEpisode(episode);
    QAction* item = itemFor(host->sharingMenuItemsForGroups({}, 0, &owner), service);
    // Performs the action stored on the item, the way a click in the menu would.
    host->performAction(CommandRouter::actionOf(item), item);
    ASSERT_EQ(service->shares, QStringList({QStringLiteral("episode")}));
    // The shared episode carries its feed and its media; no host info before a show-notes share.
    EXPECT_EQ(
        service->lastObject.value(QStringLiteral("feed")).toMap().value(QStringLiteral("title")).toString(),
        QStringLiteral("Show"));
    EXPECT_EQ(service->lastObject.value(QStringLiteral("media")).toList().size(), 1);
    EXPECT_TRUE(service->lastHostInfo.isEmpty());
    ASSERT_EQ(activities.activities().size(), 1);
    // The activity names the episode by its unchanged title, unlike the notification below.
    EXPECT_EQ(activities.activities().first()->title(), QStringLiteral("Sharing 'Show: Pilot' to Echo…"));

    pending(true, {}, QStringLiteral("Shared"), false);
    pending(true, {}, QStringLiteral("Shared again"), false); // a second report is dropped
    // The first report already ended the activity, so the second finds nothing left to finish.
    EXPECT_TRUE(activities.activities().isEmpty());
    // One notification for two reports. In its subtitle the colon has become a dash: "Show: Pilot"
    // reads "Show - Pilot".
    EXPECT_EQ(notifications->delivered, QStringList({QStringLiteral("Shared | Show - Pilot")}));
}

TEST_F(SharingHostTest, RefusedCredentialsSignOutAndShareAgainOnlyForServicesThatSignIn) {
    auto* service = new FakeService(QStringLiteral("Paper"), 3);
    service->setParent(&owner);
    service->method = BRSharingAuthenticationPassword;
    host->addServices({service});
    CDFeed* feed = subscribe();
    int refusals = 1;
    // The first call finds 1, refuses and leaves 0; the second finds 0 and succeeds. The share can
    // therefore run exactly twice if the host retries correctly.
    service->answer = [&refusals](BRSharingCompletionHandler completion) {
        if (refusals-- > 0)
            completion(false, Error(kURLErrorDomain, kBRSharingAuthenticationRequired), {}, false);
        else
            completion(true, {}, {}, false);
    };

    // No account yet: the credentials are asked for and kept as one token, in the secret store only.
    host->shareFeed(feed, service);
    // The prompt answers at once, so the count is right without waiting.
    EXPECT_EQ(prompt->asked, 1);
    // Refused: the account goes, and 10 ms later the share starts again, asking anew.
    ASSERT_TRUE(waitUntil([&] { return service->shares.size() == 2; }));
    EXPECT_EQ(prompt->asked, 2);
    const QList<BRSharingAccount> accounts = store->accountsWithAccountType(QStringLiteral("Paper"));
    // One account, not two: the refused one was removed before the new sign-in added its own.
    ASSERT_EQ(accounts.size(), 1);
    // User name and password are kept as one token, joined by a colon.
    EXPECT_EQ(accounts.first().accessToken, QStringLiteral("ann:s3cret"));
    // The secret is filed under the identifier of the account together with a label that contains
    // the service name.
    EXPECT_EQ(secrets->passwords.value(
                  {accounts.first().identifier, QStringLiteral("Brimlet sharing account: Paper")}),
              QStringLiteral("ann:s3cret"));
    // The settings may list the account, but the password must not appear there.
    EXPECT_FALSE(UserDefaults::standardUserDefaults()
                     .dictionaryForKey(QStringLiteral("SharingAccounts"))
                     .value(QStringLiteral("Paper"))
                     .toString()
                     .contains(QStringLiteral("s3cret")));

    // A service without sign-in that answers -1013 is not retried (it would ask forever).
    auto* plain = new FakeService(QStringLiteral("Plain"), 0);
    plain->setParent(&owner);
    host->addServices({plain});
    plain->answer = [](BRSharingCompletionHandler completion) {
        completion(false, Error(kURLErrorDomain, kBRSharingAuthenticationRequired), {}, false);
    };
    host->shareFeed(feed, plain);
    runPendingEvents();
    EXPECT_EQ(plain->shares.size(), 1);
}

TEST_F(SharingHostTest, AWebSignInTakesOnlyItsOwnRedirectAndThenShares) {
    LoopbackHttpServer server;
    // Plays the token endpoint: only the code c0de earns a token, anything else gets status 400.
    server.setHandler(QStringLiteral("/token"), [](const LoopbackHttpServer::Request& request) {
        const QUrlQuery form(QString::fromUtf8(request.body));
        if (form.queryItemValue(QStringLiteral("code")) != QLatin1String("c0de"))
            return LoopbackHttpServer::Response::withStatus(400);
        return LoopbackHttpServer::Response::ok(R"({"access_token":"tok"})", "application/json");
    });
    auto* service = new FakeService(QStringLiteral("Pocket"), 3);
    service->setParent(&owner);
    service->method = BRSharingAuthenticationOAuth2;
    host->addServices({service});
    // In order: client id, secret, sign-in page, token address and the redirect address that a
    // callback is matched against. The last two fields stay empty.
    store->setConfiguration(QStringLiteral("Pocket"), {QStringLiteral("id"),
                                                       QStringLiteral("secret"),
                                                       QUrl(server.urlString(QStringLiteral("/auth"))),
                                                       QUrl(server.urlString(QStringLiteral("/token"))),
                                                       QUrl(QStringLiteral("brimlet:///oauth/token/pocket")),
                                                       {},
                                                       {}});
    // A redirect while no sign-in is pending is ignored.
    host->handleOAuthCallbackURL(QUrl(QStringLiteral("brimlet:///oauth/token/pocket?code=c0de&state=x")));
    EXPECT_TRUE(store->accountsWithAccountType(QStringLiteral("Pocket")).isEmpty());

    CDFeed* feed = subscribe();
    host->setFeed(feed);
    host->shareFeed(feed, service);
    // The share waits for the sign-in and has not reached the service yet.
    EXPECT_TRUE(service->shares.isEmpty());
    ASSERT_EQ(activities.activities().size(), 1);
    EXPECT_EQ(activities.activities().first()->title(),
              QStringLiteral("Requesting authorization for 'Pocket'…"));
    QAction* item = itemFor(host->sharingMenuItemsForGroups({}, 2, &owner), service);
    EXPECT_FALSE(host->validateMenuItem(item)); // greyed out while signing in
    // The sign-in page is prepared through the event loop, so the window appears only some time
    // after shareFeed.
    ASSERT_TRUE(waitUntil([&] { return host->oAuthWindowController() != nullptr; }));
    const QUrl prepared = host->oAuthWindowController()->url();
    EXPECT_EQ(host->oAuthWindowController()->windowTitle(),
              QStringLiteral("Sign in with your Pocket account"));
    // The state ties a redirect to this one sign-in, so it is read from the prepared address and
    // has to come back unchanged.
    const QString state = QUrlQuery(prepared).queryItemValue(QStringLiteral("state"));
    // An empty state would make the rejection of a wrong one below prove nothing.
    ASSERT_FALSE(state.isEmpty());

    // Another scheme, a wrong state: ignored, the sign-in still waits.
    host->handleOAuthCallbackURL(
        QUrl(QStringLiteral("brimletx:///oauth/token/pocket?code=c0de&state=") + state));
    host->handleOAuthCallbackURL(QUrl(QStringLiteral("brimlet:///oauth/token/pocket?code=c0de&state=wrong")));
    // Neither redirect made the host exchange the code, although both carried the right one.
    EXPECT_TRUE(server.requests(QStringLiteral("/token")).isEmpty());
    EXPECT_TRUE(store->isRequestPending(QStringLiteral("Pocket")));

    host->handleOAuthCallbackURL(
        QUrl(QStringLiteral("brimlet:///oauth/token/pocket?code=c0de&state=") + state));
    // The right redirect sets off the whole chain: the code goes to the token endpoint, the token
    // becomes an account, the service is authorized with it and the waiting share runs.
    ASSERT_TRUE(waitUntil([&] { return service->shares.size() == 1; }));
    EXPECT_EQ(service->authorized, QStringList({QStringLiteral("tok")}));
    // With the sign-in done, its window and its activity are gone as well.
    EXPECT_EQ(host->oAuthWindowController(), nullptr);
    EXPECT_TRUE(activities.activities().isEmpty());
}

TEST_F(SharingHostTest, ClosingTheSignInWindowDropsTheShare) {
    auto* service = new FakeService(QStringLiteral("Pocket"), 3);
    service->setParent(&owner);
    service->method = BRSharingAuthenticationOAuth2;
    host->addServices({service});
    // The page itself need not load, as the test only opens the window and closes it. No token
    // address is given, since no code is ever exchanged.
    store->setConfiguration(QStringLiteral("Pocket"), {QStringLiteral("id"),
                                                       QStringLiteral("s"),
                                                       QUrl(QStringLiteral("http://127.0.0.1:1/auth")),
                                                       {},
                                                       QUrl(QStringLiteral("brimlet:///oauth/token/pocket")),
                                                       {},
                                                       {}});
    bool signedIn = false;
    // The callback runs only after a successful sign-in, so cancelling has to leave the flag
    // alone.
    host->signInService(service, [&signedIn] { signedIn = true; });
    ASSERT_TRUE(waitUntil([&] { return host->oAuthWindowController() != nullptr; }));
    host->oAuthWindowController()->cancel();
    // Everything is cleaned up within cancel, without a turn of the event loop.
    EXPECT_TRUE(activities.activities().isEmpty());
    EXPECT_EQ(host->oAuthWindowController(), nullptr);
    EXPECT_FALSE(signedIn);
}

TEST_F(SharingHostTest, EventsReachEveryServiceWithAHookEvenWhenSwitchedOff) {
    auto* wants = new FakeService(QStringLiteral("Flattr"), 5);
    auto* declines = new FakeService(QStringLiteral("Other"), 5);
    wants->setParent(&owner);
    declines->setParent(&owner);
    // Makes this service answer no when it is asked whether it wants an event.
    declines->handlesEvents = false;
    host->addServices({wants, declines});
    // Switching off takes a service out of the menus but does not keep events from it.
    host->setEnabled(false, wants);
    wants->answer = [](BRSharingCompletionHandler completion) {
        completion(true, {}, QStringLiteral("Paid"), false);
    };
    CDEpisode* episode = firstEpisode(subscribe());

    host->triggerEvent(BRSharingEventStarred, episode);
    // The starred event has the code 2, which is what the service receives.
    EXPECT_EQ(wants->events, QList<qint64>({2}));
    EXPECT_TRUE(declines->events.isEmpty());
    // It was asked about the same event and declined, so nothing was delivered to it.
    EXPECT_EQ(declines->asked, QList<qint64>({2}));
    // An episode sent with an event comes without its feed, unlike a shared one.
    EXPECT_FALSE(wants->lastObject.contains(QStringLiteral("feed")));
    EXPECT_EQ(wants->lastObject.value(QStringLiteral("title")).toString(), QStringLiteral("Show: Pilot"));
    // The subtitle keeps its colon here; only the notification of a share rewrites it.
    EXPECT_EQ(notifications->delivered, QStringList({QStringLiteral("Paid | Show: Pilot")}));

    // Not an episode: asked with no object. A sync-borne star keeps its flag.
    host->triggerEvent(BRSharingEventPlayedToEnd, episode->feed());
    EXPECT_TRUE(wants->lastObject.isEmpty());
    const qint64 synced = sharingEventFromSync(BRSharingEventStarred);
    // The flag is bit 31: 2 with that bit set is 0x80000002, a negative number in 32 bits, and
    // widening it to 64 bits fills the upper half with ones. The code is still recovered as 2.
    EXPECT_EQ(quint64(synced), 0xFFFFFFFF80000002ULL);
    EXPECT_EQ(sharingEventCode(synced), 2);
    EXPECT_TRUE(sharingEventIsFromSync(synced));
}

TEST_F(SharingHostTest, AccountsOutliveTheStoreAndASignInWithoutConfigurationEndsQuietly) {
    const BRSharingAccount account =
        store->addAccountWithAccessToken(QStringLiteral("Pocket"), QStringLiteral("tok"));
    {
        // A new launch: the list from the settings, the token from the secret store.
        BROAuth2AccountStore relaunched(secrets);
        const QList<BRSharingAccount> accounts = relaunched.accountsWithAccountType(QStringLiteral("Pocket"));
        ASSERT_EQ(accounts.size(), 1);
        EXPECT_EQ(accounts.first().identifier, account.identifier);
        EXPECT_EQ(accounts.first().accessToken, QStringLiteral("tok"));
    }
    // A service whose type registered nothing: the request fails, the waiting share goes.
    auto* service = new FakeService(QStringLiteral("Unconfigured"), 3);
    service->setParent(&owner);
    // The method requires a sign-in, but no configuration was set for this type, so the request
    // has nowhere to go.
    service->method = BRSharingAuthenticationOAuth1;
    host->addServices({service});
    host->shareLinkURL(QUrl(QStringLiteral("https://a.example/post")), QStringLiteral("Post"), service);
    // The failure arrives through the event loop, so the activity is still there right after the
    // call.
    EXPECT_EQ(activities.activities().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return activities.activities().isEmpty(); }));
    EXPECT_TRUE(service->shares.isEmpty());
    EXPECT_EQ(host->oAuthWindowController(), nullptr);
}

// A token answer names the account ("username", which App.net's and Pocket's account names read).
// That name outlives the run, so the preferences still name the account after a restart; the token
// stays in the secret store, and nothing else of the answer reaches the settings.
TEST_F(SharingHostTest, TheAccountNameOfATokenAnswerOutlivesTheRunAndNothingSecretDoes) {
    // Besides the access token the answer holds a refresh token and a nested object, neither of
    // which may reach the settings.
    const QByteArray answer =
        R"({"access_token":"t0ken","refresh_token":"r3fresh","username":"ada","token":{"scopes":["write_post"]}})";
    store->addAccountWithAccessToken(QStringLiteral("App.net"), QStringLiteral("t0ken"), answer);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Every value of the settings file as text, however it is encoded there.
    auto settingsText = [&defaults] {
        // Pending changes are written out first, because the file is read back through a separate
        // QSettings.
        defaults.synchronize();
        QSettings settings(defaults.filePath(), QSettings::IniFormat);
        QByteArray text;
        for (const QString& key : settings.allKeys())
            text += QJsonDocument::fromVariant(QVariantList{settings.value(key)}).toJson();
        return text;
    };
    {
        BROAuth2AccountStore relaunched(secrets);
        const QList<BRSharingAccount> accounts =
            relaunched.accountsWithAccountType(QStringLiteral("App.net"));
        ASSERT_EQ(accounts.size(), 1);
        EXPECT_EQ(accounts.first().accessToken, QStringLiteral("t0ken"));
        EXPECT_EQ(QJsonDocument::fromJson(accounts.first().responseBody)
                      .object()
                      .value(QStringLiteral("username"))
                      .toString(),
                  QStringLiteral("ada"));
        // The stored answer is a reduced one: the user name is in it, the token is not. The token
        // above came from the secret store.
        EXPECT_FALSE(accounts.first().responseBody.contains("t0ken"));
        const QByteArray settings = settingsText();
        // Finding the name also shows that the text really covers the account, so the absences
        // checked next mean something.
        EXPECT_TRUE(settings.contains("ada"));
        EXPECT_FALSE(settings.contains("t0ken"));
        EXPECT_FALSE(settings.contains("r3fresh"));
        EXPECT_FALSE(settings.contains("write_post"));
        // The name goes with its account.
        relaunched.removeAccount(accounts.first());
        EXPECT_FALSE(settingsText().contains("ada"));
    }
}

TEST_F(SharingHostTest, AnOutcomeReportedOnAnotherThreadIsHandledOnTheMainThread) {
    auto* service = new FakeService(QStringLiteral("Echo"), 0);
    service->setParent(&owner);
    host->addServices({service});
    // Declared outside the answer, so the thread object lives until the test has waited for it.
    std::unique_ptr<QThread> worker;
    service->answer = [&worker](BRSharingCompletionHandler completion) {
        // The completion is copied into the thread, since the parameter is gone once the answer
        // returns.
        worker.reset(QThread::create([completion] { completion(true, {}, QStringLiteral("Done"), false); }));
        worker->start();
    };
    host->shareFeed(subscribe(), service);
    // waitUntil keeps the event loop running, through which the outcome reaches the main thread;
    // only then does the activity end.
    ASSERT_TRUE(waitUntil([&] { return activities.activities().isEmpty(); }));
    EXPECT_EQ(notifications->delivered, QStringList({QStringLiteral("Done | Show")}));
    // A QThread must not be destroyed while it runs, so the test waits for its end before worker
    // goes out of scope.
    worker->wait();
}

TEST_F(SharingHostTest, AServicesOwnRedirectReachesItOnlyWhileItsSignInIsPending) {
    auto* service = new RedirectService;
    service->setParent(&owner);
    host->addServices({service});
    // Goes one path step beyond the redirect address registered below, so it is accepted for
    // beginning with that address and not for being equal to it.
    const QUrl redirect(QStringLiteral("brimlet:///oauth/token/readability/more?oauth_verifier=v"));
    host->handleOAuthCallbackURL(redirect);
    // No sign-in is pending yet, so the service hears nothing of the redirect.
    EXPECT_TRUE(service->redirects.isEmpty());

    store->setConfiguration(QStringLiteral("Readability"),
                            {QStringLiteral("id"),
                             QStringLiteral("s"),
                             QUrl(QStringLiteral("http://127.0.0.1:1/auth")),
                             {},
                             QUrl(QStringLiteral("brimlet:///oauth/token/readability")),
                             {},
                             {}});
    // Starts the sign-in and leaves the link waiting for it.
    host->shareLinkURL(QUrl(QStringLiteral("https://a.example/post")), QStringLiteral("Post"), service);
    host->handleOAuthCallbackURL(redirect);
    // The service receives the address whole, with its query, since it has to read the verifier
    // itself.
    EXPECT_EQ(service->redirects, QList<QUrl>({redirect}));
    // The service ends its sign-in with a token: the waiting share runs.
    store->addAccountWithAccessToken(QStringLiteral("Readability"), QStringLiteral("t"));
    // Adding the account is enough to release the waiting share, and it runs within that call.
    EXPECT_EQ(service->shares, QStringList({QStringLiteral("link https://a.example/post Post")}));
    // The prepared sign-in page arrives after the sign-in ended: no window opens for it.
    runPendingEvents();
    EXPECT_EQ(host->oAuthWindowController(), nullptr);
}
