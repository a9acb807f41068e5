/*
 * Carries out one HTTP/1.1 request over its own socket and hands the answer out through the
 * QNetworkReply interface. The constructor queues connectToServer; once connected or encrypted,
 * sendRequest writes everything at once, and readFromSocket then moves bytes into m_incoming,
 * where parseHead and afterwards parseBody consume them. Body bytes land in m_available, from
 * which readData serves the reader. Errors and timeouts go through fail, and every ending passes
 * finishReply, which works once. Slots connected to the reply's signals may abort it, so the code
 * checks isFinished again after emitting.
 */
#include "HVHTTPExactTargetReply.h"

#include <QSslSocket>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The most a status line and its headers may take, the interim answers before them included; the
// most a chunked answer's trailer may take.
constexpr qsizetype kMostHeadBytes = 65536;
// The most a chunk-size line or a trailer line may take.
constexpr qsizetype kMostChunkLineBytes = 4096;
// Interim answers (1xx) accepted before the final one; a server sends one or two.
constexpr int kMostInterimAnswers = 16;
// What the connection reads ahead of the parser.
constexpr qint64 kSocketReadBufferSize = 65536;

bool isUnreserved(char c) {
    // Used in two ways by writtenTarget: for characters that stand as they are, and for the value
    // of an escape, to tell whether it would be decoded.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Characters that may stand in a request target without an escape.
bool mayStandInTarget(char c) {
    // The percent sign is missing from the list because writtenTarget checks escapes itself, and
    // the number sign because the fragment is cut off beforehand.
    return isUnreserved(c) || std::strchr("!$&'()*+,;=:@/?", c) != nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The authority of an http(s) URL's text: what lies between "://" and the path, query or fragment.
qsizetype authorityStart(const QString& text) {
    const qsizetype separator = text.indexOf(QLatin1String("://"));
    return separator < 0 ? -1 : separator + 3;
}

qsizetype authorityEnd(const QString& text, qsizetype start) {
    qsizetype end = text.size();
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = text.indexOf(c, start);
        if (at >= 0)
            end = std::min(end, at);
    }
    return end;
}

bool isBasicChallenge(const QByteArray& value) {
    return value.trimmed().toLower().startsWith("basic");
}

} // namespace

std::optional<QByteArray> HVHTTPExactTargetReply::writtenTarget(const Url& url) {
    const QString& text = url.string();
    // URLs with a user name or password are turned away here. sendRequest copies the authority as
    // written into the Host header, and the credentials would go with it.
    if (!url.isHttp() || !url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    const qsizetype start = authorityStart(text);
    if (start < 0)
        return std::nullopt;
    QString rest = text.mid(authorityEnd(text, start));
    const qsizetype fragment = rest.indexOf(QLatin1Char('#'));
    if (fragment >= 0)
        rest.truncate(fragment);
    if (rest.startsWith(QLatin1Char('?')))
        rest.prepend(QLatin1Char('/'));
    bool rewritten = false;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar c = rest.at(i);
        // Checked before the character is narrowed to a char, which would otherwise turn a
        // character beyond ASCII into an unrelated one.
        if (c.unicode() > 0x7e)
            return std::nullopt;
        const char ascii = char(c.unicode());
        if (ascii == '%') {
            // An escape needs two more characters after the percent sign; a text that ends earlier
            // has no usable target.
            if (i + 2 >= rest.size())
                return std::nullopt;
            const int high = hexValue(char(rest.at(i + 1).unicode()));
            const int low = hexValue(char(rest.at(i + 2).unicode()));
            // The range is tested as well as the digits because hexValue saw narrowed characters:
            // U+0141 narrows to 0x41 and would pass as the digit "A".
            if (high < 0 || low < 0 || rest.at(i + 1).unicode() > 0x7e || rest.at(i + 2).unicode() > 0x7e)
                return std::nullopt;
            // "%2D" gives 2 * 16 + 13 = 45, a hyphen, which is unreserved, so this URL needs the
            // exact target. "%2F" gives a slash and does not count. One such escape is enough.
            rewritten = rewritten || isUnreserved(char(high * 16 + low));
            i += 2;
        } else if (!mayStandInTarget(ascii)) {
            return std::nullopt;
        }
    }
    // Without an escape that would be decoded there is nothing to preserve, and the caller gets no
    // target.
    if (!rewritten)
        return std::nullopt;
    // Loses nothing, since every character was found to be at most 0x7e.
    return rest.toLatin1();
}

HVHTTPExactTargetReply::HVHTTPExactTargetReply(const QNetworkRequest& request, const Url& url,
                                               const QByteArray& target, const QByteArray& method,
                                               const QByteArray& body,
                                               const QByteArray& challengeAuthorization, QObject* parent)
    : QNetworkReply(parent), m_url(url), m_target(target), m_method(method), m_body(body),
      m_challengeAuthorization(challengeAuthorization) {
    setRequest(request);
    setUrl(url.toQUrl());
    // The operation is only what the reply reports; the request line uses m_method. A method such
    // as DELETE is reported as CustomOperation.
    setOperation(method == "GET"    ? QNetworkAccessManager::GetOperation
                 : method == "HEAD" ? QNetworkAccessManager::HeadOperation
                 : method == "POST" ? QNetworkAccessManager::PostOperation
                 : method == "PUT"  ? QNetworkAccessManager::PutOperation
                                    : QNetworkAccessManager::CustomOperation);
    // A request that brings its own Authorization header is not tried again: with the stored value
    // empty, a 401 goes to the reader as the answer. It also keeps sendRequest from writing the
    // header twice.
    if (!request.rawHeader("Authorization").isEmpty())
        m_challengeAuthorization.clear();
    QIODevice::open(QIODevice::ReadOnly);
    m_transferTimer.setSingleShot(true);
    // An interval of 0 stands for no timeout; both timers are started only when theirs is above 0.
    m_transferTimer.setInterval(request.transferTimeout());
    connect(&m_transferTimer, &QTimer::timeout, this,
            [this] { fail(OperationCanceledError, QStringLiteral("Operation canceled")); });
    // Data arriving keeps the transfer timer from firing; a header or trailer sent a byte at a time
    // would never end without a limit of its own.
    m_headTimer.setSingleShot(true);
    m_headTimer.setInterval(request.transferTimeout());
    connect(&m_headTimer, &QTimer::timeout, this, [this] {
        fail(TimeoutError, m_chunkTrailer ? QStringLiteral("The answer's trailer took too long.")
                                          : QStringLiteral("The answer's header took too long."));
    });
    // Started from the event loop, so that the caller has connected to the reply's signals.
    QMetaObject::invokeMethod(this, &HVHTTPExactTargetReply::connectToServer, Qt::QueuedConnection);
}

HVHTTPExactTargetReply::~HVHTTPExactTargetReply() {
    dropSocket();
}

void HVHTTPExactTargetReply::connectToServer() {
    // The call was queued, so the reply may have been aborted before it ran.
    if (isFinished())
        return;
    // Also runs a second time, after a Basic challenge. All parsing state goes back to its start
    // so that nothing of the first answer leaks into the second; m_challengeAnswered is kept,
    // which limits this to one repetition.
    dropSocket();
    m_stage = Stage::Head;
    m_incoming.clear();
    m_bodyRemaining = -1;
    m_chunkRemaining = 0;
    m_chunkLineEnd = false;
    m_chunkTrailer = false;
    m_headBytes = 0;
    m_interimAnswers = 0;
    m_trailerBytes = 0;
    m_closed = false;

    auto* socket = new QSslSocket(this);
    m_socket = socket;
    // Caps what the socket holds unread. When readFromSocket stops reading, this buffer fills up
    // and the peer has to wait.
    socket->setReadBufferSize(kSocketReadBufferSize);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HVHTTPExactTargetReply::socketFailed);
    connect(socket, &QAbstractSocket::disconnected, this, &HVHTTPExactTargetReply::socketClosed);
    connect(socket, &QIODevice::readyRead, this, &HVHTTPExactTargetReply::readFromSocket);
    const bool secure = m_url.scheme() == QLatin1String("https");
    const quint16 port = quint16(m_url.port(secure ? 443 : 80));
    if (m_transferTimer.interval() > 0)
        m_transferTimer.start();
    startHeadTimer();
    if (secure) {
        connect(socket, &QSslSocket::encrypted, this, &HVHTTPExactTargetReply::sendRequest);
        socket->connectToHostEncrypted(m_url.host(), port);
    } else {
        connect(socket, &QAbstractSocket::connected, this, &HVHTTPExactTargetReply::sendRequest);
        socket->connectToHost(m_url.host(), port);
    }
}

void HVHTTPExactTargetReply::sendRequest() {
    if (!m_socket || isFinished())
        return;
    const QString& text = m_url.string();
    const qsizetype start = authorityStart(text);
    // Taken from the URL's text, so a port written there is part of the Host value.
    const QByteArray host = text.mid(start, authorityEnd(text, start) - start).toLatin1();
    QByteArray head = m_method + ' ' + m_target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray& name : request().rawHeaderList()) {
        const QByteArray lower = name.toLower();
        // These three are written by this method itself, and a copy from the request could
        // contradict them.
        if (lower == "host" || lower == "connection" || lower == "content-length")
            continue;
        head += name + ": " + request().rawHeader(name) + "\r\n";
    }
    if (m_challengeAnswered)
        head += "Authorization: " + m_challengeAuthorization + "\r\n";
    // A POST or PUT without a body still states a length of 0, which tells the server not to wait
    // for one.
    if (!m_body.isEmpty() || m_method == "POST" || m_method == "PUT")
        head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    m_socket->write(head + m_body);
}

void HVHTTPExactTargetReply::startHeadTimer() {
    if (m_headTimer.interval() > 0)
        m_headTimer.start();
}

void HVHTTPExactTargetReply::readFromSocket() {
    // The parsers can finish the reply, drop the socket or put a new one in its place, so both
    // conditions are tested again on every pass.
    while (m_socket && !isFinished()) {
        // A reader that does not keep up holds the connection back, not our memory.
        const qint64 room =
            readBufferSize() > 0 ? readBufferSize() - m_available.size() : kSocketReadBufferSize;
        // With a read buffer size of 1000 and 400 bytes not yet read, 600 more may come in. At 0
        // the loop stops, and readData queues the next call once the reader has taken something.
        if (room <= 0 || m_socket->bytesAvailable() <= 0)
            break;
        if (m_transferTimer.interval() > 0)
            m_transferTimer.start();
        m_incoming += m_socket->read(std::min(room, kSocketReadBufferSize));
        // False means there is no body to parse now: the head is incomplete, the reply has ended
        // or a new connection was started. When it is true, whatever followed the head is already
        // in m_incoming and is parsed in this same pass.
        if (m_stage == Stage::Head && !parseHead())
            continue;
        parseBody();
    }
    // The end counts only when the socket is drained; bytes held back for a slow reader still
    // belong to the answer.
    if (m_closed && m_socket && !isFinished() && m_socket->bytesAvailable() <= 0)
        endOfStream();
}

bool HVHTTPExactTargetReply::parseHead() {
    // Goes round once per head, since interim answers leave the stage at Head and the next head
    // may already be in m_incoming.
    while (m_stage == Stage::Head) {
        const qsizetype end = m_incoming.indexOf("\r\n\r\n");
        // Counts an incomplete head too, so one that never ends is caught: after 60000 bytes of
        // earlier heads, 6000 more without an end make 66000, above the limit of 65536.
        if (m_headBytes + (end < 0 ? m_incoming.size() : end + 4) > kMostHeadBytes) {
            fail(ProtocolFailure, QStringLiteral("The answer's header is too long."));
            return false;
        }
        if (end < 0)
            return false;
        m_headBytes += end + 4;
        // Splitting at the line feed leaves a carriage return on the lines, which the trimming
        // below takes off.
        const QList<QByteArray> lines = m_incoming.left(end).split('\n');
        m_incoming.remove(0, end + 4);
        const QByteArray statusLine = lines.value(0).trimmed();
        bool numeric = false;
        // In "HTTP/1.1 200 OK" the status is the three characters from index 9, and the reason
        // phrase starts at 13.
        const int status = statusLine.mid(9, 3).toInt(&numeric);
        if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || !numeric || status < 100) {
            fail(ProtocolFailure, QStringLiteral("The answer is not HTTP."));
            return false;
        }
        if (status < 200) { // an interim answer: the real one follows
            if (++m_interimAnswers > kMostInterimAnswers) {
                fail(ProtocolFailure, QStringLiteral("The answer's interim answers do not end."));
                return false;
            }
            continue;
        }
        m_headTimer.stop();
        QList<QPair<QByteArray, QByteArray>> headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // Repeated headers become one entry with the values joined by a comma. Two
            // Content-Length headers of 5 thus read "5, 5", which is not a number and fails below.
            auto same = std::find_if(headers.begin(), headers.end(), [&](const auto& header) {
                return header.first.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (same == headers.end())
                headers.append({name, value});
            else
                same->second += ", " + value;
        }
        auto headerValue = [&](const QByteArray& name) {
            for (const auto& header : headers)
                if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                    return header.second;
            return QByteArray();
        };
        if (status == 401 && !m_challengeAuthorization.isEmpty() && !m_challengeAnswered &&
            isBasicChallenge(headerValue("WWW-Authenticate"))) {
            // Set before reconnecting, because sendRequest adds the credentials only when it is
            // true. The reader has been told nothing yet and sees only the second answer.
            m_challengeAnswered = true;
            connectToServer();
            return false;
        }
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, statusLine.mid(13));
        for (const auto& header : headers)
            setRawHeader(header.first, header.second);

        // These answers have no body even when a Content-Length is given; waiting for that many
        // bytes would end in a timeout or a closed connection.
        const bool noBody = m_method == "HEAD" || status == 204 || status == 304;
        const QByteArray length = headerValue("Content-Length");
        // The order matters: no body comes first, then chunked, which wins over a Content-Length,
        // then the length. With none of these the body runs until the connection closes.
        if (noBody) {
            m_bodyRemaining = 0;
            m_stage = Stage::Body;
        } else if (headerValue("Transfer-Encoding").toLower().contains("chunked")) {
            m_stage = Stage::Chunks;
        } else if (!length.isEmpty()) {
            bool valid = false;
            m_bodyRemaining = length.toLongLong(&valid);
            if (!valid || m_bodyRemaining < 0) {
                fail(ProtocolFailure, QStringLiteral("The answer's length cannot be read."));
                return false;
            }
            m_stage = Stage::Body;
        } else {
            m_bodyRemaining = -1;
            m_stage = Stage::Body;
        }
        Q_EMIT metaDataChanged();
        if (isFinished()) // the reader gave up on the answer
            return false;
        // No further bytes are needed, so the reply finishes here instead of waiting for the peer
        // to close.
        if (m_stage == Stage::Body && m_bodyRemaining == 0) {
            finishReply();
            return false;
        }
    }
    return true;
}

void HVHTTPExactTargetReply::parseBody() {
    if (m_stage == Stage::Body) {
        if (m_bodyRemaining < 0) {
            // Empties m_incoming before the reader is told, so these bytes cannot be delivered
            // twice.
            takeBody(std::exchange(m_incoming, {}));
            return;
        }
        // Takes no more than the stated length: if 8 bytes arrive for a length of 5, the reader
        // gets 5.
        const qsizetype taken = qsizetype(std::min<qint64>(m_bodyRemaining, m_incoming.size()));
        m_bodyRemaining -= taken;
        takeBody(m_incoming.left(taken));
        m_incoming.remove(0, taken);
        if (m_bodyRemaining == 0 && !isFinished())
            finishReply();
        return;
    }
    // Each pass handles one element: chunk data, the line end after it, or a size or trailer line.
    // For "4\r\nabcd\r\n0\r\n\r\n" it reads the size 4, delivers "abcd", drops the line end, reads
    // the size 0, and finishes at the empty line. It returns when an element is incomplete and
    // resumes from the member fields with the next bytes.
    while (m_stage == Stage::Chunks && !isFinished()) {
        if (m_chunkRemaining > 0) {
            const qsizetype taken = qsizetype(std::min<qint64>(m_chunkRemaining, m_incoming.size()));
            if (taken == 0)
                return;
            m_chunkRemaining -= taken;
            m_chunkLineEnd = m_chunkRemaining == 0;
            takeBody(m_incoming.left(taken));
            m_incoming.remove(0, taken);
            continue;
        }
        if (m_chunkLineEnd) {
            if (m_incoming.size() < 2)
                return;
            if (!m_incoming.startsWith("\r\n")) {
                fail(ProtocolFailure, QStringLiteral("A chunk of the answer does not end as it should."));
                return;
            }
            m_incoming.remove(0, 2);
            m_chunkLineEnd = false;
            continue;
        }
        const qsizetype lineEnd = m_incoming.indexOf("\r\n");
        if (m_chunkTrailer &&
            m_trailerBytes + (lineEnd < 0 ? m_incoming.size() : lineEnd + 2) > kMostHeadBytes) {
            fail(ProtocolFailure, QStringLiteral("The answer's trailer is too long."));
            return;
        }
        if (lineEnd < 0) {
            // Bounds a line whose end has not come, which would otherwise let m_incoming grow for
            // as long as the peer keeps sending.
            if (m_incoming.size() > kMostChunkLineBytes)
                fail(ProtocolFailure, QStringLiteral("A chunk of the answer cannot be read."));
            return;
        }
        const QByteArray line = m_incoming.left(lineEnd);
        m_incoming.remove(0, lineEnd + 2);
        if (m_chunkTrailer) {
            m_trailerBytes += lineEnd + 2;
            if (line.isEmpty())
                finishReply();
            continue;
        }
        bool valid = false;
        // The size is hexadecimal, and anything after a semicolon is an extension that is ignored:
        // "1A;x=1" means 26 bytes.
        const qint64 size = line.split(';').value(0).trimmed().toLongLong(&valid, 16);
        if (!valid || size < 0) {
            fail(ProtocolFailure, QStringLiteral("A chunk of the answer cannot be read."));
            return;
        }
        if (size == 0) {
            m_chunkTrailer = true;
            // The timer was stopped when the head was complete; it runs again so that the trailer
            // gets a time limit of its own.
            startHeadTimer();
        } else
            m_chunkRemaining = size;
    }
}

void HVHTTPExactTargetReply::takeBody(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    m_available += bytes;
    Q_EMIT readyRead();
}

void HVHTTPExactTargetReply::socketFailed() {
    if (!m_socket || isFinished())
        return;
    switch (m_socket->error()) {
    // Every request asks for "Connection: close", so the peer closing is a normal event here.
    // Whether the answer was complete is decided in endOfStream.
    case QAbstractSocket::RemoteHostClosedError:
        socketClosed();
        return;
    case QAbstractSocket::ConnectionRefusedError:
        fail(ConnectionRefusedError, m_socket->errorString());
        return;
    case QAbstractSocket::HostNotFoundError:
        fail(HostNotFoundError, m_socket->errorString());
        return;
    case QAbstractSocket::SocketTimeoutError:
        fail(TimeoutError, m_socket->errorString());
        return;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        fail(SslHandshakeFailedError, m_socket->errorString());
        return;
    default:
        fail(UnknownNetworkError, m_socket->errorString());
        return;
    }
}

void HVHTTPExactTargetReply::socketClosed() {
    // A closing peer can be reported both as an error and as a disconnect; m_closed lets only the
    // first report through.
    if (!m_socket || isFinished() || m_closed)
        return;
    m_closed = true;
    readFromSocket(); // ends the stream unless the reader still has to make room for the rest
}

void HVHTTPExactTargetReply::endOfStream() {
    // Only a body without a length ends with the connection.
    if (m_stage == Stage::Body && m_bodyRemaining < 0)
        finishReply();
    else
        fail(RemoteHostClosedError, QStringLiteral("Connection closed"));
}

void HVHTTPExactTargetReply::fail(NetworkError code, const QString& text) {
    if (isFinished())
        return;
    // The socket goes first so that it sends no more signals while the error is reported. Body
    // bytes already in m_available stay readable, unlike after abort.
    dropSocket();
    setError(code, text);
    Q_EMIT errorOccurred(code);
    finishReply();
}

void HVHTTPExactTargetReply::finishReply() {
    if (isFinished())
        return;
    // Ends the loops of parseHead and parseBody that may still be running further up the call
    // stack.
    m_stage = Stage::Done;
    m_transferTimer.stop();
    m_headTimer.stop();
    dropSocket();
    setFinished(true);
    Q_EMIT finished();
}

void HVHTTPExactTargetReply::dropSocket() {
    if (QSslSocket* socket = m_socket.data()) {
        // Cleared and disconnected before the abort, whose signals would otherwise come back into
        // this object. The deletion is deferred because the call may come from one of the socket's
        // own signals.
        m_socket = nullptr;
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
}

void HVHTTPExactTargetReply::abort() {
    if (isFinished())
        return;
    dropSocket();
    m_available.clear();
    QIODevice::close();
    setError(OperationCanceledError, QStringLiteral("Operation canceled"));
    Q_EMIT errorOccurred(OperationCanceledError);
    finishReply();
}

qint64 HVHTTPExactTargetReply::bytesAvailable() const {
    // The base class adds what QIODevice has already moved from readData into its own buffer and
    // not yet given to the reader.
    return m_available.size() + QNetworkReply::bytesAvailable();
}

qint64 HVHTTPExactTargetReply::readData(char* data, qint64 maxSize) {
    const qsizetype count = qsizetype(std::min<qint64>(maxSize, m_available.size()));
    // Once finished, -1 tells the reader that nothing more will come; 0 means that more may
    // follow.
    if (count == 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, m_available.constData(), size_t(count));
    // Frees room for readFromSocket. The call below is queued so that parsing, and the readyRead
    // it emits, does not run inside the reader's own read call.
    m_available.remove(0, count);
    // What the connection held back while the reader's buffer was full comes in now.
    if (m_socket && readBufferSize() > 0 && m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HVHTTPExactTargetReply::readFromSocket, Qt::QueuedConnection);
    return count;
}
