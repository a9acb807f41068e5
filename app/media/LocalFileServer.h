#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QThread;

// Serves finished downloads to the other instances on the local network: GET and HEAD of
// "/<episode hash>.<extension>", whole or as one byte range, streamed from the file on a thread of
// its own. Only the files it is told about are served, only regular files directly inside the
// folder; anything else is a 404. At most `kMaxConnections` are answered at once, the rest wait
// for a free place; a reader that stops reading is dropped after the idle timeout. A connection
// that has not sent its whole request within the request timeout is closed, and until then it
// holds none of those places.
class LocalFileServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 8;
    // Connections without a place (still sending their request, or waiting for a place).
    static constexpr int kMaxWaitingConnections = 32;
    static constexpr int kIdleTimeoutMs = 30000;
    static constexpr int kRequestTimeoutMs = 5000;

    explicit LocalFileServer(QObject* parent = nullptr);
    ~LocalFileServer() override;

    // Starts listening on `address` and `port` (0: any free port) for files of `folder`. Returns
    // false with the reason in `error`.
    bool start(const QString& folder, const QHostAddress& address, quint16 port, QString* error);
    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }

    // Before `start`: how long a connection may take to send its request, and how long an answer
    // may wait for its reader.
    void setTimeouts(int requestTimeoutMs, int idleTimeoutMs);

    // Connections being answered now, and the most there were at once.
    int connectionCount() const;
    int peakConnectionCount() const;

    // The files that may be served, by file name, each with the ETag its origin gave ("" for none).
    void setServedFiles(const QHash<QString, QString>& files);

    class Worker;

private:
    std::unique_ptr<QThread> m_thread;
    Worker* m_worker = nullptr; // lives on m_thread, deleted when it finishes
    quint16 m_port = 0;
};
