#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

// A peer on 127.0.0.1 that speaks no HTTP of its own: it reads a request's head, then writes
// whatever `next` gives, piece after piece, for answers no well-behaved server sends (heads
// without end, bytes dripped slowly, trailers that never finish). One connection at a time, on a
// thread of its own.
//
//   RawLoopbackPeer peer([](qint64 piece) { return piece == 0 ? head : QByteArray("X: y\r\n"); });
//   ... fetch peer.urlString("/x") ...
class RawLoopbackPeer {
public:
    // The bytes of piece number `piece` (from 0) of the answer; empty: nothing more is sent and the
    // connection stays open until the client closes it.
    using Next = std::function<QByteArray(qint64 piece)>;

    // `pause` is waited after each piece (a peer that drips its answer).
    explicit RawLoopbackPeer(Next next, std::chrono::milliseconds pause = {});
    ~RawLoopbackPeer();
    RawLoopbackPeer(const RawLoopbackPeer&) = delete;
    RawLoopbackPeer& operator=(const RawLoopbackPeer&) = delete;

    // "http://127.0.0.1:<port>" followed by the path.
    QString urlString(const QString& path) const;
    // The request target of the latest request, as sent.
    QByteArray lastTarget() const;
    // Bytes written to all connections so far.
    qint64 bytesSent() const { return m_sent.load(); }

private:
    void serve();
    void answer(int client);

    Next m_next;
    std::chrono::milliseconds m_pause;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    mutable std::mutex m_mutex;
    QByteArray m_lastTarget;
    std::thread m_thread;
};
