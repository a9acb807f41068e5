/*
 * Tests OAuth 1 signing and the Readability service built on it. BROAuth1Signer is checked alone
 * against known strings, and then isSignedWith uses it to recompute the signature of requests the
 * loopback server recorded. Sign-in runs from a request token through the authorize address to an
 * access token, and each later signature depends on the secret received in the step before. The
 * bookmark tests need an account in the in-memory store and check how the status of each answer is
 * reported.
 */
#include "BROAuth1Signer.h"
#include "BRReadabilitySharingService.h"
#include "LoopbackHttpServer.h"
#include "ShareTargetsTestSupport.h"
#include "TempHome.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace sharetargetstest;
using Response = LoopbackHttpServer::Response;

namespace {

// The consumer half of the signing key. It must equal the value the service signs with, or each
// signature check in these tests fails.
const QString kSecret = QStringLiteral("Hk5sDq9wEr2tYu7iOp4aSz1xCv8bNm3L");

// Whether the request carries a valid HMAC-SHA1 signature for the URL with the token secret.
bool isSignedWith(const LoopbackHttpServer::Request& request, const QString& url, const QString& tokenSecret,
                  BROAuth1Signer::Parameters* oauth = nullptr) {
    BROAuth1Signer::Parameters parameters;
    QString signature;
    // Matches the name="value" pairs of the Authorization header. The quotes delimit a value,
    // which works because quotes inside it would be percent-encoded.
    static const QRegularExpression item(QStringLiteral(R"re(([a-z_]+)="([^"]*)")re"));
    auto matches = item.globalMatch(QString::fromLatin1(request.header("Authorization")));
    while (matches.hasNext()) {
        const auto match = matches.next();
        // Values are decoded here because the base string encodes them again. Left encoded,
        // "rt%2B1" would be escaped twice and the signature would differ.
        const QString value = QUrl::fromPercentEncoding(match.captured(2).toLatin1());
        // The signature is set apart because it cannot be part of the data it signs.
        if (match.captured(1) == QLatin1String("oauth_signature"))
            signature = value;
        else
            parameters.append({match.captured(1), value});
    }
    // Copied before the form fields are added, so the caller sees only what the header carried.
    if (oauth)
        *oauth = parameters;
    // The fields of a form body are signed along with the header parameters. Without them the
    // bookmark request, which sends its url in the body, would not verify.
    const auto form = BROAuth1Signer::parseForm(QString::fromLatin1(request.body));
    for (auto it = form.begin(); it != form.end(); ++it)
        parameters.append({it.key(), it.value()});
    // The test for an empty signature makes a request without a usable header fail, whatever the
    // signer returns.
    return !signature.isEmpty() &&
           signature ==
               BROAuth1Signer::signature(BROAuth1Signer::signatureBaseString(request.method, url, parameters),
                                         kSecret, tokenSecret);
}

// Returns the first match, or a null string when the name is absent, so a missing parameter fails
// a comparison with any non-empty text.
QString valueOf(const BROAuth1Signer::Parameters& parameters, const QString& name) {
    for (const auto& item : parameters)
        if (item.first == name)
            return item.second;
    return {};
}

class ReadabilityTest : public ::testing::Test {
protected:
    ReadabilityTest() {
        UserDefaults::standardUserDefaults().setString(QStringLiteral("ReadabilityBaseURL"),
                                                       server.urlString({}));
    }
    TempHome home;
    LoopbackHttpServer server;
    MemoryAccountStore store;
    // A pointer, so that a test can replace the service to act out a restart. This initializer
    // runs before the constructor body stores the base URL, which the service therefore has to
    // read later.
    std::unique_ptr<BRReadabilitySharingService> readability =
        std::make_unique<BRReadabilitySharingService>();
};

} // namespace

TEST(OAuth1SignerTest, TheSignatureMatchesTheWorkedExampleOfRfc5849) {
    const BROAuth1Signer::Parameters parameters{{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                                                {"oauth_signature_method", "HMAC-SHA1"},
                                                {"oauth_timestamp", "137131200"},
                                                {"oauth_nonce", "wIjqoS"},
                                                {"oauth_callback", "http://printer.example.com/ready"}};
    // Port 443 is the default for https and is left out of the base string. The callback value is
    // encoded twice, once as a value and once as part of the joined parameters, so its colon turns
    // from %3A into %253A.
    const QByteArray base = BROAuth1Signer::signatureBaseString(
        "POST", QStringLiteral("https://photos.example.net:443/initiate"), parameters);
    EXPECT_EQ(
        base,
        QByteArray("POST&https%3A%2F%2Fphotos.example.net%2Finitiate&oauth_callback%3Dhttp%253A%252F%252F"
                   "printer.example.com%252Fready%26oauth_consumer_key%3Ddpf43f3p2l4k3l03%26oauth_nonce%3D"
                   "wIjqoS%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131200"));
    // There is no token yet, so the token secret is empty and the key is the consumer secret
    // followed by a bare ampersand.
    EXPECT_EQ(BROAuth1Signer::signature(base, QStringLiteral("kd94hf93k423kf44"), {}),
              QStringLiteral("74KNZJeDHnMBp0EMJ9ZHt/XKycU="));
    // The query of the URL joins the parameters, sorted by name and then value.
    EXPECT_EQ(BROAuth1Signer::signatureBaseString(
                  "GET", QStringLiteral("HTTP://Example.com:8080/p?b=2&a=1&a=0"), {}),
              QByteArray("GET&http%3A%2F%2Fexample.com%3A8080%2Fp&a%3D0%26a%3D1%26b%3D2"));
}

TEST_F(ReadabilityTest, SignInRunsTheThreeStepsAndKeepsTheTokenSecret) {
    // The answer is form-encoded, so the token is "rt+1" once decoded. The encoded plus sign
    // reveals a missing or doubled decoding step further on.
    server.setResponse(
        "/api/rest/v1/oauth/request_token/",
        Response::ok("oauth_token=rt%2B1&oauth_token_secret=rs&oauth_callback_confirmed=true"));
    server.setResponse("/api/rest/v1/oauth/access_token/",
                       Response::ok("oauth_token=at&oauth_token_secret=as"));
    bool answered = false, ok = false;
    QUrl authorize;
    readability->customizedOAuthAuthorizeURL(
        QUrl(QStringLiteral("https://r.example/authorize/?client_id=x&state=y")),
        [&](bool o, const QUrl& url) {
            answered = true;
            ok = o;
            authorize = url;
        });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    ASSERT_TRUE(ok);
    // The prepared query is replaced and not extended: client_id and state are gone, and only the
    // token remains, escaped again.
    EXPECT_EQ(authorize.toString(QUrl::FullyEncoded),
              QStringLiteral("https://r.example/authorize/?oauth_token=rt%2B1"));
    BROAuth1Signer::Parameters oauth;
    // The first step has no token, hence the empty token secret.
    EXPECT_TRUE(isSignedWith(server.requests("/api/rest/v1/oauth/request_token/").value(0),
                             server.urlString("/api/rest/v1/oauth/request_token/"), {}, &oauth));
    EXPECT_EQ(valueOf(oauth, "oauth_callback"), QStringLiteral("brimlet:///oauth/token/readability"));

    // The redirect brings the token and the verifier but not the secret, so the service must have
    // kept "rs" from the first answer to sign the exchange.
    readability->handleRedirectURL(
        QUrl(QStringLiteral("brimlet:///oauth/token/readability?oauth_token=rt%2B1&oauth_verifier=v%261")));
    ASSERT_TRUE(waitUntil([&] { return store.accounts.size() == 1; }));
    // Signed with the request token and its secret, carrying the verifier.
    EXPECT_TRUE(isSignedWith(server.requests("/api/rest/v1/oauth/access_token/").value(0),
                             server.urlString("/api/rest/v1/oauth/access_token/"), QStringLiteral("rs"),
                             &oauth));
    EXPECT_EQ(valueOf(oauth, "oauth_token"), QStringLiteral("rt+1"));
    EXPECT_EQ(valueOf(oauth, "oauth_verifier"), QStringLiteral("v&1"));

    // After a restart (a new service, the store's answer body gone) bookmarks are still signed with
    // the access token's secret.
    store.accounts[0].responseBody.clear();
    readability = std::make_unique<BRReadabilitySharingService>();
    // Status 202 is the answer that counts as success; the next test shows that a plain 200 does
    // not.
    server.setResponse("/api/rest/v1/bookmarks", Response::withStatus(202));
    Outcome outcome;
    readability->shareLink(QUrl(QStringLiteral("https://a.example/?q=1")), QStringLiteral("ignored"), {},
                           outcome.handler());
    ASSERT_TRUE(waitUntil([&] { return outcome.calls == 1; }));
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(outcome.message, QStringLiteral("Added to Readability"));
    const auto bookmark = server.requests("/api/rest/v1/bookmarks").value(0);
    EXPECT_TRUE(
        isSignedWith(bookmark, server.urlString("/api/rest/v1/bookmarks"), QStringLiteral("as"), &oauth));
    EXPECT_EQ(valueOf(oauth, "oauth_token"), QStringLiteral("at"));
    // The body holds the address alone. The title passed above is not sent, and the query of the
    // address is escaped so that it stays one value.
    EXPECT_EQ(bookmark.body, QByteArray("url=https%3A%2F%2Fa.example%2F%3Fq%3D1"));
}

TEST_F(ReadabilityTest, BookmarkAnswersBecomeTheirErrors) {
    Outcome outcome;
    readability->shareLink(QUrl(QStringLiteral("https://a.example/")), {}, {}, outcome.handler());
    // The handler has already run when shareLink returns, since without an account there is no
    // request to wait for.
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(outcome.error.isNull());
    // The episode has a usable feed link, so the missing account is what makes the answer false.
    EXPECT_FALSE(
        readability->canShareEpisode({{"feed", QVariantMap{{"linkURL", QUrl("https://s.example/")}}}}));

    // The token and its secret are stored together as one form-encoded string, because signing
    // needs both.
    store.addAccountWithAccessToken(QStringLiteral("Readability"),
                                    QStringLiteral("oauth_token=at&oauth_token_secret=as"));
    struct Case {
        int status;
        QString domain;
        qint64 code;
        bool description;
        bool suggestion;
    };
    // The two flags say whether a description and a suggestion are present, not how they are
    // worded. 200 and 409 are failures without any text, 400 is explained and comes with advice,
    // and 401 alone leaves the service's domain and becomes -1013.
    const Case cases[] = {
        {200, "ReadabilityErrorDomain", 200, false, false},
        {409, "ReadabilityErrorDomain", 409, false, false},
        {400, "ReadabilityErrorDomain", 400, true, true},
        {403, "ReadabilityErrorDomain", 403, true, false},
        {404, "ReadabilityErrorDomain", 404, true, false},
        {500, "ReadabilityErrorDomain", 500, true, false},
        {401, "NSURLErrorDomain", -1013, true, true},
    };
    for (const Case& c : cases) {
        server.setResponse("/api/rest/v1/bookmarks", Response::withStatus(c.status));
        const int before = outcome.calls;
        readability->shareLink(QUrl(QStringLiteral("https://a.example/")), {}, {}, outcome.handler());
        ASSERT_TRUE(waitUntil([&] { return outcome.calls == before + 1; })) << c.status;
        EXPECT_FALSE(outcome.success) << c.status;
        EXPECT_EQ(outcome.error.domain(), c.domain) << c.status;
        EXPECT_EQ(outcome.error.code(), c.code) << c.status;
        if (c.domain == QStringLiteral("ReadabilityErrorDomain")) {
            EXPECT_EQ(!outcome.error.localizedDescription().isEmpty(), c.description) << c.status;
            EXPECT_EQ(!outcome.error.recoverySuggestion().isEmpty(), c.suggestion) << c.status;
        }
    }
}
