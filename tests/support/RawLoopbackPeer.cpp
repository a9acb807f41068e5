/*
 * Serves one client after another on its own thread over plain IPv4 sockets: serve accepts a
 * connection, and answer reads the request up to the blank line, notes its target and sends the
 * pieces the callback gives. Each socket wait is a poll of at most kPollMs, after which the loops
 * look at m_stop again, so a silent client cannot hold up the destructor. The target is shared
 * with the test's thread under m_mutex; the stop flag and the byte count are atomics.
 */
#include "RawLoopbackPeer.h"

#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// How often a blocked wait looks whether the peer is being shut down.
constexpr int kPollMs = 20;
} // namespace

RawLoopbackPeer::RawLoopbackPeer(Next next, std::chrono::milliseconds pause)
    : m_next(std::move(next)), m_pause(pause) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads it back for urlString.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        qFatal("RawLoopbackPeer: no listening socket");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

RawLoopbackPeer::~RawLoopbackPeer() {
    // The flag goes up before the join, or serve would not return; the listener is closed once the
    // thread that polls it has ended.
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

QString RawLoopbackPeer::urlString(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QByteArray RawLoopbackPeer::lastTarget() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastTarget;
}

void RawLoopbackPeer::serve() {
    while (!m_stop) {
        pollfd listening{m_listener, POLLIN, 0};
        if (::poll(&listening, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        answer(client);
        ::close(client);
    }
}

void RawLoopbackPeer::answer(int client) {
    // The request's head.
    QByteArray request;
    char buffer[4096];
    while (!m_stop && !request.contains("\r\n\r\n")) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, kPollMs) <= 0)
            continue;
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        request.append(buffer, got);
    }
    {
        // "GET /x HTTP/1.1" gives "/x"; a line without a space gives an empty target.
        const QByteArray line = request.left(request.indexOf("\r\n"));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastTarget = line.split(' ').value(1);
    }
    // The answer, until the client goes.
    for (qint64 piece = 0; !m_stop; ++piece) {
        const QByteArray bytes = m_next(piece);
        if (bytes.isEmpty())
            break;
        qsizetype written = 0;
        while (!m_stop && written < bytes.size()) {
            pollfd writable{client, POLLOUT, 0};
            if (::poll(&writable, 1, kPollMs) <= 0)
                continue;
            if (writable.revents & (POLLERR | POLLHUP))
                return;
            // A send may take only part of a piece, so the loop goes on from `written`.
            // MSG_NOSIGNAL turns a closed client into an error here instead of a SIGPIPE.
            const ssize_t sent = ::send(client, bytes.constData() + written, size_t(bytes.size() - written),
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (sent < 0)
                return;
            written += sent;
            m_sent += sent;
        }
        if (m_pause.count() > 0)
            std::this_thread::sleep_for(m_pause);
    }
    // After the last piece, further input is read and thrown away until recv reports the client's
    // close.
    while (!m_stop) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, kPollMs) <= 0)
            continue;
        if (::recv(client, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}
