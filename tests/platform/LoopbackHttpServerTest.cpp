/*
 * Drives a LoopbackHttpServer over raw TCP sockets and compares the bytes it sends, so that status
 * lines, headers, ranges, redirects, authentication and deliberate failures are seen without an
 * HTTP client in between. A test registers responses or handlers by path, sends request text
 * through rawExchange() and then inspects the answer and, in places, the server's request log. The
 * client side blocks in the socket's wait functions and runs no event loop, so the server has to
 * answer without the test's help. The log grows over a whole test, which is why some expected
 * counts include earlier requests.
 */
#include "LoopbackHttpServer.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {
// What a raw client read from one connection.
struct Exchange {
    QByteArray bytes;
    // Stays false when reading ended because enough bytes came or because the server fell silent
    // with the connection open.
    bool closedByServer = false;
};

// Sends the raw request and reads until the server closes, `expectedBytes` arrived or the
// server has been silent for `silenceMs`.
Exchange rawExchange(quint16 port, const QByteArray& request, qint64 expectedBytes = -1,
                     int silenceMs = 3000) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    EXPECT_TRUE(socket.waitForConnected(3000));
    socket.write(request);
    socket.waitForBytesWritten(3000);
    Exchange result;
    // A negative expectedBytes sets no limit, so only a close or a silence ends the loop.
    while (expectedBytes < 0 || result.bytes.size() < expectedBytes) {
        // Bytes may already have arrived while the request was being written. They are looked for
        // first, since waitForReadyRead() waits for new data and could time out with unread bytes
        // in the buffer.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(silenceMs)) {
            // waitForReadyRead() fails both on a timeout and on a closed connection; the socket's
            // state tells the two apart.
            result.closedByServer = socket.state() != QAbstractSocket::ConnectedState;
            break;
        }
        result.bytes += socket.readAll();
    }
    return result;
}

// "Connection: close" makes the server end the connection after its answer, so rawExchange()
// returns without waiting out the silence. Each extra header must bring its own line end, because
// the blank line that ends the head follows directly.
QByteArray get(const QByteArray& target, const QByteArray& extraHeaders = {}) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders + "\r\n";
}

// Expects an answer with a complete head; the 4 skips the blank line's two CR LF pairs.
QByteArray bodyOf(const QByteArray& answer) {
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}
QByteArray statusLineOf(const QByteArray& answer) {
    return answer.left(answer.indexOf("\r\n"));
}
} // namespace

TEST(LoopbackHttpServer, AnswersByPathLogsRequestsAndKeepsConnectionsAlive) {
    LoopbackHttpServer server;
    server.setResponse(QStringLiteral("/a"),
                       LoopbackHttpServer::Response::ok("alpha").addHeader("ETag", "\"1\""));
    // Registered by path alone, so it also answers "/echo?k=v", while the handler still sees the
    // full target.
    server.setHandler(QStringLiteral("/echo"), [](const LoopbackHttpServer::Request& r) {
        return LoopbackHttpServer::Response::ok(r.method + ' ' + r.target + ' ' + r.body);
    });
    // A response can also be registered for a target with its query, which then has to match
    // exactly.
    server.setResponse(QStringLiteral("/q?x=1"), LoopbackHttpServer::Response::ok("exact target"));
    EXPECT_TRUE(server.urlString(QStringLiteral("/a")).startsWith(QStringLiteral("http://127.0.0.1:")));

    // Two requests on one connection, the second a POST with a body.
    const QByteArray pipelined = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n"
                                 "POST /echo?k=v HTTP/1.1\r\nHost: h\r\nX-Test: yes\r\nContent-Length: 4\r\n"
                                 "Connection: close\r\n\r\nbody";
    // Both requests go out in one write. Only the second asks for a close, so both answers arrive
    // before reading ends.
    const Exchange both = rawExchange(server.port(), pipelined);
    EXPECT_TRUE(both.closedByServer);
    EXPECT_TRUE(both.bytes.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(both.bytes.contains("ETag: \"1\"\r\nContent-Length: 5\r\n"));
    EXPECT_TRUE(both.bytes.contains("\r\n\r\nalpha"));
    EXPECT_TRUE(both.bytes.endsWith("POST /echo?k=v body"));

    EXPECT_EQ(bodyOf(rawExchange(server.port(), get("/q?x=1")).bytes), QByteArray("exact target"));
    EXPECT_EQ(statusLineOf(rawExchange(server.port(), get("/nothing")).bytes),
              QByteArray("HTTP/1.1 404 Not Found"));

    const auto log = server.requests();
    // Four requests: /a, /echo, /q?x=1 and /nothing. One that is answered with 404 is logged too.
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log[0].connection, log[1].connection);
    // Every rawExchange() opens a new socket, whereas the two pipelined requests shared one.
    EXPECT_NE(log[1].connection, log[2].connection);
    EXPECT_EQ(log[1].method, QByteArray("POST"));
    EXPECT_EQ(log[1].path, QByteArray("/echo"));
    EXPECT_EQ(log[1].target, QByteArray("/echo?k=v"));
    // Header names are looked up without regard to case: it was sent as "X-Test".
    EXPECT_EQ(log[1].header("x-test"), QByteArray("yes"));
    EXPECT_EQ(log[1].body, QByteArray("body"));
    // The log is filtered by path, so the query in the target does not prevent the match.
    EXPECT_EQ(server.requests(QStringLiteral("/echo")).size(), 1);
    server.clearRequests();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(LoopbackHttpServer, ServesSingleByteRanges) {
    LoopbackHttpServer server;
    server.setResponse(QStringLiteral("/g"), LoopbackHttpServer::Response::generated(1000));
    server.setResponse(QStringLiteral("/s"), LoopbackHttpServer::Response::ok("0123456789"));
    struct Case {
        const char* target;
        const char* range;
        const char* statusLine;
        const char* contentRange; // empty: none
        // The expected body, whose size also gives the expected Content-Length.
        QByteArray body;
    };
    // An end past the last byte is cut back: 990-2000 of 1000 bytes gives 990-999, ten bytes. A
    // start at 1000 is already beyond the last byte, 999, and gives 416. Several ranges at once,
    // or a range counted from the end, are answered with the whole body and status 200.
    const Case cases[] = {
        {"/g", "bytes=100-", "HTTP/1.1 206 Partial Content", "bytes 100-999/1000",
         LoopbackHttpServer::generatedBody(100, 900)},
        {"/g", "bytes=10-19", "HTTP/1.1 206 Partial Content", "bytes 10-19/1000",
         LoopbackHttpServer::generatedBody(10, 10)},
        {"/g", "bytes=990-2000", "HTTP/1.1 206 Partial Content", "bytes 990-999/1000",
         LoopbackHttpServer::generatedBody(990, 10)},
        {"/g", "bytes=1000-", "HTTP/1.1 416 Range Not Satisfiable", "bytes */1000", {}},
        {"/s", "bytes=2-4", "HTTP/1.1 206 Partial Content", "bytes 2-4/10", "234"},
        {"/s", "bytes=0-1,4-5", "HTTP/1.1 200 OK", "", "0123456789"},
        {"/s", "bytes=-3", "HTTP/1.1 200 OK", "", "0123456789"},
        {"/s", "", "HTTP/1.1 200 OK", "", "0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.range);
        // An empty range text stands for a request with no Range header at all.
        const QByteArray range = *c.range ? "Range: " + QByteArray(c.range) + "\r\n" : QByteArray();
        const QByteArray answer = rawExchange(server.port(), get(c.target, range)).bytes;
        EXPECT_EQ(statusLineOf(answer), QByteArray(c.statusLine));
        if (*c.contentRange)
            EXPECT_TRUE(answer.contains("Content-Range: " + QByteArray(c.contentRange) + "\r\n"));
        else
            EXPECT_FALSE(answer.contains("Content-Range"));
        // The length announced is that of the part sent, so "bytes=100-" gives 900 and not 1000.
        EXPECT_TRUE(answer.contains("Content-Length: " + QByteArray::number(c.body.size()) + "\r\n"));
        EXPECT_EQ(bodyOf(answer), c.body);
    }
    // The generated bytes must not repeat every 256, or a range served from an offset wrong by 256
    // would still compare equal.
    EXPECT_NE(LoopbackHttpServer::generatedBody(0, 256), LoopbackHttpServer::generatedBody(256, 256));
}

TEST(LoopbackHttpServer, RedirectsAndBasicChallengeCountingAttempts) {
    LoopbackHttpServer server;
    server.setRedirect(QStringLiteral("/old"), 301, "/new{1}");
    const QByteArray moved = rawExchange(server.port(), get("/old")).bytes;
    EXPECT_EQ(statusLineOf(moved), QByteArray("HTTP/1.1 301 Moved Permanently"));
    // The braces arrive unchanged; the server neither fills nor escapes the location it is given.
    EXPECT_TRUE(moved.contains("Location: /new{1}\r\n"));

    server.setBasicAuth(QStringLiteral("/private"), QStringLiteral("user"), QStringLiteral("sécret"),
                        LoopbackHttpServer::Response::ok("inside"));
    const QByteArray none = rawExchange(server.port(), get("/private")).bytes;
    EXPECT_EQ(statusLineOf(none), QByteArray("HTTP/1.1 401 Unauthorized"));
    EXPECT_TRUE(none.contains("WWW-Authenticate: Basic realm=\"Loopback\"\r\n"));
    const QByteArray wrong = "Authorization: Basic " + QByteArray("user:wrong").toBase64() + "\r\n";
    EXPECT_EQ(statusLineOf(rawExchange(server.port(), get("/private", wrong)).bytes),
              QByteArray("HTTP/1.1 401 Unauthorized"));
    // The credentials are encoded as UTF-8 before base64, which matters for the accented letter in
    // the password.
    const QByteArray right =
        "Authorization: Basic " + QStringLiteral("user:sécret").toUtf8().toBase64() + "\r\n";
    EXPECT_EQ(bodyOf(rawExchange(server.port(), get("/private", right)).bytes), QByteArray("inside"));
    // Three requests were made but two attempts count, the wrong and the right one; a request
    // without an Authorization header is no attempt.
    EXPECT_EQ(server.authorizationAttempts(QStringLiteral("/private")), 2);
}

TEST(LoopbackHttpServer, LiesStallsAndDrops) {
    LoopbackHttpServer server;
    using R = LoopbackHttpServer::Response;
    using I = LoopbackHttpServer::Interruption;

    R longer = R::ok("12345");
    // Announces 50 bytes for a body of 5. The server then has to close, since a client would
    // otherwise wait for the other 45.
    longer.contentLength = 50;
    EXPECT_EQ(statusLineOf(rawExchange(server.port(), get("/lie")).bytes),
              QByteArray("HTTP/1.1 404 Not Found")); // before it is set
    server.setResponse(QStringLiteral("/lie"), longer);
    // Sent without "Connection: close", so the close seen below is the server's own doing.
    const Exchange lied = rawExchange(server.port(), "GET /lie HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_TRUE(lied.closedByServer);
    EXPECT_TRUE(lied.bytes.contains("Content-Length: 50\r\n"));
    EXPECT_EQ(bodyOf(lied.bytes), QByteArray("12345"));

    R unannounced = R::ok("no length");
    // With no length announced, closing the connection is what marks the end of the body.
    unannounced.contentLength = LoopbackHttpServer::kNoContentLength;
    server.setResponse(QStringLiteral("/nolength"), unannounced);
    const Exchange open = rawExchange(server.port(), "GET /nolength HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_TRUE(open.closedByServer);
    EXPECT_FALSE(open.bytes.contains("Content-Length"));
    EXPECT_EQ(bodyOf(open.bytes), QByteArray("no length"));

    R drop = R::generated(1000);
    drop.interruption = I::DropAfterBytes;
    // The head still announces all 1000 bytes, so a client can tell that the 100 it received are
    // not the whole body.
    drop.interruptAfterBytes = 100;
    server.setResponse(QStringLiteral("/drop"), drop);
    const Exchange dropped = rawExchange(server.port(), "GET /drop HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_TRUE(dropped.closedByServer);
    EXPECT_TRUE(dropped.bytes.contains("Content-Length: 1000\r\n"));
    EXPECT_EQ(bodyOf(dropped.bytes), LoopbackHttpServer::generatedBody(0, 100));

    // Closes after reading the request, before even a status line is sent.
    R dropAtOnce;
    dropAtOnce.interruption = I::DropBeforeAnswer;
    server.setResponse(QStringLiteral("/gone"), dropAtOnce);
    const Exchange gone = rawExchange(server.port(), get("/gone"));
    EXPECT_TRUE(gone.closedByServer);
    EXPECT_TRUE(gone.bytes.isEmpty());

    R stall = R::ok("abcdef");
    stall.interruption = I::StallAfterBytes;
    stall.interruptAfterBytes = 3;
    server.setResponse(QStringLiteral("/stall"), stall);
    // The connection stays open during a stall, so reading ends through the silence limit; 300 ms
    // keeps that shorter than the default of 3 seconds.
    const Exchange stalled = rawExchange(server.port(), get("/stall"), -1, 300);
    EXPECT_FALSE(stalled.closedByServer);
    EXPECT_EQ(bodyOf(stalled.bytes), QByteArray("abc"));

    R silent;
    silent.interruption = I::StallBeforeAnswer;
    server.setResponse(QStringLiteral("/silent"), silent);
    const Exchange quiet = rawExchange(server.port(), get("/silent"), -1, 300);
    EXPECT_FALSE(quiet.closedByServer);
    EXPECT_TRUE(quiet.bytes.isEmpty());
    // Seven requests were made: /lie twice, then /nolength, /drop, /gone, /stall and /silent.
    // Those that got no answer count as well. An eighth never comes, so the second wait runs out.
    EXPECT_TRUE(server.waitForRequests(7, 1000));
    EXPECT_FALSE(server.waitForRequests(8, 10));
}

TEST(LoopbackHttpServer, StreamsLargeBodiesAndThrottles) {
    LoopbackHttpServer server;
    const qint64 size = 16 * 1024 * 1024;
    server.setResponse(QStringLiteral("/big"), LoopbackHttpServer::Response::generated(size));
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(socket.waitForConnected(3000));
    // Read by hand instead of through rawExchange(), so that a count and the last 16 bytes are
    // kept and not the whole 16 MiB.
    socket.write(get("/big"));
    QByteArray head;
    while (!head.contains("\r\n\r\n") && socket.waitForReadyRead(3000))
        head += socket.readAll();
    // The read that completed the head may also have brought the start of the body, so those bytes
    // are counted first.
    qint64 received = head.size() - (head.indexOf("\r\n\r\n") + 4);
    QByteArray tail;
    while (received < size && socket.waitForReadyRead(3000)) {
        const QByteArray piece = socket.readAll();
        received += piece.size();
        // Joined with the previous tail before cutting, because a piece can be shorter than 16
        // bytes.
        tail = (tail + piece).right(16);
    }
    EXPECT_EQ(received, size);
    EXPECT_EQ(tail, LoopbackHttpServer::generatedBody(size - 16, 16));

    LoopbackHttpServer::Response slow = LoopbackHttpServer::Response::generated(2000);
    slow.bytesPerSecond = 10000;
    server.setResponse(QStringLiteral("/slow"), slow);
    QElapsedTimer clock;
    clock.start();
    const Exchange throttled = rawExchange(server.port(), get("/slow"));
    EXPECT_EQ(bodyOf(throttled.bytes), LoopbackHttpServer::generatedBody(0, 2000));
    // The stated rate works out at 200 ms, and half of that is required. There is no upper bound,
    // so a slow machine does not fail the test.
    EXPECT_GE(clock.elapsed(), 100); // 2000 bytes at 10000 a second, in 50 ms steps
}
