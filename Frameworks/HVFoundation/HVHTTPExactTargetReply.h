#pragma once

#include "Url.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <optional>

class QSslSocket;

// One HTTP/1.1 exchange whose request target goes on the wire exactly as the URL's text writes it.
// QUrl, and with it the network access manager, decodes every escaped unreserved character ("%2D"
// becomes "-"), which a peer that signs or compares the target byte for byte does not accept. Used
// only for such URLs; everything else goes through the network access manager.
//
// It behaves as the manager's replies do for the HTTP layer: status and headers as attributes and
// raw headers, the body as it arrives, statuses of 400 and above as answers rather than errors,
// the request's transfer timeout, and one answer to a Basic challenge when given credentials. The
// connection is closed after the answer. Lives on the thread that created it.
//
// A peer that never finishes its answer's header (interim answers without end, a header dripped a
// byte at a time, a trailer without end) is cut off: the header and the trailer must each arrive
// within the transfer timeout and within a bounded size. With a read buffer size set, no more than
// that is held for the reader; the rest waits in the connection.
class HVHTTPExactTargetReply : public QNetworkReply {
    Q_OBJECT
public:
    // The written request target (path and query, escapes untouched) when the URL's text has one
    // that QUrl would rewrite and that may go on the wire as it stands; nothing otherwise.
    static std::optional<QByteArray> writtenTarget(const Url& url);

    // `challengeAuthorization`, when not empty, is the "Authorization" value sent again after a
    // Basic challenge to a request that went without one.
    HVHTTPExactTargetReply(const QNetworkRequest& request, const Url& url, const QByteArray& target,
                           const QByteArray& method, const QByteArray& body,
                           const QByteArray& challengeAuthorization, QObject* parent);
    ~HVHTTPExactTargetReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    enum class Stage { Head, Body, Chunks, Done };

    void connectToServer();
    void sendRequest();
    void readFromSocket();
    void socketFailed();
    void socketClosed();
    void endOfStream();
    void startHeadTimer();
    bool parseHead();
    void parseBody();
    void takeBody(const QByteArray& bytes);
    void fail(NetworkError code, const QString& text);
    void finishReply();
    void dropSocket();

    Url m_url;
    QByteArray m_target;
    QByteArray m_method;
    QByteArray m_body;
    QByteArray m_challengeAuthorization;
    bool m_challengeAnswered = false;
    QPointer<QSslSocket> m_socket;
    QTimer m_transferTimer;
    QTimer m_headTimer; // the header, or the trailer, must be complete before it fires

    Stage m_stage = Stage::Head;
    QByteArray m_incoming;       // received, not yet parsed
    QByteArray m_available;      // body bytes for the reader
    qint64 m_bodyRemaining = -1; // -1: the body ends with the connection
    qint64 m_chunkRemaining = 0; // data bytes of the current chunk still to come
    bool m_chunkLineEnd = false; // the line end after a chunk's data is still to come
    bool m_chunkTrailer = false; // the last chunk came: trailer lines until an empty one
    qsizetype m_headBytes = 0;   // of the heads parsed so far (interim answers included)
    int m_interimAnswers = 0;
    qsizetype m_trailerBytes = 0;
    bool m_closed = false; // the peer closed; what the socket still holds waits for the reader
};
