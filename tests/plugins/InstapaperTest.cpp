/*
 * Checks how BRInstapaperSharingService turns a stored account and a link or episode into a form
 * post to the add endpoint, and how it turns the HTTP status of the answer into success, an error
 * or a message. Requests go to a loopback server whose address the fixture writes into the user
 * defaults. The account comes from an in-memory store, and each test waits on the call count of an
 * Outcome before it reads the result.
 */
#include "BRInstapaperSharingService.h"
#include "LoopbackHttpServer.h"
#include "ShareTargetsTestSupport.h"
#include "TempHome.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace sharetargetstest;
using Response = LoopbackHttpServer::Response;

namespace {

class InstapaperTest : public ::testing::Test {
protected:
    InstapaperTest() {
        UserDefaults::standardUserDefaults().setString(QStringLiteral("InstapaperBaseURL"),
                                                       server.urlString({}));
    }
    TempHome home;
    LoopbackHttpServer server;
    MemoryAccountStore store;
    // Built before the constructor body stores the base URL, so the service must look that default
    // up when it needs an address and not when it is created.
    BRInstapaperSharingService instapaper;
};

} // namespace

TEST_F(InstapaperTest, APasswordWithAColonSignsInAndTheBodyKeepsItsParts) {
    Outcome outcome;
    instapaper.shareLink(QUrl(QStringLiteral("https://a.example/")), {}, {}, outcome.handler());
    // No wait is needed here: without an account the handler runs before shareLink returns.
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(instapaper.accountName().isNull());

    // The stored token is the name and the password joined by a colon. It is split at the first
    // one, so "ada:pa:ss" gives the name "ada" and the password "pa:ss".
    store.addAccountWithAccessToken(QStringLiteral("Instapaper"), QStringLiteral("ada:pa:ss"));
    EXPECT_EQ(instapaper.accountName(), QStringLiteral("ada"));
    EXPECT_EQ(instapaper.httpAuthenticationURL(), QUrl(server.urlString("/api/add")));
    server.setBasicAuth("/api/add", QStringLiteral("ada"), QStringLiteral("pa:ss"),
                        Response::withStatus(201));
    // The ampersand and the equals sign separate form fields. Sent unescaped, this title would
    // break into extra fields and the comparison of the parsed body below would fail.
    const QString title = QStringLiteral("Tom & Jerry = fun");
    instapaper.shareEpisode(
        {{"title", title},
         {"summary", QStringLiteral("a&b")},
         {"feed", QVariantMap{{"linkURL", QUrl(QStringLiteral("https://show.example/?a=1&b=2"))}}}},
        {}, outcome.handler());
    ASSERT_TRUE(waitUntil([&] { return outcome.calls == 2; }));
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(outcome.message, QStringLiteral("Added to Instapaper"));
    EXPECT_TRUE(outcome.sound);
    const QUrlQuery form(QString::fromLatin1(server.requests("/api/add").last().body));
    // Comparing the whole list also fixes the order of the fields and rules out additional ones.
    // The address is the feed's link, since the episode brings none of its own.
    EXPECT_EQ(form.queryItems(QUrl::FullyDecoded),
              (QList<QPair<QString, QString>>{
                  {"url", "https://show.example/?a=1&b=2"}, {"title", title}, {"selection", "a&b"}}));
}

TEST_F(InstapaperTest, EachAnswerIsReportedOnceAsTheServiceMeansIt) {
    store.addAccountWithAccessToken(QStringLiteral("Instapaper"), QStringLiteral("ada:secret"));
    struct Case {
        int status;
        QString domain;
        qint64 code;
        QString suggestion;
        QString message;
    };
    // Statuses 401 and 403 give the same error, -1013, and differ only in the message. The other
    // statuses become the error code themselves, and 503 shows that a suggestion is not given for
    // each of them.
    const Case cases[] = {
        {403, "NSURLErrorDomain", -1013, "", "authentication error"},
        {401, "NSURLErrorDomain", -1013, "", "connection error"},
        {400, "InstapaperErrorDomain", 400, "Probably exceeded the rate limit.", ""},
        {500, "InstapaperErrorDomain", 500, "The service encountered an error. Please try again later.", ""},
        {503, "InstapaperErrorDomain", 503, "", ""},
    };
    Outcome outcome;
    for (const Case& c : cases) {
        server.setResponse("/api/add", Response::withStatus(c.status));
        // The Outcome is shared by all rows, so each row waits for one call more than it started
        // with.
        const int before = outcome.calls;
        instapaper.shareLink(QUrl(QStringLiteral("https://a.example/")), QStringLiteral("A"), {},
                             outcome.handler());
        ASSERT_TRUE(waitUntil([&] { return outcome.calls == before + 1; })) << c.status;
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.error.domain(), c.domain) << c.status;
        EXPECT_EQ(outcome.error.code(), c.code) << c.status;
        if (c.domain == QStringLiteral("InstapaperErrorDomain")) {
            EXPECT_EQ(outcome.error.recoverySuggestion(), c.suggestion) << c.status;
        }
        EXPECT_EQ(outcome.message, c.message) << c.status;
    }
    // Lets a late second callback arrive before the final count: five rows must give exactly five
    // calls.
    runPendingEvents();
    EXPECT_EQ(outcome.calls, 5);
    // A link: only the url and title parts.
    EXPECT_EQ(server.requests("/api/add").last().body, QByteArray("url=https%3A%2F%2Fa.example%2F&title=A"));
}
