#pragma once

#include "Url.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Whether a copy another instance sent is the podcast's file. Anyone on the local network can
// announce itself as a peer, and anyone can learn the file's length and ETag from the podcast's
// server, so those prove nothing: a few ranges at offsets the peer cannot predict are taken from
// its answer as it arrives and compared with the same ranges from the podcast's server. Main
// thread.
class PeerCopyCheck : public QObject {
    Q_OBJECT
public:
    enum class Result {
        Matches,
        Differs,      // the peer sent other bytes than the podcast's server
        Unverifiable, // the podcast's server answered no ranges, another version or nothing
    };

    // Ranges compared, and their length (a shorter answer is compared whole).
    static constexpr int kRanges = 8;
    static constexpr qint64 kRangeBytes = 4096;

    // Chooses the ranges within bytes [first, end) of the file: the start of what the peer sends,
    // where the tags and headers are, and the others at random.
    PeerCopyCheck(qint64 first, qint64 end, QObject* parent = nullptr);
    ~PeerCopyCheck() override;

    // The peer's bytes as they arrive: `length` bytes of the file from `offset`.
    void takePeerBytes(qint64 offset, const char* data, qint64 length);

    // Asks `origin` for the ranges; `done` runs once, from the event loop, unless the check is
    // deleted first. `etag` is the one the podcast's server gave for the file ("" for none).
    void start(const Url& origin, const QString& etag, std::function<void(Result)> done);

private:
    struct Sample {
        qint64 offset = 0;
        qint64 length = 0;
        QByteArray peerBytes;
        QByteArray originBytes;
        bool done = false;
    };
    static Sample sample(qint64 offset, qint64 length);
    void request(int index, const Url& url, int redirects);
    void answered(int index, QNetworkReply* reply);
    void ended(int index, QNetworkReply* reply);
    void conclude(Result result);

    QList<Sample> m_samples;
    QNetworkAccessManager* m_manager = nullptr;
    QString m_etag;
    std::function<void(Result)> m_done;
    bool m_concluded = false;
};
