#pragma once

#include "Url.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

// Whether a copy another instance sent is the podcast's file. Anyone on the local network can
// announce itself as a peer, and anyone can learn the file's length and ETag from the podcast's
// server, so those prove nothing. Where the podcast's server gives a checksum of the whole file (a
// "Repr-Digest" or "Digest" header, "Content-MD5" on a HEAD answer, or an ETag that may be the
// file's MD5), the whole copy is read back once it is in and held to it; only then, so that the
// many copies without a checksum cost no hashing. Otherwise ranges at offsets the peer cannot
// predict are taken from its answer and compared with the same ranges from the podcast's server:
// one in each of many equal stretches of the file, so that a changed stretch is met unless it is
// short. Runs on the thread that created it.
class PeerCopyCheck : public QObject {
    Q_OBJECT
public:
    enum class Result {
        Matches,
        Differs,      // the peer sent other bytes than the podcast's server
        Unverifiable, // the podcast's server answered no ranges, another version or nothing
    };

    // The podcast's server's checksums of the whole file.
    using Digests = QMap<QCryptographicHash::Algorithm, QByteArray>;
    // Offset and length of a range compared.
    using Range = std::pair<qint64, qint64>;

    // At least this many ranges besides the first, and at least one for each kBytesPerRange of the
    // file; more while the ranges cost the podcast's server at most 1/kCostDivisor of the file's
    // bytes (up to kMostBudgetRanges). A range is kRangeBytes long, shorter in a small file to keep
    // to that cost (but not under kShortestRange); a file up to kMinimumRanges * kRangeBytes long is
    // compared whole.
    static constexpr int kMinimumRanges = 8;
    static constexpr qint64 kBytesPerRange = 1048576;
    static constexpr int kCostDivisor = 50;
    static constexpr int kMostBudgetRanges = 128;
    static constexpr qint64 kRangeBytes = 4096;
    static constexpr qint64 kShortestRange = 64;

    // Ranges within bytes [first, end) of the file: the start of what the peer sends, where the tags
    // and headers are, and one at random in each stretch of the rest.
    static QList<Range> chooseRanges(qint64 first, qint64 end);
    // The checksums of the whole file an answer of the podcast's server gives. On an answer to a
    // range request "Content-MD5" is the range's, not the file's.
    static Digests wholeFileDigests(const QNetworkReply& reply, bool rangeAnswer);

    PeerCopyCheck(qint64 first, qint64 end, QObject* parent = nullptr);
    ~PeerCopyCheck() override;

    // The peer's bytes as they arrive: `length` bytes of the file from `offset`.
    void takePeerBytes(qint64 offset, const char* data, qint64 length);
    // Checksums the podcast's server gave in its answer to a HEAD request.
    void takeOriginDigests(const Digests& digests);

    // Asks `origin` for the ranges unless a checksum settles it; `done` runs once, from the event
    // loop, unless the check is deleted first. `etag` is the one the podcast's server gave for the
    // file ("" for none); `copyPath` holds the whole copy, written out.
    void start(const Url& origin, const QString& etag, const QString& copyPath,
               std::function<void(Result)> done);

private:
    struct Sample {
        qint64 offset = 0;
        qint64 length = 0;
        QByteArray peerBytes;
        QByteArray originBytes;
        bool done = false;
    };
    // The copy's checksum with the algorithm; empty when the copy cannot be read whole.
    QByteArray copyDigest(QCryptographicHash::Algorithm algorithm);
    // Whether the copy matches the checksums the podcast's server gave, concluding if so or if not.
    bool concludeFromDigests();
    void request(int index, const Url& url, int redirects);
    void answered(int index, QNetworkReply* reply);
    void ended(int index, QNetworkReply* reply);
    void conclude(Result result);

    qint64 m_end = 0;
    QList<Sample> m_samples;
    QNetworkAccessManager* m_manager = nullptr;
    QString m_etag;
    std::function<void(Result)> m_done;
    bool m_concluded = false;

    QString m_copyPath;
    Digests m_copyDigests;
    Digests m_originDigests;
    // The ETag looks like an MD5 the copy does not have: the ranges may match, but the copy is not
    // kept (the ETag may be something else, so the peer is not blamed).
    bool m_etagDisagrees = false;
};
