/*
 * Runs HVHTTPOperation against servers on the loopback address and checks what comes back as well
 * as what went over the wire. The helper send() blocks a worker thread in the synchronous request
 * while the main thread runs events, and gathers data, response and error in an Outcome. Tests
 * prepare the server's answers, send, then compare the outcome, the request (whose URL and headers
 * a send may change), the redirect URLs kept by the operation and the server's request log. Since
 * operation and log outlive a send, tests make new operations or clear the log where earlier sends
 * would show.
 */
#include "HVHTTPOperation.h"
#include "LoopbackHttpServer.h"
#include "RawLoopbackPeer.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {
using Response = LoopbackHttpServer::Response;
using Interruption = LoopbackHttpServer::Interruption;

// The three results are independent: a connection that breaks midway gives data, a response and an
// error together, while a 204 gives data that is present but empty. Tests therefore look at
// data.has_value() and the error separately.
struct Outcome {
    std::optional<QByteArray> data;
    HVHTTPResponse response;
    Error error;
};

// Sends on a worker thread while the main thread runs its events, as in the application.
// `whileWaiting` runs on the main thread between rounds of events. A send that does not end on its
// own is cancelled, so that a failing test ends.
Outcome send(HVHTTPOperation& operation, HVHTTPRequest& request,
             const std::function<void()>& whileWaiting = {}) {
    Outcome outcome;
    // Set by the worker as its last step and polled by the main thread. The outcome itself is not
    // atomic, so the main thread does not read it until the worker has been joined.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        outcome.data = operation.sendSynchronousRequest(request, &outcome.response, &outcome.error);
        done = true;
    });
    const bool ended = waitUntil([&] {
        if (whileWaiting)
            whileWaiting();
        return done.load();
    });
    EXPECT_TRUE(ended) << "the send did not end on its own";
    // Without the cancel, a send that hangs would block join() for good and the whole test program
    // with it.
    if (!ended)
        operation.cancel();
    worker.join();
    // The worker has ended by now, so running the events once more lets the callbacks update the
    // counters of a test before it reads them.
    runPendingEvents(); // progress calls queued by the last data
    return outcome;
}

// The request lives only in here, so its URL after redirects and its headers are lost. Tests that
// check those build the request themselves and call send().
Outcome get(HVHTTPOperation& operation, const Url& url) {
    HVHTTPRequest request(url);
    return send(operation, request);
}

void expectError(const Error& error, qint64 code, const char* description, const char* suggestion) {
    EXPECT_EQ(error.domain(), kURLErrorDomain);
    EXPECT_EQ(error.code(), code);
    EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(description));
    EXPECT_EQ(error.recoverySuggestion(), QString::fromUtf8(suggestion));
}

// Builds the expected header value apart from the operation: the text after "Basic " is the Base64
// form of user:password.
QByteArray basic(const char* userAndPassword) {
    return "Basic " + QByteArray(userAndPassword).toBase64();
}
} // namespace

TEST(HVHTTPOperation, FinalStatusesComeBackWithTheirBodiesAndNoError) {
    LoopbackHttpServer server;
    const int statuses[] = {200, 201, 204, 303, 304, 308, 400, 403, 404, 410, 500, 503};
    for (int status : statuses) {
        SCOPED_TRACE(status);
        const QString path = QStringLiteral("/status/%1").arg(status);
        // 204 and 304 carry no body by the HTTP standard. The data must still be present, as an
        // empty array, not missing.
        const QByteArray body =
            status == 204 || status == 304 ? QByteArray() : "body of " + QByteArray::number(status);
        // 303 and 308 are answers, not redirects to follow.
        server.setResponse(path, Response::withStatus(status, body).addHeader("Location", "/elsewhere"));
        // A new operation for each status, because redirect URLs stay on an operation once they
        // are set and would spoil the two checks at the end of the loop.
        HVHTTPOperation operation;
        HVHTTPRequest request(server.url(path));
        const Outcome outcome = send(operation, request);
        ASSERT_TRUE(outcome.data.has_value());
        EXPECT_EQ(*outcome.data, body);
        EXPECT_EQ(outcome.response.statusCode(), status);
        EXPECT_EQ(outcome.response.url(), server.url(path));
        EXPECT_TRUE(outcome.error.isNull());
        EXPECT_EQ(request.url(), server.url(path));
        EXPECT_TRUE(operation.temporaryRedirectURL().isEmpty());
        EXPECT_TRUE(operation.permanentRedirectURL().isEmpty());
    }
    // The Location header went out with all of these statuses, so one request here would mean that
    // some status was wrongly followed.
    EXPECT_TRUE(server.requests(QStringLiteral("/elsewhere")).isEmpty());
}

TEST(HVHTTPOperation, SendsMethodHeadersAndBodyAndNoCredentialsUnasked) {
    LoopbackHttpServer server;
    server.setResponse(QStringLiteral("/post"), Response::ok("done"));
    HVHTTPOperation operation;
    // Credentials alone send nothing: without forceBasicAuth and without a challenge from the
    // server, the request must leave with no Authorization header.
    operation.setUsername(QStringLiteral("user"));
    operation.setPassword(QStringLiteral("secret"));
    HVHTTPRequest request(server.url(QStringLiteral("/post")));
    request.setHTTPMethod("POST");
    request.setHTTPBody("{\"a\":1}");
    request.setValue("application/json", "Content-Type");
    request.addValue("First/1", "User-Agent");
    // A second addValue for the same name joins its value to the first with a comma and a blank,
    // where setValue is used for a single value.
    request.addValue("Second/2", "User-Agent");
    const Outcome outcome = send(operation, request);
    // The fallback "none" keeps a missing body apart from an empty one and makes the failure
    // message readable. The same idiom is used throughout these tests.
    EXPECT_EQ(outcome.data.value_or("none"), QByteArray("done"));
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].method, QByteArray("POST"));
    EXPECT_EQ(log[0].body, QByteArray("{\"a\":1}"));
    EXPECT_EQ(log[0].header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(log[0].header("User-Agent"), QByteArray("First/1, Second/2"));
    EXPECT_FALSE(log[0].hasHeader("Authorization"));
}

// QUrl decodes escaped characters that could stand unescaped ("%2D" becomes "-"); a peer that
// compares the target byte for byte must get it as the URL's text writes it.
TEST(HVHTTPOperation, SendsTheRequestTargetAsWritten) {
    LoopbackHttpServer server;
    server.setResponse(QStringLiteral("/sync/data.json"), Response::ok("[]", "application/json"));
    // Each target is compared byte for byte with what the server received, including the case of
    // hex digits: %2e must not turn into %2E. The last row has no escape that QUrl would decode
    // and must come through in the same way.
    const struct {
        const char* name;
        QByteArray method;
        QByteArray body;
        QByteArray target;
    } cases[] = {
        {"escaped hyphens in the query",
         "GET",
         {},
         "/sync/data.json?session=3F25%2D04e0%2DAB&uids=%5B%22a%2Eb%22%5D"},
        {"escaped letters, dot, underscore and tilde", "POST", "[1]", "/sync/data.json?x=%41%2e%5F%7E&y=1"},
        {"an escaped path", "DELETE", "[2]", "/sync/data%2Ejson?session=a%2Db"},
        {"nothing to decode", "GET", {}, "/sync/data.json?uids=%5B%22a%22%5D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log must hold this row's request alone, since the checks below read its first entry.
        server.clearRequests();
        // The server is given an answer under the path as written, here /sync/data%2Ejson, which
        // is the target up to the question mark.
        if (QByteArray(c.target).startsWith("/sync/data%2E"))
            server.setResponse(QString::fromLatin1(c.target.left(c.target.indexOf('?'))), Response::ok("[]"));
        HVHTTPOperation operation;
        HVHTTPRequest request(Url(server.urlString(QString::fromLatin1(c.target))));
        request.setHTTPMethod(c.method);
        if (!c.body.isEmpty())
            request.setHTTPBody(c.body);
        request.setValue("application/json", "Content-Type");
        const Outcome outcome = send(operation, request);
        EXPECT_TRUE(outcome.error.isNull()) << outcome.error.localizedDescription().toStdString();
        EXPECT_EQ(outcome.data.value_or("none"), QByteArray("[]"));
        EXPECT_EQ(outcome.response.statusCode(), 200);
        const auto log = server.requests();
        ASSERT_EQ(log.size(), 1);
        EXPECT_EQ(log[0].target, c.target);
        EXPECT_EQ(log[0].method, c.method);
        EXPECT_EQ(log[0].body, c.body);
        EXPECT_EQ(log[0].header("Content-Type"), QByteArray("application/json"));
        // Host has to name the port too, as it is not the default one for http.
        EXPECT_EQ(log[0].header("Host"), QStringLiteral("127.0.0.1:%1").arg(server.port()).toLatin1());
    }
}

// Such a request is answered as any other: statuses, chunked and unannounced bodies, a Basic
// challenge, credentials up front, the size limit.
TEST(HVHTTPOperation, ARequestSentAsWrittenReadsItsAnswersLikeAnyOther) {
    LoopbackHttpServer server;
    // The escaped hyphen is what makes QUrl's form differ from the text, so requests with this
    // query have to be sent as written.
    const QString query = QStringLiteral("?session=a%2Db");
    // Three chunks of 4, 6 and 3 bytes: "Wiki", "pedia " and "end". The extension after the
    // semicolon and the trailer line after the zero chunk must not reach the body, which leaves
    // "Wikipedia end".
    Response chunked = Response::ok("4\r\nWiki\r\n6;x=y\r\npedia \r\n3\r\nend\r\n0\r\nX-T: 1\r\n\r\n");
    chunked.addHeader("Transfer-Encoding", "chunked");
    chunked.contentLength = LoopbackHttpServer::kNoContentLength;
    server.setResponse(QStringLiteral("/chunked"), chunked);
    // Neither a length nor chunks are announced, so the end of the connection is the end of the
    // body and must not count as an error.
    Response unannounced = Response::ok("until the end");
    unannounced.contentLength = LoopbackHttpServer::kNoContentLength;
    server.setResponse(QStringLiteral("/unannounced"), unannounced);
    server.setResponse(QStringLiteral("/missing"), Response::withStatus(404, "not here"));
    server.setResponse(QStringLiteral("/big"), Response::ok(QByteArray(5000, 'x')));
    server.setBasicAuth(QStringLiteral("/private"), QStringLiteral("user"), QStringLiteral("secret"),
                        Response::ok("in"));

    // Adds the query to the path and sends with the operation passed in, so one operation can
    // serve several requests or bring its own credentials.
    auto fetch = [&](const QString& path, HVHTTPOperation& operation) {
        HVHTTPRequest request(Url(server.urlString(path + query)));
        return send(operation, request);
    };
    HVHTTPOperation plain;
    EXPECT_EQ(fetch(QStringLiteral("/chunked"), plain).data.value_or("none"), QByteArray("Wikipedia end"));
    EXPECT_EQ(fetch(QStringLiteral("/unannounced"), plain).data.value_or("none"),
              QByteArray("until the end"));
    const Outcome missing = fetch(QStringLiteral("/missing"), plain);
    EXPECT_EQ(missing.response.statusCode(), 404);
    EXPECT_EQ(missing.data.value_or("none"), QByteArray("not here"));
    EXPECT_TRUE(missing.error.isNull());
    // Without credentials the challenge cannot be answered, and the 401 turns into the
    // authentication error.
    EXPECT_EQ(fetch(QStringLiteral("/private"), plain).error.code(), -1013);

    HVHTTPOperation answering;
    answering.setUsername(QStringLiteral("user"));
    answering.setPassword(QStringLiteral("secret"));
    server.clearRequests();
    EXPECT_EQ(fetch(QStringLiteral("/private"), answering).data.value_or("none"), QByteArray("in"));
    ASSERT_EQ(server.requests().size(), 2); // the bare request, then one answer
    EXPECT_FALSE(server.requests()[0].hasHeader("Authorization"));
    EXPECT_EQ(server.requests()[1].header("Authorization"), basic("user:secret"));
    // The answer to the challenge is a second request, and it must repeat the target as written,
    // not in decoded form.
    EXPECT_EQ(server.requests()[1].target, QByteArray("/private?session=a%2Db"));

    HVHTTPOperation forced;
    forced.setUsername(QStringLiteral("user"));
    forced.setPassword(QStringLiteral("secret"));
    forced.setForceBasicAuth(true);
    server.clearRequests();
    EXPECT_EQ(fetch(QStringLiteral("/private"), forced).data.value_or("none"), QByteArray("in"));
    // With the header sent up front there is no challenge, so one request is enough instead of
    // two.
    EXPECT_EQ(server.requests().size(), 1);

    HVHTTPOperation limited;
    limited.setLimitSize(1000);
    // The body has 5000 bytes and the limit is 1000: no part of it is handed out.
    const Outcome big = fetch(QStringLiteral("/big"), limited);
    EXPECT_FALSE(big.data.has_value());
    EXPECT_EQ(big.error.code(), -1103);

    // Nobody listening.
    HVHTTPOperation refused;
    HVHTTPRequest nowhere(Url(QStringLiteral("http://127.0.0.1:1/x") + query));
    // A refused connection must give the same code here as for a request with an ordinary target.
    const Outcome failed = send(refused, nowhere);
    EXPECT_FALSE(failed.data.has_value());
    EXPECT_EQ(failed.error.code(), -1004);
}

TEST(HVHTTPOperation, UnauthorizedEndsWithAuthenticationRequired) {
    LoopbackHttpServer server;
    server.setBasicAuth(QStringLiteral("/private"), QStringLiteral("user"), QStringLiteral("secret"),
                        Response::ok("in"));
    HVHTTPOperation operation;
    const Outcome outcome = get(operation, server.url(QStringLiteral("/private")));
    EXPECT_FALSE(outcome.data.has_value());
    EXPECT_EQ(outcome.response.statusCode(), 401);
    expectError(outcome.error, -1013, "Authentication required", "Please provide username and password.");
    // With nothing to answer the challenge with, the operation must not ask a second time.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(HVHTTPOperation, AnswersOneChallengePerConnectionAndKeepsNoCredentials) {
    LoopbackHttpServer server;
    server.setBasicAuth(QStringLiteral("/private"), QStringLiteral("user"), QStringLiteral("secret"),
                        Response::ok("in"));
    const QString path = QStringLiteral("/private");

    HVHTTPOperation wrong;
    wrong.setUsername(QStringLiteral("user"));
    wrong.setPassword(QStringLiteral("guess"));
    const Outcome refused = get(wrong, server.url(path));
    EXPECT_FALSE(refused.data.has_value());
    EXPECT_EQ(refused.response.statusCode(), 401);
    EXPECT_EQ(refused.error.code(), -1013);
    EXPECT_EQ(server.requests().size(), 2); // the bare request, then one answer
    // The server counts requests that carried credentials. Two requests came in, but the first was
    // bare, so the wrong password was tried once and not repeated.
    EXPECT_EQ(server.authorizationAttempts(path), 1);

    server.clearRequests();
    HVHTTPOperation right;
    right.setUsername(QStringLiteral("user"));
    right.setPassword(QStringLiteral("secret"));
    // The same operation sends twice. If it kept the accepted credentials, the second round would
    // need one request and the log would hold three entries instead of four.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const Outcome granted = get(right, server.url(path));
        EXPECT_EQ(granted.data.value_or("none"), QByteArray("in"));
        EXPECT_TRUE(granted.error.isNull());
    }
    // Each send starts without credentials: nothing was kept from the first.
    const auto log = server.requests();
    // An assertion that stops the test, because the lines below index into the log.
    ASSERT_EQ(log.size(), 4);
    EXPECT_FALSE(log[0].hasHeader("Authorization"));
    EXPECT_EQ(log[1].header("Authorization"), basic("user:secret"));
    EXPECT_FALSE(log[2].hasHeader("Authorization"));
    EXPECT_EQ(log[3].header("Authorization"), basic("user:secret"));
}

// Requests share their connections and network thread, never a cookie or a credential.
TEST(HVHTTPOperation, NoCookieOrCredentialOfOneRequestReachesAnother) {
    LoopbackHttpServer server;
    server.setResponse(QStringLiteral("/cookie"),
                       Response::ok("set").addHeader("Set-Cookie", "session=abc; Path=/"));
    server.setResponse(QStringLiteral("/next"), Response::ok("next"));
    server.setBasicAuth(QStringLiteral("/private"), QStringLiteral("user"), QStringLiteral("secret"),
                        Response::ok("in"));
    HVHTTPOperation plain;
    // The first answer sets a cookie for the whole site, so a shared cookie store would send it
    // along with the next request.
    EXPECT_EQ(get(plain, server.url(QStringLiteral("/cookie"))).data.value_or("none"), QByteArray("set"));
    EXPECT_EQ(get(plain, server.url(QStringLiteral("/next"))).data.value_or("none"), QByteArray("next"));
    ASSERT_EQ(server.requests(QStringLiteral("/next")).size(), 1);
    EXPECT_FALSE(server.requests(QStringLiteral("/next"))[0].hasHeader("Cookie"));
    HVHTTPOperation right;
    right.setUsername(QStringLiteral("user"));
    right.setPassword(QStringLiteral("secret"));
    // This send succeeds with credentials, so there is something that could be remembered. The
    // bare operation after it asks for the same address and must still be refused.
    EXPECT_EQ(get(right, server.url(QStringLiteral("/private"))).data.value_or("none"), QByteArray("in"));
    server.clearRequests();
    HVHTTPOperation bare;
    const Outcome refused = get(bare, server.url(QStringLiteral("/private")));
    EXPECT_EQ(refused.response.statusCode(), 401);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(server.requests()[0].hasHeader("Authorization"));
    EXPECT_FALSE(server.requests()[0].hasHeader("Cookie"));
}

TEST(HVHTTPOperation, SendsBasicCredentialsUpFrontOnlyWithBothAndOnlyOverHttpsOrLoopback) {
    LoopbackHttpServer server;
    const QString path = QStringLiteral("/private");
    server.setBasicAuth(path, QStringLiteral("user"), QStringLiteral("secret"), Response::ok("in"));

    HVHTTPOperation operation;
    operation.setForceBasicAuth(true);
    operation.setUsername(QStringLiteral("user"));
    operation.setPassword(QStringLiteral("secret"));
    HVHTTPRequest request(server.url(path));
    const Outcome outcome = send(operation, request);
    EXPECT_EQ(outcome.data.value_or("none"), QByteArray("in"));
    // The header is written into the caller's request, where it can be read after the send.
    EXPECT_EQ(request.valueForHTTPHeaderField("Authorization"), basic("user:secret"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("Authorization"), basic("user:secret"));

    server.clearRequests();
    // A user name without a password is not enough for the header. The request goes out bare, and
    // the challenge then ends it with the authentication error.
    HVHTTPOperation noPassword;
    noPassword.setForceBasicAuth(true);
    noPassword.setUsername(QStringLiteral("user"));
    HVHTTPRequest bare(server.url(path));
    EXPECT_EQ(send(noPassword, bare).error.code(), -1013);
    EXPECT_TRUE(bare.valueForHTTPHeaderField("Authorization").isEmpty());
    EXPECT_FALSE(server.requests()[0].hasHeader("Authorization"));

    // Which addresses get the header (a cancelled operation connects nowhere).
    struct Case {
        const char* url;
        bool header;
    };
    const Case cases[] = {{"https://example.invalid/feed", true},
                          {"http://example.invalid/feed", false},
                          {"http://localhost:9/feed", true},
                          {"http://[::1]:9/feed", true}};
    // The operation is cancelled before it starts, yet the header is decided before the
    // cancellation ends the send. So the choice can be read from the request without any network:
    // https and the loopback names get the header, http to another host does not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        HVHTTPOperation cancelled;
        cancelled.setForceBasicAuth(true);
        cancelled.setUsername(QStringLiteral("user"));
        cancelled.setPassword(QStringLiteral("secret"));
        cancelled.cancel();
        HVHTTPRequest r{Url(QString::fromUtf8(c.url))};
        const Outcome none = send(cancelled, r);
        EXPECT_FALSE(none.data.has_value());
        EXPECT_EQ(none.error.code(), -999);
        EXPECT_EQ(r.valueForHTTPHeaderField("Authorization").isEmpty(), !c.header);
    }
}

TEST(HVHTTPOperation, CredentialsNeverFollowARedirectToAnotherOrigin) {
    LoopbackHttpServer first;
    LoopbackHttpServer other;
    // Both servers run on the same address but on different ports, which makes them different
    // origins. The target would accept these credentials, so only the operation can hold them
    // back.
    other.setBasicAuth(QStringLiteral("/target"), QStringLiteral("user"), QStringLiteral("secret"),
                       Response::ok("in"));
    first.setRedirect(QStringLiteral("/start"), 302, other.urlString(QStringLiteral("/target")).toUtf8());
    // Two ways for credentials to leak: up front, the header already on the request has to be
    // removed when the redirect is followed; otherwise, the challenge from the other origin has to
    // stay unanswered. Both end with the authentication error.
    for (bool upFront : {true, false}) {
        SCOPED_TRACE(upFront);
        other.clearRequests();
        HVHTTPOperation operation;
        operation.setForceBasicAuth(upFront);
        operation.setUsername(QStringLiteral("user"));
        operation.setPassword(QStringLiteral("secret"));
        HVHTTPRequest request(first.url(QStringLiteral("/start")));
        const Outcome outcome = send(operation, request);
        EXPECT_EQ(outcome.error.code(), -1013);
        EXPECT_EQ(request.url(), other.url(QStringLiteral("/target")));
        // The header is gone from the caller's request too, which now carries the URL of the other
        // origin.
        EXPECT_TRUE(request.valueForHTTPHeaderField("Authorization").isEmpty());
        ASSERT_EQ(other.requests().size(), 1);
        EXPECT_FALSE(other.requests()[0].hasHeader("Authorization"));
    }
    EXPECT_EQ(other.authorizationAttempts(QStringLiteral("/target")), 0);
    // The log of the first server is not cleared between rounds, so entry 0 belongs to the round
    // that sent the header up front. Swapping the order of the two rounds would break this line.
    EXPECT_EQ(first.requests()[0].header("Authorization"), basic("user:secret"));
}

TEST(HVHTTPOperation, FollowsRedirectsAndRemembersTheirTargets) {
    LoopbackHttpServer server;
    // One redirect of each kind in a row: /p leads permanently to /q, and /q temporarily to /r.
    // Each target is kept under its own kind, and the request ends up with the last URL.
    server.setRedirect(QStringLiteral("/p"), 301, "/q");
    server.setRedirect(QStringLiteral("/q"), 302, server.urlString(QStringLiteral("/r")).toUtf8());
    server.setResponse(QStringLiteral("/r"), Response::ok("final"));
    HVHTTPOperation operation;
    HVHTTPRequest request(server.url(QStringLiteral("/p")));
    const Outcome outcome = send(operation, request);
    EXPECT_EQ(outcome.data.value_or("none"), QByteArray("final"));
    EXPECT_TRUE(outcome.error.isNull());
    EXPECT_EQ(outcome.response.url(), server.url(QStringLiteral("/r")));
    EXPECT_EQ(operation.permanentRedirectURL(), server.url(QStringLiteral("/q")));
    EXPECT_EQ(operation.temporaryRedirectURL(), server.url(QStringLiteral("/r")));
    EXPECT_EQ(request.url(), server.url(QStringLiteral("/r")));

    // The Location forms, each resolved against the URL just asked for.
    struct Case {
        // The starting point is /dir/start, so "sibling" becomes /dir/sibling, while "../up?x=1"
        // leaves the directory and becomes /up?x=1. Braces may not stand in a URL and are escaped
        // to %7B and %7D.
        int status;
        QByteArray location;
        const char* servedAt;
    };
    const Case cases[] = {
        {302, "/abs-path", "/abs-path"},
        {307, "sibling", "/dir/sibling"},
        {301, "../up?x=1", "/up?x=1"},
        {302, "/feed{1}.xml", "/feed%7B1%7D.xml"},
        // Escapes QUrl would decode stay as the Location writes them.
        {302, "/a%2Dx?q=%2E", "/a%2Dx?q=%2E"},
        {307, "b%2Ey", "/dir/b%2Ey"},
        {301, server.urlString(QStringLiteral("/c%7Ez")).toUtf8(), "/c%7Ez"},
        {302, server.urlString(QStringLiteral("/full")).toUtf8(), "/full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        server.setRedirect(QStringLiteral("/dir/start"), c.status, c.location);
        // The body is the path it is served at, so the received data proves which address
        // answered.
        server.setResponse(QString::fromUtf8(c.servedAt), Response::ok(c.servedAt));
        HVHTTPOperation op;
        HVHTTPRequest r(server.url(QStringLiteral("/dir/start")));
        const Outcome o = send(op, r);
        EXPECT_EQ(o.data.value_or("none"), QByteArray(c.servedAt));
        // Compares the text of the URL, because a decoded %2D would otherwise be easy to miss.
        EXPECT_EQ(r.url().string(), server.urlString(QString::fromUtf8(c.servedAt)));
        EXPECT_EQ((c.status == 301 ? op.permanentRedirectURL() : op.temporaryRedirectURL()), r.url());
    }
}

TEST(HVHTTPOperation, RedirectLoopsEndWithRedirectionLoop) {
    LoopbackHttpServer server;
    server.setRedirect(QStringLiteral("/a"), 302, "/b");
    server.setRedirect(QStringLiteral("/b"), 302, "/a");
    HVHTTPOperation operation;
    HVHTTPRequest request(server.url(QStringLiteral("/a")));
    // /a leads to /b and /b back to /a. That target was already visited, so it is not asked for
    // again: two requests, the response from /b, and the request's URL set to /a.
    const Outcome loop = send(operation, request);
    EXPECT_FALSE(loop.data.has_value());
    expectError(loop.error, -1007, "Redirection Loop", "URLs are redirecting to each other forming a loop.");
    EXPECT_EQ(loop.response.statusCode(), 302);
    EXPECT_EQ(loop.response.url(), server.url(QStringLiteral("/b")));
    EXPECT_EQ(request.url(), server.url(QStringLiteral("/a")));
    EXPECT_EQ(server.requests().size(), 2);

    server.clearRequests();
    server.setRedirect(QStringLiteral("/self"), 301, "/self");
    // Same operation, new request: the permanent URL is now /self, and the temporary one still
    // comes from the loop above.
    const Outcome self = get(operation, server.url(QStringLiteral("/self")));
    EXPECT_EQ(self.error.code(), -1007);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(operation.permanentRedirectURL(), server.url(QStringLiteral("/self")));
    EXPECT_EQ(operation.temporaryRedirectURL(), server.url(QStringLiteral("/a"))); // never cleared

    // Distinct URLs without end: bounded.
    server.clearRequests();
    // Each answer adds an x to the path: /r, /rx, /rxx and so on. No URL repeats, so the check for
    // visited URLs cannot end this and the count has to.
    server.setFallbackHandler([](const LoopbackHttpServer::Request& r) {
        Response moved = Response::withStatus(302);
        moved.addHeader("Location", r.path + "x");
        return moved;
    });
    const Outcome endless = get(operation, server.url(QStringLiteral("/r")));
    EXPECT_FALSE(endless.data.has_value());
    EXPECT_EQ(endless.error.code(), -1007);
    EXPECT_EQ(endless.response.statusCode(), 302);
    // The first request plus one for each redirect followed. The answer after the last allowed
    // redirect ends the send.
    EXPECT_EQ(server.requests().size(), HVHTTPOperation::kMaximumRedirects + 1);
}

TEST(HVHTTPOperation, RedirectsWithoutUsableTargetEndWithAnError) {
    LoopbackHttpServer server;
    server.setResponse(QStringLiteral("/nowhere"), Response::withStatus(302, "no location"));
    server.setRedirect(QStringLiteral("/ftp"), 301, "ftp://127.0.0.1/file");
    server.setRedirect(QStringLiteral("/file"), 302, "file:///etc/passwd");

    HVHTTPOperation operation;
    HVHTTPRequest request(server.url(QStringLiteral("/nowhere")));
    const Outcome nowhere = send(operation, request);
    EXPECT_FALSE(nowhere.data.has_value());
    EXPECT_EQ(nowhere.response.statusCode(), 302);
    EXPECT_EQ(nowhere.error.code(), -1010);
    // With no Location there is no new URL, and the request is left with an empty one.
    EXPECT_TRUE(request.url().isEmpty());

    // A redirect to a scheme other than http or https is refused before it is recorded: the
    // request keeps the URL it had and the operation notes no redirect.
    for (const char* path : {"/ftp", "/file"}) {
        SCOPED_TRACE(path);
        HVHTTPOperation op;
        HVHTTPRequest r(server.url(QString::fromUtf8(path)));
        const Outcome o = send(op, r);
        EXPECT_FALSE(o.data.has_value());
        EXPECT_EQ(o.error.code(), -1002);
        EXPECT_EQ(r.url(), server.url(QString::fromUtf8(path)));
        EXPECT_TRUE(op.permanentRedirectURL().isEmpty());
        EXPECT_TRUE(op.temporaryRedirectURL().isEmpty());
    }
    // The same schemes are refused as the first URL, and so is text without a scheme.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "no scheme"}) {
        SCOPED_TRACE(url);
        HVHTTPOperation op;
        EXPECT_EQ(get(op, Url(QString::fromUtf8(url))).error.code(), -1002);
    }

    // A request without URL ends at once with what the operation holds.
    HVHTTPOperation fresh;
    HVHTTPRequest empty;
    const Outcome none = send(fresh, empty);
    EXPECT_FALSE(none.data.has_value());
    EXPECT_TRUE(none.response.isNull());
    // No data and no error: a caller that looks at the error alone would take this for success.
    EXPECT_TRUE(none.error.isNull());
}

TEST(HVHTTPOperation, LimitsAnnouncedAndReceivedSize) {
    LoopbackHttpServer server;
    struct Case {
        const char* name;
        qint64 length;
        bool announced;
        quint64 limit;
        bool accepted;
    };
    // The limit itself is still allowed, one byte more is not, and 0 switches the limit off.
    const Case cases[] = {
        {"announced at the limit", 1000, true, 1000, true},
        {"announced over the limit", 1001, true, 1000, false},
        {"unannounced under the limit", 900, false, 1000, true},
        {"unannounced over the limit", 5000, false, 1000, false},
        {"no limit", 5000, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Response r = Response::generated(c.length);
        // Without an announced length the size is not known beforehand, so the limit has to act on
        // the bytes as they arrive.
        if (!c.announced)
            r.contentLength = LoopbackHttpServer::kNoContentLength;
        server.setResponse(QStringLiteral("/body"), r);
        HVHTTPOperation operation;
        operation.setLimitSize(c.limit);
        const Outcome outcome = get(operation, server.url(QStringLiteral("/body")));
        // The head was read before the size was judged, so status 200 is available even for a
        // refused body.
        EXPECT_EQ(outcome.response.statusCode(), 200);
        if (c.accepted) {
            EXPECT_EQ(outcome.data.value_or("none"), LoopbackHttpServer::generatedBody(0, c.length));
            EXPECT_TRUE(outcome.error.isNull());
        } else {
            EXPECT_FALSE(outcome.data.has_value());
            expectError(outcome.error, -1103, "Data length exceeded",
                        "Resource data exceeds the maximum allowed.");
        }
    }
}

// An endless body is read no further than the limit, even while the main thread is too busy to
// take the data: the network thread holds little, so the server is held back and memory stays
// near the limit.
TEST(HVHTTPOperation, AnEndlessBodyIsNotReadPastTheLimit) {
    LoopbackHttpServer server;
    // 4 GiB without an announced length: a thousand times the limit of 4 MiB, so neither the
    // header nor the end of the body can stop the reading.
    Response endless = Response::generated(qint64(1) << 32);
    endless.contentLength = LoopbackHttpServer::kNoContentLength;
    server.setResponse(QStringLiteral("/endless"), endless);
    HVHTTPOperation operation;
    constexpr qint64 kLimit = 4 * 1048576;
    operation.setLimitSize(kLimit);
    qint64 mostLoaded = 0;
    // Keeps the highest count reported. It needs no lock, because progress is reported on the main
    // thread, where the test waits.
    operation.setDidLoadBytes([&](qint64 loaded, qint64) { mostLoaded = std::max(mostLoaded, loaded); });
    HVHTTPRequest request(server.url(QStringLiteral("/endless")));
    // A slow main thread: each round of its events comes after a pause.
    const Outcome outcome = send(operation, request, [] { QThread::msleep(300); });
    EXPECT_FALSE(outcome.data.has_value());
    expectError(outcome.error, -1103, "Data length exceeded", "Resource data exceeds the maximum allowed.");
    EXPECT_LE(mostLoaded, kLimit);
    // The server may have sent more than was accepted, since sockets and buffers on the way hold
    // some. Twelve limits are 48 MiB, a loose bound but far below the full body.
    EXPECT_LT(server.bodyBytesSent(), 12 * kLimit) << server.bodyBytesSent();
}

TEST(HVHTTPOperation, TransportFailuresCarryTheirError) {
    LoopbackHttpServer server;
    quint16 closedPort = 0;
    {
        // The port is taken while the server exists and is free again when the block ends, so
        // connecting to it should be refused.
        LoopbackHttpServer gone;
        closedPort = gone.port();
    }
    Response dropped = Response::generated(1000);
    // 1000 bytes are announced and the connection drops after 100. The part received is handed out
    // with status 200, together with the error for the lost connection.
    dropped.interruption = Interruption::DropAfterBytes;
    dropped.interruptAfterBytes = 100;
    server.setResponse(QStringLiteral("/dropped"), dropped);
    Response silent;
    silent.interruption = Interruption::DropBeforeAnswer;
    server.setResponse(QStringLiteral("/silent"), silent);
    Response lying = Response::ok("12345");
    // The server announces 50 bytes and sends 5. The missing rest must be treated as a lost
    // connection and not as a short but complete body.
    lying.contentLength = 50;
    server.setResponse(QStringLiteral("/lying"), lying);

    struct Case {
        Url url;
        qint64 code;
        int status; // 0: no response
        std::optional<QByteArray> data;
    };
    const Case cases[] = {
        {Url(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort)), -1004, 0, std::nullopt},
        {server.url(QStringLiteral("/dropped")), -1005, 200, LoopbackHttpServer::generatedBody(0, 100)},
        {server.url(QStringLiteral("/silent")), -1005, 0, std::nullopt},
        {server.url(QStringLiteral("/lying")), -1005, 200, QByteArray("12345")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.string().toStdString());
        HVHTTPOperation operation;
        const Outcome outcome = get(operation, c.url);
        EXPECT_EQ(outcome.error.domain(), kURLErrorDomain);
        EXPECT_EQ(outcome.error.code(), c.code);
        EXPECT_EQ(outcome.response.statusCode(), c.status);
        // Compares the optionals as a whole, so missing data and empty data count as different.
        EXPECT_EQ(outcome.data, c.data);
    }
}

TEST(HVHTTPOperation, WaitLimitEndsASilentConnection) {
    LoopbackHttpServer server;
    Response silent;
    silent.interruption = Interruption::StallBeforeAnswer;
    server.setResponse(QStringLiteral("/silent"), silent);
    // Ten bytes arrive, then the connection stays open in silence. Unlike a dropped connection, a
    // time-out gives no partial data, though the response is kept.
    Response partial = Response::generated(1000);
    partial.interruption = Interruption::StallAfterBytes;
    partial.interruptAfterBytes = 10;
    server.setResponse(QStringLiteral("/partial"), partial);

    HVHTTPOperation operation;
    operation.setTimeout(0.2);
    const Outcome none = get(operation, server.url(QStringLiteral("/silent")));
    EXPECT_FALSE(none.data.has_value());
    EXPECT_TRUE(none.response.isNull());
    expectError(none.error, -1001, "Connection Timeout", "Connection timed out.");

    // The same operation is used again: the wait limit counts anew for this send.
    const Outcome started = get(operation, server.url(QStringLiteral("/partial")));
    EXPECT_FALSE(started.data.has_value());
    EXPECT_EQ(started.response.statusCode(), 200);
    EXPECT_EQ(started.error.code(), -1001);

    // With no wait limit of its own, the request's transfer time-out ends the connection.
    HVHTTPOperation unlimited;
    // The last argument is the request's own time-out in seconds, and it leads to the same error
    // code as the operation's wait limit.
    HVHTTPRequest request(server.url(QStringLiteral("/silent")), 0.3);
    const Outcome timedOut = send(unlimited, request);
    EXPECT_FALSE(timedOut.data.has_value());
    EXPECT_EQ(timedOut.error.code(), -1001);
}

// A peer whose answer's head or trailer never ends is cut off within the request's time-out, also
// when the operation has no wait limit of its own (as the sync requests have none). Such answers
// reach the exchange that sends its target as written; a few interim answers are still fine.
TEST(HVHTTPOperation, AnAnswerWhoseHeadOrTrailerNeverEndsIsCutOff) {
    // The zero chunk ends the body, but the blank line that would close the trailer is missing, so
    // the answer stays open for more trailer lines.
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n";
    const QByteArray longHeader = "HTTP/1.1 200 OK\r\nX-Long: ";
    const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
    // Makes a peer that sends one piece first and then the other without end.
    auto repeat = [](QByteArray first, QByteArray rest) {
        return [first, rest](qint64 piece) { return piece == 0 ? first : rest; };
    };
    struct Case {
        const char* name;
        RawLoopbackPeer::Next next;
        std::chrono::milliseconds pause;
        qint64 code; // 0: no error
    };
    // Two ways to be endless need two ways to stop. Pieces without a pause pile up quickly and end
    // with -1017. One byte every 5 ms comes to about 200 bytes within the one-second time-out, and
    // because data keeps coming, the limit must cover the whole exchange, not the silence between
    // bytes.
    const Case cases[] = {
        {"interim answers without end", repeat(interim, interim), {}, -1017},
        {"a trailer without end", repeat(chunked, "X-T: 1\r\n"), {}, -1017},
        {"a head dripped a byte at a time", repeat(longHeader, "a"), std::chrono::milliseconds(5), -1001},
        {"a trailer dripped a byte at a time", repeat(chunked + "X-T: ", "a"), std::chrono::milliseconds(5),
         -1001},
        {"a few interim answers, then the answer",
         [](qint64 piece) {
             // Piece 0 holds two interim answers and the final one; later pieces are empty. The
             // interim heads must be skipped so that status and body come from the last answer.
             return piece > 0
                        ? QByteArray()
                        : QByteArray(
                              "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s>\r\n\r\n"
                              "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
         },
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawLoopbackPeer peer(c.next, c.pause);
        HVHTTPOperation operation;
        HVHTTPRequest request(Url(peer.urlString(QStringLiteral("/x?s=a%2Db"))), 1.0);
        const Outcome outcome = send(operation, request);
        // Proves that the escaped target went out as written, and with it that the request got as
        // far as the peer in all of these cases.
        EXPECT_EQ(peer.lastTarget(), QByteArray("/x?s=a%2Db"));
        if (c.code == 0) {
            EXPECT_TRUE(outcome.error.isNull()) << outcome.error.localizedDescription().toStdString();
            EXPECT_EQ(outcome.data.value_or("none"), QByteArray("ok"));
        } else {
            EXPECT_EQ(outcome.error.code(), c.code) << outcome.error.localizedDescription().toStdString();
        }
    }
}

TEST(HVHTTPOperation, CancelEndsTheWaitWithoutANewConnection) {
    LoopbackHttpServer server;
    Response silent;
    silent.interruption = Interruption::StallBeforeAnswer;
    server.setResponse(QStringLiteral("/silent"), silent);

    HVHTTPOperation operation;
    HVHTTPRequest request(server.url(QStringLiteral("/silent")));
    const Outcome outcome = send(operation, request, [&] {
        // Waits until the server has logged the request, so the cancellation hits a send in
        // progress and not one still to start. The first condition keeps it from being repeated in
        // later rounds.
        if (!operation.isCancelled() && !server.requests().isEmpty())
            operation.cancel();
    });
    EXPECT_TRUE(operation.isCancelled());
    EXPECT_FALSE(outcome.data.has_value());
    EXPECT_TRUE(outcome.response.isNull());
    EXPECT_EQ(outcome.error.code(), -999);
    EXPECT_EQ(server.requests().size(), 1);

    // Cancelled while the body arrives: what came so far, the response and the cancellation.
    Response partial = Response::generated(1000);
    partial.interruption = Interruption::StallAfterBytes;
    partial.interruptAfterBytes = 10;
    server.setResponse(QStringLiteral("/partial"), partial);
    HVHTTPOperation midway;
    // Cancels from inside the progress callback, on the main thread, while the worker is still
    // waiting. The server stalls after ten bytes, so exactly those ten are left to hand out.
    midway.setDidLoadBytes([&](qint64 loaded, qint64) {
        if (loaded >= 10)
            midway.cancel();
    });
    const Outcome cut = get(midway, server.url(QStringLiteral("/partial")));
    EXPECT_EQ(cut.data.value_or("none"), LoopbackHttpServer::generatedBody(0, 10));
    EXPECT_EQ(cut.response.statusCode(), 200);
    EXPECT_EQ(cut.error.code(), -999);

    // A redirect is not followed once cancelled.
    server.setRedirect(QStringLiteral("/moved"), 302, "/silent");
    server.clearRequests();
    HVHTTPOperation redirected;
    // Cancelled before the send: not even the first address is asked, which the empty log
    // confirms.
    redirected.cancel();
    EXPECT_EQ(get(redirected, server.url(QStringLiteral("/moved"))).error.code(), -999);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(HVHTTPOperation, ReportsProgressOnTheMainThreadAcrossSends) {
    LoopbackHttpServer server;
    server.setResponse(QStringLiteral("/body"), Response::generated(200000));
    HVHTTPOperation operation;
    QList<QPair<qint64, qint64>> calls;
    bool onMain = true;
    operation.setDidLoadBytes([&](qint64 loaded, qint64 total) {
        // Once false it stays false, so a single call on another thread is remembered to the end.
        onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        calls.append({loaded, total});
    });
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ(get(operation, server.url(QStringLiteral("/body"))).data.value_or("").size(), 200000);
        ASSERT_FALSE(calls.isEmpty());
        // The loaded count runs on across sends of one operation, while the total is that of the
        // current body: the second round ends with 400000 of 200000.
        EXPECT_EQ(calls.last(), qMakePair(qint64(200000) * round, qint64(200000)));
    }
    EXPECT_TRUE(onMain);
    // Pairs compare by their first value first, so a sorted list means that the loaded count did
    // not go back at any point, not even between the two sends.
    EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
}

TEST(HVHTTPOperation, APlainOperationStartedOnItsOwnHasNoWork) {
    HVHTTPOperation operation;
#ifdef QT_NO_DEBUG
    // In a release build the assertion is compiled out, so start() returns and the operation must
    // count as finished.
    operation.start();
    EXPECT_TRUE(operation.isFinished());
#else
    // The assertion ends the process, so it is run as a death test in a child process, and the
    // text is matched against what that process prints.
    EXPECT_DEATH(operation.start(), "subclasses provide main");
#endif
}
