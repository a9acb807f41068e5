#pragma once

#include "Url.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <limits>
#include <memory>

class QObject;
class QThread;

// A scriptable HTTP/1.1 server on 127.0.0.1 with an ephemeral port. It runs on a thread of its
// own, so a test may block its main thread on a request or pump the main thread's events.
//
//   LoopbackHttpServer server;
//   server.setResponse("/feed.xml", LoopbackHttpServer::Response::ok(xml, "application/rss+xml"));
//   server.setRedirect("/old", 301, "/feed.xml");
//   ... fetch server.url("/old") ...
//   EXPECT_EQ(server.requests("/feed.xml").size(), 1);
//
// Answers are chosen by the request target exactly as sent (path and query, escapes untouched),
// then by its path without the query, then by the fallback handler; anything else is a 404.
// Answers may be set or changed at any time; handlers run on the server's thread.
// Connections are kept alive (HTTP/1.1) unless the request or the answer closes them. Request
// bodies are read by their Content-Length.
class LoopbackHttpServer {
public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    // A request as it arrived, for the log and for handlers.
    struct Request {
        QByteArray method;
        QByteArray target;  // path and query as sent
        QByteArray path;    // target without the query
        HeaderList headers; // names as sent, in order
        QByteArray body;
        int connection = 0; // numbers the server's connections from 1, in order of arrival

        // The first value of a header field (names compared ignoring case); empty when absent.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    // How an answer ends before it is complete.
    enum class Interruption {
        None,
        StallBeforeAnswer, // read the request, then send nothing and keep the connection open
        StallAfterBytes,   // send status, headers and `interruptAfterBytes` of the body, then nothing
        DropBeforeAnswer,  // read the request, then close the connection without an answer
        DropAfterBytes,    // send status, headers and `interruptAfterBytes` of the body, then close
    };

    static constexpr qint64 kTrueLength = -1;      // Content-Length: the real length of the body
    static constexpr qint64 kNoContentLength = -2; // no Content-Length; the body ends with the connection

    struct Response {
        int status = 200;
        QByteArray reason; // empty: the usual phrase for the status
        HeaderList headers;
        QByteArray body;
        // At least 0: the body is generatedBody(0, generatedLength), made piece by piece while it is
        // sent (for large bodies); `body` is then ignored.
        qint64 generatedLength = -1;
        // kTrueLength, kNoContentLength or the length to announce (a lie when it differs). Any answer
        // whose announced length is not the true one closes the connection after the body.
        qint64 contentLength = kTrueLength;
        // A 200 answer honours "Range: bytes=N-" and "bytes=N-M" with 206 and Content-Range (416 when
        // N is past the end) and announces "Accept-Ranges: bytes". Other range forms get the whole body.
        bool acceptRanges = true;
        Interruption interruption = Interruption::None;
        qint64 interruptAfterBytes = 0;
        qint64 bytesPerSecond = 0; // 0: as fast as the client reads
        bool closeConnection = false;

        static Response ok(const QByteArray& body, const QByteArray& contentType = "text/plain");
        static Response withStatus(int status, const QByteArray& body = {});
        static Response generated(qint64 length, const QByteArray& contentType = "application/octet-stream");
        Response& addHeader(const QByteArray& name, const QByteArray& value);
    };

    using Handler = std::function<Response(const Request&)>;

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by the path (which should begin with "/").
    QString urlString(const QString& path) const;
    Url url(const QString& path) const { return Url(urlString(path)); }

    void setResponse(const QString& path, const Response& response);
    void setHandler(const QString& path, Handler handler);
    // For every request no path answers (instead of the 404).
    void setFallbackHandler(Handler handler);
    // An answer with the status (301, 302, 307 ...) and the Location header exactly as given.
    void setRedirect(const QString& path, int status, const QByteArray& location);
    // Answers `granted` to requests carrying "Authorization: Basic" with this user and password,
    // and 401 with a Basic challenge for `realm` to every other request.
    void setBasicAuth(const QString& path, const QString& user, const QString& password,
                      const Response& granted, const QString& realm = QStringLiteral("Loopback"));
    // The number of requests to the path that carried an Authorization header (right or wrong).
    int authorizationAttempts(const QString& path) const;
    // Body bytes handed to the sockets so far, over all connections (a client that stops reading
    // holds the server back once the socket buffers are full).
    qint64 bodyBytesSent() const;

    // The request log, oldest first.
    QList<Request> requests() const;
    QList<Request> requests(const QString& path) const; // by path, query ignored
    void clearRequests();
    // Blocks the calling thread (without pumping its events) until `count` requests have arrived.
    bool waitForRequests(int count, int timeoutMs = 5000) const;

    // The bytes of a generated body: the same for the same offset in every answer, and without a
    // short period, so that a wrong offset shows.
    static QByteArray generatedBody(qint64 offset, qint64 length);

    // Implementation types (the state shared with the server's thread, one client connection).
    struct Shared;
    class Connection;

private:
    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
    quint16 m_port = 0;
};
