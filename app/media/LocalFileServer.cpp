#include "LocalFileServer.h"

#include "MediaLogging.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxHeaderBytes = 8192;
// How long a connection answered with an error waits for the client to finish sending and close.
constexpr int kLingerMs = 1000;
constexpr qint64 kChunkBytes = 262144;
// What may wait in the socket before the file is read further: a slow reader holds this much.
constexpr qint64 kMaxQueuedBytes = 1048576;

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

// The file name a request asks for, or nothing: "/" and an episode hash with its extension,
// exactly, with no escapes, folders or queries.
QString requestedName(const QByteArray& target) {
    static const QRegularExpression form(QStringLiteral("^/([0-9A-Fa-f]{32}\\.[A-Za-z0-9]{1,10})$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(target));
    return match.hasMatch() ? match.captured(1) : QString();
}

struct Range {
    qint64 first = 0;
    qint64 last = -1;
    bool partial = false;
    bool satisfiable = true;
};

// One "bytes=first-last", "bytes=first-" or "bytes=-suffix" range over a file of `size` bytes.
// Anything else (several ranges, other units, nonsense) is ignored and the whole file is sent. A
// first byte or a suffix too large to count lies past any file: not satisfiable, whichever form.
Range parseRange(const QByteArray& header, qint64 size) {
    Range whole{0, size - 1, false, true};
    const Range unsatisfiable{0, -1, true, false};
    if (header.isEmpty())
        return whole;
    static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s*=\\s*(\\d*)\\s*-\\s*(\\d*)\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(header));
    if (!match.hasMatch())
        return whole;
    const QString a = match.captured(1);
    const QString b = match.captured(2);
    if (a.isEmpty() && b.isEmpty())
        return whole;
    // Only digits reach here: a number that does not convert is larger than any file.
    bool ok = true;
    Range range;
    range.partial = true;
    if (a.isEmpty()) {
        const qint64 suffix = b.toLongLong(&ok);
        if (!ok || suffix <= 0 || size == 0)
            return unsatisfiable;
        range.first = std::max<qint64>(0, size - suffix);
        range.last = size - 1;
        return range;
    }
    range.first = a.toLongLong(&ok);
    if (!ok || range.first >= size)
        return unsatisfiable;
    range.last = b.isEmpty() ? size - 1 : b.toLongLong(&ok);
    if (!ok)
        range.last = size - 1;
    if (range.last < range.first)
        return whole; // not a valid range: ignored
    range.last = std::min(range.last, size - 1);
    return range;
}

} // namespace

namespace {
class FileConnection;
}

// The accepting side and every connection, on the server's thread. A connection holds one of the
// `kMaxConnections` places only while it is answered: one that is still sending its request, or
// has sent it and waits for a place, holds none.
class LocalFileServer::Worker : public QObject {
public:
    QTcpServer* server = nullptr; // made on the server's thread
    QString folder;
    QHash<QString, QString> served;
    std::atomic<int> requestTimeoutMs{kRequestTimeoutMs};
    std::atomic<int> idleTimeoutMs{kIdleTimeoutMs};
    int unplaced = 0; // connections reading their request or waiting for a place
    int answering = 0;
    QList<FileConnection*> waiting; // requests read, in order, waiting for a place
    std::atomic<int> current{0};
    std::atomic<int> peak{0};

    bool listen(const QHostAddress& address, quint16 port, QString* error) {
        server = new QTcpServer(this);
        server->setMaxPendingConnections(kMaxWaitingConnections);
        if (!server->listen(address, port)) {
            *error = server->errorString();
            return false;
        }
        connect(server, &QTcpServer::newConnection, this, [this] { acceptPending(); });
        return true;
    }

    void acceptPending();
    // The connection has read its whole request: it is answered now or when a place frees.
    void requestRead(FileConnection* connection);
    void connectionEnded(FileConnection* connection, bool placed);

private:
    void answerWaiting();
};

namespace {

// One request and its answer; the connection closes after the answer.
class FileConnection : public QObject {
public:
    FileConnection(QTcpSocket* socket, LocalFileServer::Worker* worker)
        : QObject(worker), m_socket(socket), m_worker(worker) {
        socket->setParent(this);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { close(); });
        connect(socket, &QTcpSocket::readyRead, this, [this] { readRequest(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { sendMore(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { close(); });
        // The whole request must arrive in time, however slowly it trickles in.
        m_timer.start(worker->requestTimeoutMs.load());
    }

    // Given a place: the request read earlier is answered.
    void answer() {
        m_placed = true;
        m_answered = true;
        m_timer.start(m_worker->idleTimeoutMs.load());
        respond();
    }

private:
    void readRequest() {
        if (m_requestRead) {
            m_socket->readAll(); // nothing more is read from this connection
            return;
        }
        m_header += m_socket->read(kMaxHeaderBytes + 1 - m_header.size());
        const qsizetype end = m_header.indexOf("\r\n\r\n");
        // The limit holds for the whole header, however many reads bring it.
        if ((end < 0 && m_header.size() > kMaxHeaderBytes) || end + 4 > kMaxHeaderBytes) {
            m_requestRead = true;
            m_timer.stop();
            m_status = 431;
            m_worker->requestRead(this);
            return;
        }
        if (end < 0)
            return;
        m_requestRead = true;
        m_timer.stop();
        m_header.truncate(end);
        m_worker->requestRead(this);
    }

    void respond() {
        if (m_status != 0) {
            answerError(m_status);
            return;
        }
        const QList<QByteArray> lines = m_header.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
            answerError(400);
            return;
        }
        const QByteArray method = requestLine.at(0);
        if (method != "GET" && method != "HEAD") {
            answerError(405);
            return;
        }
        m_head = method == "HEAD";
        QByteArray rangeHeader;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare("range", Qt::CaseInsensitive) == 0)
                rangeHeader = line.mid(colon + 1).trimmed();
        }
        const QString name = requestedName(requestLine.at(1));
        const auto known = name.isEmpty() ? m_worker->served.constEnd() : m_worker->served.constFind(name);
        if (known == m_worker->served.constEnd() || !openFile(m_worker->folder + QLatin1Char('/') + name)) {
            answerError(404);
            return;
        }
        const qint64 size = m_file.size();
        const Range range = parseRange(rangeHeader, size);
        QByteArray head;
        if (!range.satisfiable) {
            m_file.close();
            head = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                   QByteArray::number(size) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            finishWith(head);
            return;
        }
        const qint64 length = range.last - range.first + 1;
        head = range.partial ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                   QByteArray::number(range.first) + '-' + QByteArray::number(range.last) +
                                   '/' + QByteArray::number(size) + "\r\n"
                             : QByteArray("HTTP/1.1 200 OK\r\n");
        head += "Content-Length: " + QByteArray::number(length) +
                "\r\nContent-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n";
        if (!known.value().isEmpty())
            head += "ETag: " + known.value().toLatin1() + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (m_head || length == 0) {
            m_file.close();
            finishWith(head);
            return;
        }
        if (!m_file.seek(range.first)) {
            answerError(404);
            return;
        }
        m_remaining = length;
        m_socket->write(head);
        sendMore();
    }

    // Opens a regular file without following a link; false for anything else.
    bool openFile(const QString& path) {
        // Without blocking: opening a FIFO would otherwise wait for a writer, holding the thread.
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat facts {};
        if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode) ||
            !m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return false;
        }
        return true;
    }

    void sendMore() {
        if (m_remaining <= 0) {
            if (m_answered && m_socket->bytesToWrite() == 0)
                m_lingers ? linger() : close();
            return;
        }
        m_timer.start(m_worker->idleTimeoutMs.load());
        while (m_remaining > 0 && m_socket->bytesToWrite() < kMaxQueuedBytes) {
            const QByteArray chunk = m_file.read(std::min(kChunkBytes, m_remaining));
            if (chunk.isEmpty()) {
                close(); // the file shrank under us: the reader sees a short answer
                return;
            }
            m_remaining -= chunk.size();
            m_socket->write(chunk);
        }
        if (m_remaining <= 0)
            m_file.close();
    }

    void answerError(int status) {
        m_answered = true;
        m_lingers = true;
        m_socket->readAll(); // what is left of the request is dropped
        finishWith("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }

    void finishWith(const QByteArray& answer) {
        m_remaining = 0;
        m_socket->write(answer);
    }

    // An error can answer a request that is still arriving (a header over the limit). Closing with
    // its rest unread would reset the connection, and a reset can destroy the answer before the
    // client reads it; so only the sending side is shut, and the rest is read and dropped until the
    // client closes or a moment has passed.
    void linger() {
        if (m_shutDown)
            return;
        m_shutDown = true;
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
        m_timer.start(kLingerMs);
    }

    void close() {
        if (m_closed)
            return;
        m_closed = true;
        m_timer.stop();
        m_file.close();
        m_socket->disconnectFromHost();
        deleteLater();
        m_worker->connectionEnded(this, m_placed);
    }

    QTcpSocket* m_socket;
    LocalFileServer::Worker* m_worker;
    QByteArray m_header;
    QFile m_file;
    QTimer m_timer; // the request's deadline, then the idle reader's
    qint64 m_remaining = 0;
    int m_status = 0; // an error to answer instead of the file
    bool m_requestRead = false;
    bool m_placed = false;
    bool m_answered = false;
    bool m_head = false;
    bool m_lingers = false; // answered with an error: the close waits for the client
    bool m_shutDown = false;
    bool m_closed = false;
};

} // namespace

void LocalFileServer::Worker::acceptPending() {
    while (unplaced < kMaxWaitingConnections && server->hasPendingConnections()) {
        QTcpSocket* socket = server->nextPendingConnection();
        if (!socket)
            break;
        ++unplaced;
        new FileConnection(socket, this);
    }
    // The rest wait in the listen queue until a connection is placed or ends.
    if (unplaced >= kMaxWaitingConnections)
        server->pauseAccepting();
}

void LocalFileServer::Worker::requestRead(FileConnection* connection) {
    waiting.append(connection);
    answerWaiting();
}

void LocalFileServer::Worker::answerWaiting() {
    while (answering < kMaxConnections && !waiting.isEmpty()) {
        FileConnection* next = waiting.takeFirst();
        --unplaced;
        ++answering;
        current = answering;
        peak = std::max(peak.load(), answering);
        next->answer();
    }
    if (unplaced < kMaxWaitingConnections) {
        server->resumeAccepting();
        acceptPending();
    }
}

void LocalFileServer::Worker::connectionEnded(FileConnection* connection, bool placed) {
    if (placed) {
        --answering;
        current = answering;
    } else {
        --unplaced;
        waiting.removeOne(connection);
    }
    answerWaiting();
}

LocalFileServer::LocalFileServer(QObject* parent) : QObject(parent), m_thread(std::make_unique<QThread>()) {
    m_thread->setObjectName(QStringLiteral("LocalFileServer"));
    m_worker = new Worker;
    m_worker->moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

LocalFileServer::~LocalFileServer() {
    m_thread->quit();
    m_thread->wait();
}

bool LocalFileServer::start(const QString& folder, const QHostAddress& address, quint16 port,
                            QString* error) {
    bool ok = false;
    QString reason;
    quint16 listening = 0;
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker, folder, address, port, &ok, &reason, &listening] {
            worker->folder = folder;
            ok = worker->listen(address, port, &reason);
            listening = ok ? worker->server->serverPort() : 0;
        },
        Qt::BlockingQueuedConnection);
    m_port = listening;
    if (!ok && error)
        *error = reason;
    return ok;
}

void LocalFileServer::setTimeouts(int requestTimeoutMs, int idleTimeoutMs) {
    m_worker->requestTimeoutMs = requestTimeoutMs;
    m_worker->idleTimeoutMs = idleTimeoutMs;
}

void LocalFileServer::setServedFiles(const QHash<QString, QString>& files) {
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, files] { worker->served = files; }, Qt::QueuedConnection);
}

int LocalFileServer::connectionCount() const {
    return m_worker->current.load();
}

int LocalFileServer::peakConnectionCount() const {
    return m_worker->peak.load();
}
