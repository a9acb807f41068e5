/*
 * Runs a small HTTP server on its own thread while the calling thread scripts its answers and
 * reads back what arrived. Both sides meet in Shared, under its mutex. A Connection gathers bytes
 * in m_input, takes one complete request, logs it, picks a handler and writes the head; pump()
 * then feeds the body as the socket drains, and finishAnswer() closes, stalls or goes on to the
 * next buffered request. The constructor blocks until the listening attempt is over, the
 * destructor until the server's objects are deleted and the thread has ended.
 */
#include "LoopbackHttpServer.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <optional>

// State used by both the calling thread and the server's thread. Hold the mutex for everything
// here except bodyBytesSent, which is atomic so that the sending loop needs no lock. Routes are
// keyed by the UTF-8 bytes of the path, to compare directly with the bytes of a request.
struct LoopbackHttpServer::Shared {
    mutable QMutex mutex;
    mutable QWaitCondition requestArrived;
    QHash<QByteArray, Handler> routes;
    Handler fallback;
    QList<Request> log;
    QHash<QByteArray, int> authorizationAttempts;
    int connections = 0;
    std::atomic<qint64> bodyBytesSent{0};
};

namespace {
// Largest piece handed to the socket in one write, and so the most a generated body needs to build
// at a time.
constexpr qint64 kChunk = 256 * 1024;
// Generated bodies are made only as fast as the client takes them, so a 200 MB answer never sits
// in memory.
constexpr qint64 kHighWater = 1024 * 1024;
constexpr int kThrottleTickMs = 50;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 410:
        return "Gone";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasField(const LoopbackHttpServer::HeaderList& headers, const QByteArray& name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& field) { return sameName(field.first, name); });
}

// "bytes=N-" or "bytes=N-M" as (first, last or -1); nothing for every other form.
std::optional<QPair<qint64, qint64>> singleByteRange(const QByteArray& value) {
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes=") || v.contains(','))
        return std::nullopt;
    const QByteArray spec = v.mid(6).trimmed();
    const int dash = spec.indexOf('-');
    // A dash at index 0 is the suffix form "bytes=-500", which is not handled; no dash at all is
    // malformed. For "bytes=5-9" the dash is at 1, giving first 5 and last 9.
    if (dash <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 first = spec.left(dash).trimmed().toLongLong(&ok);
    if (!ok || first < 0)
        return std::nullopt;
    const QByteArray rest = spec.mid(dash + 1).trimmed();
    if (rest.isEmpty())
        return QPair<qint64, qint64>(first, -1);
    const qint64 last = rest.toLongLong(&ok);
    if (!ok || last < first)
        return std::nullopt;
    return QPair<qint64, qint64>(first, last);
}
} // namespace

QByteArray LoopbackHttpServer::Request::header(const QByteArray& name) const {
    for (const auto& field : headers)
        if (sameName(field.first, name))
            return field.second;
    return {};
}

bool LoopbackHttpServer::Request::hasHeader(const QByteArray& name) const {
    return hasField(headers, name);
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::ok(const QByteArray& body,
                                                              const QByteArray& contentType) {
    Response r;
    r.body = body;
    r.addHeader("Content-Type", contentType);
    return r;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::withStatus(int status, const QByteArray& body) {
    Response r;
    r.status = status;
    r.body = body;
    r.addHeader("Content-Type", "text/plain");
    return r;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::generated(qint64 length,
                                                                     const QByteArray& contentType) {
    Response r;
    r.generatedLength = length;
    r.addHeader("Content-Type", contentType);
    return r;
}

LoopbackHttpServer::Response& LoopbackHttpServer::Response::addHeader(const QByteArray& name,
                                                                      const QByteArray& value) {
    headers.append(qMakePair(name, value));
    return *this;
}

// One client connection, living on the server's thread: reads requests one after the other and
// streams each answer before reading the next.
class LoopbackHttpServer::Connection : public QObject {
public:
    Connection(QTcpSocket* socket, std::shared_ptr<Shared> shared, int number, QObject* parent)
        : QObject(parent), m_socket(socket), m_shared(std::move(shared)), m_number(number) {
        // The socket came as a child of the QTcpServer; taking it over ties its life to this
        // connection.
        socket->setParent(this);
        // An answer's head and body leave in separate writes; with Nagle's rule the body then
        // waits for the client's delayed acknowledgement of the head (up to 40 ms a request on a
        // reused connection), which real servers do not make their clients wait.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this] {
            m_input += m_socket->readAll();
            processInput();
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        // The signal comes from the socket, which is a child of this object, so deletion has to
        // wait until control is back in the event loop.
        connect(socket, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
        // Bytes that arrived before readyRead was connected may not be signalled again, so they
        // are picked up here.
        m_input += socket->readAll();
        processInput();
    }

private:
    void processInput() {
        // A short answer finishes inside answer(), and finishAnswer() calls back into this method.
        // The flag turns that inner call into a no-op, and the loop below takes the next request
        // instead of recursing once per buffered request.
        if (m_processing)
            return;
        m_processing = true;
        while (!m_answering && !m_halted) {
            Request request;
            if (!takeRequest(request))
                break;
            answer(request);
        }
        m_processing = false;
    }

    // Takes one whole request off the front of m_input. It returns false and leaves the buffer as
    // it was while the head or body is incomplete; the head is then parsed again when more bytes
    // come.
    bool takeRequest(Request& request) {
        const int end = m_input.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
        // removes. value() gives an empty string for a missing part, so a short request line does
        // not index out of range.
        const QList<QByteArray> lines = m_input.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        const int question = request.target.indexOf('?');
        request.path = question < 0 ? request.target : request.target.left(question);
        m_http10 = requestLine.value(2) == "HTTP/1.0";
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
        }
        // A missing or unreadable length converts to 0, and a negative one is raised to 0. With
        // the head ending at index 60 and a length of 10, the buffer must hold 60 + 4 + 10 = 74
        // bytes.
        const qint64 length = std::max<qint64>(0, request.header("Content-Length").toLongLong());
        if (m_input.size() < end + 4 + length)
            return false;
        request.body = m_input.mid(end + 4, length);
        request.connection = m_number;
        m_input.remove(0, end + 4 + length);
        return true;
    }

    void answer(const Request& request) {
        Handler handler;
        {
            // Logging and waking come before the handler runs, so waitForRequests() can return
            // before the answer has been sent. The handler is copied out so that it can be called
            // without the lock.
            QMutexLocker lock(&m_shared->mutex);
            m_shared->log.append(request);
            m_shared->requestArrived.wakeAll();
            handler = m_shared->routes.value(request.target);
            if (!handler)
                handler = m_shared->routes.value(request.path);
            if (!handler)
                handler = m_shared->fallback;
        }
        // Called with the mutex released: the handler made by setBasicAuth() locks it again, and a
        // plain QMutex would deadlock. The answer is stored in a member because pump() still needs
        // it after this method returns.
        m_response = handler ? handler(request) : Response::withStatus(404, "Not Found");
        const Response& r = m_response;

        if (r.interruption == Interruption::StallBeforeAnswer) {
            // Halting without closing leaves the client waiting on an open connection; later input
            // is buffered but not parsed.
            m_halted = true;
            return;
        }
        if (r.interruption == Interruption::DropBeforeAnswer) {
            m_halted = true;
            m_socket->disconnectFromHost();
            return;
        }

        const qint64 total = r.generatedLength >= 0 ? r.generatedLength : r.body.size();
        qint64 first = 0;
        qint64 length = total;
        int status = r.status;
        HeaderList extra;
        // Ranges are applied to status 200 alone, so scripted errors and redirects go out
        // unchanged whatever the client asks for.
        if (r.acceptRanges && r.status == 200) {
            extra.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
            if (const auto range = singleByteRange(request.header("Range"))) {
                // Also true for an empty body, where even "bytes=0-" gives 416. The length becomes
                // 0, so none of the scripted body is sent.
                if (range->first >= total) {
                    status = 416;
                    length = 0;
                    extra.append(
                        qMakePair(QByteArray("Content-Range"), "bytes */" + QByteArray::number(total)));
                } else {
                    // The end is inclusive and cut to the body. With 10 bytes and "bytes=4-20",
                    // last is 9, length is 6 and the header says "bytes 4-9/10".
                    const qint64 last = range->second < 0 ? total - 1 : std::min(range->second, total - 1);
                    status = 206;
                    first = range->first;
                    length = last - first + 1;
                    extra.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(first) +
                                                                            '-' + QByteArray::number(last) +
                                                                            '/' + QByteArray::number(total)));
                }
            }
        }

        // Without a true Content-Length the client cannot tell where the next answer would begin,
        // so the connection must end with this one.
        m_closeAfter = r.closeConnection || m_http10 || sameName(request.header("Connection"), "close") ||
                       r.contentLength != kTrueLength;
        // A custom reason belongs to the scripted status; once a range has turned it into 206 or
        // 416, the standard phrase replaces it.
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' +
                          (r.reason.isEmpty() || status != r.status ? reasonPhrase(status) : r.reason) +
                          "\r\n";
        for (const auto& field : r.headers)
            head += field.first + ": " + field.second + "\r\n";
        // The true length is that of the selected range, not of the whole body. kNoContentLength
        // is negative and so adds no header, and a Content-Length set by the test takes
        // precedence.
        const qint64 announced = r.contentLength == kTrueLength ? length : r.contentLength;
        if (announced >= 0 && !hasField(r.headers, "Content-Length"))
            head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
        for (const auto& field : extra)
            head += field.first + ": " + field.second + "\r\n";
        if (m_closeAfter)
            head += "Connection: close\r\n";
        head += "\r\n";

        m_position = first;
        // HEAD keeps the headers of the full answer, including its length, but has nothing to send
        // after them.
        const qint64 end = request.method == "HEAD" ? first : first + length;
        const bool partial =
            r.interruption == Interruption::StallAfterBytes || r.interruption == Interruption::DropAfterBytes;
        // The cut counts from the start of the range: with first at 4 and 3 bytes allowed, sending
        // stops at position 7. An interruption beyond the body is limited to its end.
        m_sendEnd = partial ? std::min(end, first + std::max<qint64>(0, r.interruptAfterBytes)) : end;
        m_answering = true;
        if (r.bytesPerSecond > 0) {
            // Starting from zero makes the first body bytes wait for the first tick; the head is
            // not throttled.
            m_budget = 0;
            if (!m_throttle) {
                m_throttle = new QTimer(this);
                connect(m_throttle, &QTimer::timeout, this, [this] {
                    // At 100000 bytes a second a tick adds 5000 bytes. Rates below 20 would round
                    // down to 0 and never progress, so at least 1 byte is added.
                    m_budget += std::max<qint64>(1, m_response.bytesPerSecond * kThrottleTickMs / 1000);
                    pump();
                });
            }
            // Started before pump(), because an empty body finishes in that call and
            // finishAnswer() must find the timer running to stop it.
            m_throttle->start(kThrottleTickMs);
        }
        m_socket->write(head);
        pump();
    }

    // Sends as much body as the socket buffer and the budget permit, then returns. The
    // bytesWritten signal or the next throttle tick resumes it from m_position, so it never blocks
    // the server's thread.
    void pump() {
        if (!m_answering)
            return;
        const bool throttled = m_response.bytesPerSecond > 0;
        // The mark is checked before a write, so the buffer can pass 1 MB by less than one chunk.
        while (m_position < m_sendEnd && m_socket->bytesToWrite() < kHighWater) {
            qint64 n = std::min(kChunk, m_sendEnd - m_position);
            if (throttled) {
                n = std::min(n, m_budget);
                // Budget spent: the answer stays open and the timer calls again.
                if (n <= 0)
                    return;
                m_budget -= n;
            }
            m_socket->write(m_response.generatedLength >= 0 ? generatedBody(m_position, n)
                                                            : m_response.body.mid(m_position, n));
            m_position += n;
            m_shared->bodyBytesSent += n;
        }
        if (m_position >= m_sendEnd)
            finishAnswer();
    }

    // Runs once the last permitted body byte has been handed to the socket, which may still be
    // buffering it. disconnectFromHost() lets that buffered data go out before closing.
    void finishAnswer() {
        m_answering = false;
        if (m_throttle)
            m_throttle->stop();
        switch (m_response.interruption) {
        case Interruption::StallAfterBytes:
            m_halted = true;
            return;
        case Interruption::DropAfterBytes:
            m_halted = true;
            m_socket->disconnectFromHost();
            return;
        default:
            break;
        }
        if (m_closeAfter) {
            m_halted = true;
            m_socket->disconnectFromHost();
            return;
        }
        // Frees the finished body, then looks for a request that was already buffered: no further
        // readyRead need come for it.
        m_response = Response();
        processInput();
    }

    QTcpSocket* m_socket;
    std::shared_ptr<Shared> m_shared;
    int m_number;
    QByteArray m_input;
    bool m_processing = false;
    bool m_answering = false;
    bool m_halted = false; // stalled or closing: no further request is read
    bool m_http10 = false;
    Response m_response;
    qint64 m_position = 0; // next body byte to send
    qint64 m_sendEnd = 0;
    bool m_closeAfter = false;
    qint64 m_budget = 0;
    QTimer* m_throttle = nullptr;
};

LoopbackHttpServer::LoopbackHttpServer() : m_shared(std::make_shared<Shared>()) {
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("LoopbackHttpServer"));
    m_thread->start();
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    std::shared_ptr<Shared> shared = m_shared;
    // Sockets must be created on the thread that serves them. The blocking call also ensures that
    // m_port is written before the constructor returns.
    QMetaObject::invokeMethod(
        m_context,
        [this, shared] {
            auto* server = new QTcpServer(m_context);
            // Port 0 lets the system choose a free one. On failure m_port stays 0.
            if (!server->listen(QHostAddress::LocalHost, 0)) {
                qWarning("LoopbackHttpServer: cannot listen on 127.0.0.1");
                return;
            }
            m_port = server->serverPort();
            QObject::connect(server, &QTcpServer::newConnection, server, [server, shared] {
                // One signal may stand for several waiting connections, so the queue is emptied.
                while (QTcpSocket* socket = server->nextPendingConnection()) {
                    int number = 0;
                    {
                        QMutexLocker lock(&shared->mutex);
                        number = ++shared->connections;
                    }
                    new Connection(socket, shared, number, server);
                }
            });
        },
        Qt::BlockingQueuedConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // The QTcpServer and the connections below it own sockets and timers bound to the server's
    // thread, so they are deleted there while its event loop still runs. The thread is stopped
    // next, and m_context is deleted when nothing can run on it any more.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            const QObjectList children = m_context->children();
            qDeleteAll(children);
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_context;
    delete m_thread;
}

QString LoopbackHttpServer::urlString(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void LoopbackHttpServer::setResponse(const QString& path, const Response& response) {
    // The lambda holds its own copy, so changing the caller's Response later has no effect.
    setHandler(path, [response](const Request&) { return response; });
}

void LoopbackHttpServer::setHandler(const QString& path, Handler handler) {
    QMutexLocker lock(&m_shared->mutex);
    // Replaces an earlier handler for the same path; a request already being answered keeps the
    // Response it got.
    m_shared->routes.insert(path.toUtf8(), std::move(handler));
}

void LoopbackHttpServer::setFallbackHandler(Handler handler) {
    QMutexLocker lock(&m_shared->mutex);
    m_shared->fallback = std::move(handler);
}

void LoopbackHttpServer::setRedirect(const QString& path, int status, const QByteArray& location) {
    Response r = Response::withStatus(status, "Moved");
    r.addHeader("Location", location);
    setResponse(path, r);
}

void LoopbackHttpServer::setBasicAuth(const QString& path, const QString& user, const QString& password,
                                      const Response& granted, const QString& realm) {
    const QByteArray expected = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
    const QByteArray key = path.toUtf8();
    // The handler is stored in Shared::routes, so capturing the shared_ptr would form a cycle and
    // the state would never be freed.
    Shared* shared = m_shared.get(); // the handler lives inside the shared state
    Response challenge = Response::withStatus(401, "Unauthorized");
    challenge.addHeader("WWW-Authenticate", "Basic realm=\"" + realm.toUtf8() + '"');
    setHandler(path, [=](const Request& request) {
        const QByteArray authorization = request.header("Authorization");
        if (!authorization.isEmpty()) {
            // Attempts are counted under the registered path, even when the request adds a query.
            // A request without credentials gets the challenge uncounted.
            QMutexLocker lock(&shared->mutex);
            ++shared->authorizationAttempts[key];
        }
        return authorization == expected ? granted : challenge;
    });
}

qint64 LoopbackHttpServer::bodyBytesSent() const {
    return m_shared->bodyBytesSent.load();
}

int LoopbackHttpServer::authorizationAttempts(const QString& path) const {
    QMutexLocker lock(&m_shared->mutex);
    // A path with no attempts gives 0.
    return m_shared->authorizationAttempts.value(path.toUtf8());
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    QMutexLocker lock(&m_shared->mutex);
    // Returns a copy, which the caller can walk without the lock while new requests arrive.
    return m_shared->log;
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests(const QString& path) const {
    const QByteArray key = path.toUtf8();
    QList<Request> matching;
    QMutexLocker lock(&m_shared->mutex);
    for (const Request& request : m_shared->log)
        if (request.path == key)
            matching.append(request);
    return matching;
}

void LoopbackHttpServer::clearRequests() {
    QMutexLocker lock(&m_shared->mutex);
    m_shared->log.clear();
}

// Counts what is in the log now, so clearRequests() starts the count again.
bool LoopbackHttpServer::waitForRequests(int count, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_shared->mutex);
    // The wait releases the mutex so that answer() can append. It is repeated because a wake-up
    // may come before enough requests have arrived, and the size is checked once more on timeout
    // in case the last one just made it.
    while (m_shared->log.size() < count)
        if (!m_shared->requestArrived.wait(&m_shared->mutex, deadline))
            return m_shared->log.size() >= count;
    return true;
}

// Each byte depends on its absolute offset alone, so pieces of any size join up. Offset 1 gives
// 0x9E and offset 2 gives 0x3C; the upper half of the offset is mixed in, so 4 GB + 1 gives 0x9F.
QByteArray LoopbackHttpServer::generatedBody(qint64 offset, qint64 length) {
    QByteArray bytes(std::max<qint64>(0, length), Qt::Uninitialized);
    char* out = bytes.data();
    for (qint64 i = 0; i < length; ++i) {
        const quint64 position = quint64(offset + i);
        // The top byte of a multiplicative hash: no period shorter than 4 GB.
        out[i] = char((quint32(position) * 2654435761u) >> 24 ^ quint32(position >> 32));
    }
    return bytes;
}
