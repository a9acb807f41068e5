/*
 * Exercises the sign-in, account name and add requests of BRPocketSharingService against a
 * loopback server. Sign-in takes two steps that share state inside the service: the first fetches
 * a request token and returns the authorize address, and the second, started by the redirect,
 * trades that token for an account in the in-memory store. Adding a link or episode needs such an
 * account and posts a JSON body, one request at a time. Callbacks arrive through the event loop,
 * so the tests wait for them before they look at results or recorded requests.
 */
#include "BRPocketSharingService.h"
#include "LoopbackHttpServer.h"
#include "NotificationCenter.h"
#include "ShareTargetsTestSupport.h"
#include "TempHome.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace sharetargetstest;
using Response = LoopbackHttpServer::Response;

namespace {

class PocketTest : public ::testing::Test {
protected:
    PocketTest() {
        UserDefaults::standardUserDefaults().setString(QStringLiteral("PocketBaseURL"), server.urlString({}));
    }

    // A body that is missing or is not a JSON object gives an empty object, so the checks on its
    // members fail with empty values and nothing crashes.
    static QJsonObject bodyOf(const LoopbackHttpServer::Request& request) {
        return QJsonDocument::fromJson(request.body).object();
    }

    TempHome home;
    LoopbackHttpServer server;
    MemoryAccountStore store;
    // The base URL default is written after this member has been built, so it takes effect only
    // because the service reads it later, when it makes a request.
    BRPocketSharingService pocket;
};

} // namespace

TEST_F(PocketTest, SignInGetsARequestTokenAndTradesItForAnAccount) {
    // The token contains the two characters that separate query items, so it shows whether
    // escaping is right both in the authorize address and in the JSON body of the second step.
    server.setResponse("/v3/oauth/request", Response::ok(R"({"code":"tok&en=1"})", "application/json"));
    server.setResponse("/v3/oauth/authorize",
                       Response::ok(R"({"access_token":"acc-1","username":"ada"})", "application/json"));
    bool answered = false, ok = false;
    QUrl authorize;
    // The lambda writes to locals by reference, so the wait below must succeed before the test
    // moves on.
    pocket.customizedOAuthAuthorizeURL(
        QUrl(QStringLiteral("https://auth.example/auth/authorize?client_id=&state=s")),
        [&](bool o, const QUrl& url) {
            answered = true;
            ok = o;
            authorize = url;
        });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    ASSERT_TRUE(ok);
    // The token joins the prepared query, escaped.
    EXPECT_EQ(
        authorize.toString(QUrl::FullyEncoded),
        QStringLiteral("https://auth.example/auth/authorize?client_id=&state=s&request_token=tok%26en%3D1"));
    const auto request = server.requests("/v3/oauth/request").value(0);
    EXPECT_EQ(request.header("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(request.header("X-Accept"), "application/json");
    EXPECT_EQ(bodyOf(request).value("consumer_key").toString(),
              QStringLiteral("48213-7fa91d3e5b06c2d84e1f9a73"));
    EXPECT_EQ(bodyOf(request).value("redirect_uri").toString(),
              QStringLiteral("brimlet:///oauth/token/pocket"));

    // The redirect carries no token. The service has to use the one it kept from the first step,
    // which is why the authorize request is expected to contain "tok&en=1", unescaped because it
    // travels in JSON.
    pocket.handleRedirectURL(QUrl(QStringLiteral("brimlet:///oauth/token/pocket")));
    ASSERT_TRUE(waitUntil([&] { return store.accounts.size() == 1; }));
    EXPECT_EQ(bodyOf(server.requests("/v3/oauth/authorize").value(0)).value("code").toString(),
              QStringLiteral("tok&en=1"));
    EXPECT_EQ(store.accounts[0].accessToken, QStringLiteral("acc-1"));
    EXPECT_EQ(pocket.accountName(), QStringLiteral("ada"));

    // After a restart the store has the token but no longer the answer: the name is still known.
    store.accounts[0].responseBody.clear();
    {
        // The inner scope ends this second instance before the account is removed, so the first
        // service is the one left to react to the notification.
        BRPocketSharingService restarted;
        EXPECT_EQ(restarted.accountName(), QStringLiteral("ada"));
    }
    // Signed out: the name goes with the account.
    store.removeAccount(store.accounts[0]);
    // The check follows without a wait, so the name must be dropped while the notification is
    // being posted. With the last account gone the whole entry disappears, not just one name in
    // it.
    NotificationCenter::defaultCenter().post(kAccountStoreAccountsDidChangeNotification);
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasUserValue(QStringLiteral("PocketAccountNames")));
}

TEST_F(PocketTest, RequestsGoOneAfterAnotherInTheOrderMade) {
    store.addAccountWithAccessToken(QStringLiteral("Pocket"), QStringLiteral("acc-1"));
    // The first answer trickles in; were the requests sent side by side, the second would end first.
    QByteArray slow = R"({"item":{}})";
    // Trailing spaces are valid in JSON, so the answer still counts as a success. They bring it to
    // 611 bytes, which take about 0.3 seconds at 2000 bytes per second, long enough for a parallel
    // second request to overtake it.
    slow.append(QByteArray(600, ' '));
    Response trickle = Response::ok(slow, "application/json");
    trickle.bytesPerSecond = 2000;
    // The answer is chosen by the address in the body and not by arrival, so the slow one belongs
    // to the first link even if the requests came in a different order.
    server.setHandler("/v3/add", [&](const LoopbackHttpServer::Request& request) {
        return bodyOf(request).value("url").toString().endsWith("/1")
                   ? trickle
                   : Response::ok(R"({"item":{}})", "application/json");
    });
    QStringList finished;
    for (const char* page : {"https://a.example/1", "https://a.example/2"}) {
        const QString url = QString::fromLatin1(page);
        // The address is captured by value because the loop variable is gone by the time the
        // answer arrives, while the list outlives both callbacks.
        pocket.shareLink(QUrl(url), {}, {}, [&finished, url](bool ok, const Error&, const QString&, bool) {
            finished << (ok ? url : QStringLiteral("failed"));
        });
    }
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }));
    EXPECT_EQ(finished, QStringList({"https://a.example/1", "https://a.example/2"}));
    EXPECT_EQ(server.requests("/v3/add").size(), 2);
}

TEST_F(PocketTest, SignInEndsWhenPocketGivesNoRequestToken) {
    // The body is valid JSON but has no code member, and the status is a failure. The caller must
    // still hear back, with false, or the sign-in would stay open.
    server.setResponse("/v3/oauth/request", Response::withStatus(403, "{}"));
    int answers = 0;
    bool ok = true;
    pocket.customizedOAuthAuthorizeURL(QUrl(QStringLiteral("https://auth.example/a?x=1")),
                                       [&](bool o, const QUrl&) {
                                           ++answers;
                                           ok = o;
                                       });
    ASSERT_TRUE(waitUntil([&] { return answers == 1; }));
    EXPECT_FALSE(ok);
    // Without a request token a redirect is ignored.
    pocket.handleRedirectURL(QUrl(QStringLiteral("brimlet:///oauth/token/pocket")));
    // Gives a wrongly started request the chance to go out. Without this step the list could be
    // empty merely because nothing had been sent yet.
    runPendingEvents();
    EXPECT_TRUE(server.requests("/v3/oauth/authorize").isEmpty());
}

TEST_F(PocketTest, AddSendsAJsonBodyAndReportsPocketsAnswer) {
    Outcome outcome;
    // No account: failure without an error, nothing sent.
    pocket.shareLink(QUrl(QStringLiteral("https://a.example/")), {}, {}, outcome.handler());
    // The refusal is reported before shareLink returns, so the count can be checked at once.
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(outcome.error.isNull());

    // The quotation mark in the token, like the quotes and the backslash in the title below, would
    // end or corrupt a JSON string that was pasted together without escaping.
    store.addAccountWithAccessToken(QStringLiteral("Pocket"), QStringLiteral("acc\"1"));
    server.setResponse("/v3/add", Response::ok(R"({"item":{}})", "application/json"));
    const QString title = QStringLiteral("He said \"hi\", \\ then left");
    pocket.shareEpisode(
        {{"title", title}, {"feed", QVariantMap{{"linkURL", QUrl(QStringLiteral("https://show.example/"))}}}},
        {}, outcome.handler());
    ASSERT_TRUE(waitUntil([&] { return outcome.calls == 2; }));
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(outcome.message, QStringLiteral("Added to Pocket"));
    EXPECT_TRUE(outcome.sound);
    const QJsonObject body = bodyOf(server.requests("/v3/add").value(0));
    EXPECT_EQ(body.value("title").toString(), title);
    EXPECT_EQ(body.value("access_token").toString(), QStringLiteral("acc\"1"));
    // The episode has no link of its own, so the address of its feed is sent.
    EXPECT_EQ(body.value("url").toString(), QStringLiteral("https://show.example/"));

    struct Case {
        Response response;
        QString domain;
        qint64 code;
        QString description;
    };
    // The service's own error headers win over the HTTP status: 400 with error code 107 is
    // reported as 107. A 200 answer that is not JSON is a failure with code 0 and no description,
    // and a 401 becomes the general error -1013.
    const Case cases[] = {
        {Response::withStatus(400, "{}").addHeader("X-Error-Code", "107").addHeader("X-Error", "Invalid URL"),
         "PocketErrorDomain", 107, "Invalid URL"},
        {Response::ok("not json"), "PocketErrorDomain", 0, ""},
        {Response::withStatus(401), "NSURLErrorDomain", -1013, "Authentication required"},
    };
    for (const Case& c : cases) {
        server.setResponse("/v3/add", c.response);
        const int before = outcome.calls;
        pocket.shareLink(QUrl(QStringLiteral("https://a.example/")), {}, {}, outcome.handler());
        ASSERT_TRUE(waitUntil([&] { return outcome.calls == before + 1; }));
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.error.domain(), c.domain);
        EXPECT_EQ(outcome.error.code(), c.code);
        // The text is compared only for errors in the service's own domain.
        if (c.domain == "PocketErrorDomain") {
            EXPECT_EQ(outcome.error.localizedDescription(), c.description);
        }
    }
    // A link without a title: no "title" member.
    EXPECT_FALSE(bodyOf(server.requests("/v3/add").last()).contains("title"));
}
