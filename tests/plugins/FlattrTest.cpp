/*
 * Drives BRFlattrSharingService through its public calls while a loopback HTTP server answers in
 * place of the network. The fixture points the base URL defaults at that server before it creates
 * the service, and an in-memory store holds the account that signIn adds. Shares finish later, so
 * the tests queue an answer, start the share, wait until the Outcome has counted the callback, and
 * then check both the outcome and the requests the server recorded. The payment target checks are
 * static and depend only on the address and the base URL default.
 */
#include "BRFlattrSharingService.h"
#include "LoopbackHttpServer.h"
#include "ShareTargetsTestSupport.h"
#include "TempHome.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace sharetargetstest;
using Response = LoopbackHttpServer::Response;

namespace {

// Members are built in declaration order, so home and server exist before the constructor body
// writes any default. The service is held by pointer because it has to be created after those
// writes, and so that a test can replace it to act out a second start.
class FlattrTest : public ::testing::Test {
protected:
    FlattrTest() {
        // The stand-in is both the web site and the API.
        defaults().setString(QStringLiteral("FlattrWebBaseURL"), server.urlString({}));
        defaults().setString(QStringLiteral("FlattrAPIBaseURL"), server.urlString({}));
        flattr = std::make_unique<BRFlattrSharingService>();
    }
    static UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
    // The token text matters: a later test expects it back in the Authorization header as "Bearer
    // tok".
    void signIn() { store.addAccountWithAccessToken(QStringLiteral("Flattr"), QStringLiteral("tok")); }

    TempHome home;
    LoopbackHttpServer server;
    MemoryAccountStore store;
    std::unique_ptr<BRFlattrSharingService> flattr;
};

} // namespace

TEST_F(FlattrTest, AutomaticPaymentFollowsTheUsersChoice) {
    const QVariantMap episode{{"paymentURL", QUrl(server.urlString("/thing/1"))}};
    EXPECT_FALSE(flattr->canHandleEventHook(0, episode)); // not signed in
    signIn();
    // This is the 32-bit pattern 0x80000002 sign-extended to 64 bits, or -2147483646. The low bits
    // hold event 2 and bit 31 is set as well, so the rows below accept it for type 2 only while
    // the over-sync setting is on.
    const qint64 starredOverSync = qint64(0xFFFFFFFF80000002ULL);
    const struct {
        qint64 event;
        int type;
        bool overSync;
        bool enabled;
        bool expected;
    } cases[] = {
        {0, 0, true, true, true},
        {1, 0, true, true, false},
        {3, 3, true, true, false},
        {starredOverSync, 2, false, true, false},
        {starredOverSync, 2, true, true, true},
        {0, 0, true, false, false},
    };
    // One service object meets all the rows, so it has to read the settings at the time of the
    // call and not keep the values from its construction. The order of the rows matters too: the
    // last one leaves automatic payment off, and the restart check at the end relies on that
    // value.
    for (const auto& c : cases) {
        defaults().setInteger(QStringLiteral("Flattr_AutoFlattrType"), c.type);
        defaults().setBool(QStringLiteral("Flattr_EnableTriggerOverSync"), c.overSync);
        defaults().setBool(QStringLiteral("Flattr_EnableAutoFlattr"), c.enabled);
        EXPECT_EQ(flattr->canHandleEventHook(c.event, episode), c.expected) << c.event << " " << c.type;
    }
    EXPECT_FALSE(flattr->canHandleEventHook(0, {}));
    // A second start keeps what the user chose.
    flattr = std::make_unique<BRFlattrSharingService>();
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("Flattr_EnableAutoFlattr")));
}

TEST_F(FlattrTest, PaymentTargetsAreTakenOnlyOnTheWebSite) {
    // The host and port must be those of the web site. The scheme may change from http to https,
    // as the row with thing 1 shows, but not to ftp. An encoded slash rejects the identifier,
    // because "1%2F..%2Fuser" would decode to "1/../user" and lead to another path once placed in
    // an API address.
    const struct {
        QString url;
        QString thing;
        bool autoSubmit;
    } cases[] = {
        {server.urlString("/thing/123/name"), "123", false},
        {server.urlString("/thing"), "", false},
        {server.urlString("/thing/1%2F..%2Fuser"), "", false},
        {server.urlString("/submit/auto?url=x"), "", true},
        {QStringLiteral("http://evil.example:%1/thing/1").arg(server.port()), "", false},
        {QStringLiteral("https://127.0.0.1:%1/thing/1").arg(server.port()), "1", false},
        {QStringLiteral("ftp://127.0.0.1:%1/thing/1").arg(server.port()), "", false},
        {QStringLiteral("http://127.0.0.1:1/submit/auto"), "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BRFlattrSharingService::thingIdentifier(QUrl(c.url)), c.thing) << c.url.toStdString();
        EXPECT_EQ(BRFlattrSharingService::isAutoSubmitURL(QUrl(c.url)), c.autoSubmit) << c.url.toStdString();
    }
}

TEST_F(FlattrTest, AnHttpAddressNamesTheSameTargetAsAnHttpsWebSite) {
    // Neither address names a port, so http on 80 matches https on 443 as the default of its
    // scheme. An explicit 8080 is a different site and gives no identifier.
    defaults().setString(QStringLiteral("FlattrWebBaseURL"), QStringLiteral("https://flattr.example"));
    EXPECT_EQ(BRFlattrSharingService::thingIdentifier(QUrl("http://flattr.example/thing/42/show")), "42");
    EXPECT_TRUE(BRFlattrSharingService::isAutoSubmitURL(QUrl("http://flattr.example/submit/auto?url=x")));
    EXPECT_EQ(BRFlattrSharingService::thingIdentifier(QUrl("http://flattr.example:8080/thing/42")), "");

    signIn();
    // Only the web base was changed. The API base still points at the loopback server, so the
    // payment for thing 42 arrives here although its page belongs to another host.
    server.setResponse("/rest/v2/things/42/flattr", Response::ok("{}", "application/json"));
    Outcome outcome;
    flattr->shareURL(QUrl("http://flattr.example/thing/42/show"), outcome.handler());
    ASSERT_TRUE(waitUntil([&] { return outcome.calls == 1; }));
    EXPECT_TRUE(outcome.success) << outcome.message.toStdString();
    EXPECT_EQ(server.requests("/rest/v2/things/42/flattr").size(), 1);
}

TEST_F(FlattrTest, FlattrsThingsAndAutoSubmitURLsAgainstTheStandIn) {
    // One Outcome serves all four shares and its count keeps rising, so each wait names the next
    // total.
    Outcome outcome;
    flattr->shareURL(QUrl(server.urlString("/thing/7")), outcome.handler());
    ASSERT_TRUE(waitUntil([&] { return outcome.calls == 1; }));
    EXPECT_FALSE(outcome.success); // no account
    EXPECT_TRUE(outcome.error.isNull());

    signIn();
    server.setResponse("/rest/v2/things/7/flattr", Response::ok("{}", "application/json"));
    flattr->shareEpisode({{"paymentURL", QUrl(server.urlString("/thing/7"))}}, {}, outcome.handler());
    ASSERT_TRUE(waitUntil([&] { return outcome.calls == 2; }));
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(outcome.message, QStringLiteral("Has been Flattered"));
    // value(0) yields an empty request if none was recorded, so a missing call fails this
    // comparison and does not index past the end.
    EXPECT_EQ(server.requests("/rest/v2/things/7/flattr").value(0).header("Authorization"), "Bearer tok");

    // A payment URL that redirects to an auto-submit URL; a JSON array is no success.
    server.setRedirect("/pay", 302,
                       server.urlString("/submit/auto?url=https%3A%2F%2Fshow.example%2F").toUtf8());
    server.setResponse("/submit/auto", Response::ok("page"));
    server.setResponse("/rest/v2/flattr", Response::ok("[]", "application/json"));
    // The given address is neither a thing nor an auto-submit page, so the target is known only
    // after the redirect has been followed. The final address is then posted whole, with its
    // nested url parameter still percent-encoded.
    flattr->shareURL(QUrl(server.urlString("/pay")), outcome.handler());
    ASSERT_TRUE(waitUntil([&] { return outcome.calls == 3; }));
    EXPECT_EQ(outcome.error.domain(), QStringLiteral("FlattrErrorDomain"));
    // The code is the HTTP status of the answer: the request itself succeeded with 200, and only
    // its body was not acceptable.
    EXPECT_EQ(outcome.error.code(), 200);
    EXPECT_EQ(QJsonDocument::fromJson(server.requests("/rest/v2/flattr").value(0).body)
                  .object()
                  .value("url")
                  .toString(),
              server.urlString("/submit/auto?url=https%3A%2F%2Fshow.example%2F"));

    // Redirected to a thing page, not an auto-submit URL: no target.
    server.setRedirect("/elsewhere", 301, server.urlString("/thing/5").toUtf8());
    server.setResponse("/thing/5", Response::ok("thing"));
    // A thing address counts when it is shared directly, as thing 7 was above, but not when a
    // redirect leads to it.
    flattr->shareURL(QUrl(server.urlString("/elsewhere")), outcome.handler());
    ASSERT_TRUE(waitUntil([&] { return outcome.calls == 4; }));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.message, QStringLiteral("Can not find Flattr target URL."));
    EXPECT_FALSE(outcome.sound);
}

TEST_F(FlattrTest, SignInStoresTheUserName) {
    server.setResponse("/rest/v2/user", Response::ok(R"({"username":"ada"})", "application/json"));
    flattr->accountHasBeenAuthorized(
        store.addAccountWithAccessToken(QStringLiteral("Flattr"), QStringLiteral("tok")));
    // The name comes from a separate request to the user endpoint, so it is polled until that
    // answer has been handled.
    ASSERT_TRUE(waitUntil([&] { return flattr->accountName() == QStringLiteral("ada"); }));
    EXPECT_NE(flattr->preferencesView(), nullptr);
}
