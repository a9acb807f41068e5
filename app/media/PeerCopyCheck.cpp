/*
 * Decides whether a peer's copy equals the origin's file, by whole-file checksums where there are
 * any and by sampled ranges otherwise. The constructor fixes the samples, takePeerBytes fills
 * their peer side during the download, and start comes last, once the copy is written out. It
 * tries the known checksums, then the ETag, and then sends one request per sample; answered vets
 * the headers and ended compares the bytes. These paths meet in conclude, where the first result
 * wins and outstanding requests are aborted.
 */
#include "PeerCopyCheck.h"

#include "MediaLogging.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {
constexpr int kMaximumRedirects = 20;
constexpr int kTimeoutMs = 30000;

// 304 is left out on purpose: it names no new place to ask, so it counts as an answer that
// confirms nothing.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The algorithm a checksum header names, of those a copy is checked with.
std::optional<QCryptographicHash::Algorithm> algorithmNamed(QByteArray name) {
    // Lower-cased because the older "Digest" header writes "SHA-256" where "Repr-Digest" writes
    // "sha-256". An unknown name gives nullopt and the caller skips that item, so it counts
    // neither for nor against the copy.
    name = name.trimmed().toLower();
    if (name == "md5")
        return QCryptographicHash::Md5;
    if (name == "sha-256")
        return QCryptographicHash::Sha256;
    if (name == "sha-512")
        return QCryptographicHash::Sha512;
    return std::nullopt;
}

// A checksum in Base64 (":"-framed in "Repr-Digest"), or in hex as some servers write it; empty
// when it is neither or has the wrong length for the algorithm.
QByteArray digestValue(QByteArray value, QCryptographicHash::Algorithm algorithm) {
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith(':') && value.endsWith(':'))
        value = value.mid(1, value.size() - 2);
    const int length = QCryptographicHash::hashLength(algorithm);
    // Trying Base64 first cannot misread hex: an MD5 in hex is 32 characters, which as Base64
    // decode to 24 bytes, not 16, so the length test sends it on to the hex branch.
    const auto decoded = QByteArray::fromBase64Encoding(value, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && decoded.decoded.size() == length)
        return decoded.decoded;
    // Checked beforehand because fromHex skips characters that are not hex digits instead of
    // failing.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]+$"));
    if (value.size() == 2 * length && hex.match(QString::fromLatin1(value)).hasMatch())
        return QByteArray::fromHex(value);
    return {};
}

// The MD5 an ETag may be: a strong one of 32 hex digits, as many storage services give.
QByteArray etagMd5(const QString& etag) {
    // The whole tag has to fit, so a weak one (W/ in front) or one with a suffix after the digits
    // gives an empty result.
    static const QRegularExpression form(QStringLiteral("^\\s*\"?([0-9a-fA-F]{32})\"?\\s*$"));
    const QRegularExpressionMatch match = form.match(etag);
    return match.hasMatch() ? QByteArray::fromHex(match.captured(1).toLatin1()) : QByteArray();
}
} // namespace

QList<PeerCopyCheck::Range> PeerCopyCheck::chooseRanges(qint64 first, qint64 end) {
    const qint64 span = end - first;
    if (span <= 0)
        return {};
    if (span <= kMinimumRanges * kRangeBytes)
        return {{first, span}};
    const qint64 budget = span / kCostDivisor;
    // For a span of 100000 the budget is 2000 bytes, too little for the budget rule, so the
    // minimum of 8 stretches holds and each of the 9 ranges is 2000 / 9 = 222 bytes long. For 50
    // MiB the budget is 1048576: the size rule asks for 50 stretches, the budget rule for 255,
    // capped at 128, and the length is capped at 4096.
    const qint64 stretches = std::max({qint64(kMinimumRanges), (span + kBytesPerRange - 1) / kBytesPerRange,
                                       std::min<qint64>(budget / kRangeBytes - 1, kMostBudgetRanges)});
    const qint64 length = std::clamp(budget / (stretches + 1), kShortestRange, kRangeBytes);
    QList<Range> ranges;
    ranges.reserve(stretches + 1);
    ranges.append({first, length});
    // A change as long as two of these stretches covers one of them whole: it is always met.
    for (qint64 i = 0; i < stretches; ++i) {
        // Multiplying before dividing makes each stretch begin where the last one ended, so
        // rounding leaves no gap and the final one ends at `end`.
        const qint64 from = first + span * i / stretches;
        const qint64 to = first + span * (i + 1) / stretches;
        // bounded excludes its upper limit, so the + 1 lets a range end exactly at `to` but not
        // beyond it. The first of these may overlap the fixed range at the start; samples are
        // filled independently, so that does no harm.
        ranges.append(
            {from + qint64(QRandomGenerator::system()->bounded(quint64(to - from - length + 1))), length});
    }
    return ranges;
}

PeerCopyCheck::Digests PeerCopyCheck::wholeFileDigests(const QNetworkReply& reply, bool rangeAnswer) {
    Digests digests;
    // "Repr-Digest: sha-256=:<Base64>:, ..." and the older "Digest: SHA-256=<Base64>, ...": both
    // are of the whole file, also on an answer to a range request.
    for (const char* header : {"Digest", "Repr-Digest"}) {
        for (const QByteArray& item : reply.rawHeader(header).split(',')) {
            // The first "=" ends the name; later ones may be Base64 padding and belong to the
            // value. A missing header yields one empty item, which is skipped here.
            const qsizetype equals = item.indexOf('=');
            if (equals <= 0)
                continue;
            const auto algorithm = algorithmNamed(item.left(equals));
            if (!algorithm)
                continue;
            QByteArray value = item.mid(equals + 1);
            value.truncate(value.indexOf(';') < 0 ? value.size() : value.indexOf(';')); // parameters
            const QByteArray digest = digestValue(value, *algorithm);
            // A later header replaces an earlier value for the same algorithm, so "Repr-Digest"
            // wins over "Digest", and "Content-MD5" below over both.
            if (!digest.isEmpty())
                digests.insert(*algorithm, digest);
        }
    }
    if (!rangeAnswer) {
        const QByteArray digest = digestValue(reply.rawHeader("Content-MD5"), QCryptographicHash::Md5);
        if (!digest.isEmpty())
            digests.insert(QCryptographicHash::Md5, digest);
    }
    return digests;
}

// `end` is also the length the finished copy must have, see copyDigest. An empty span leaves no
// samples, and start then concludes without asking the origin.
PeerCopyCheck::PeerCopyCheck(qint64 first, qint64 end, QObject* parent) : QObject(parent), m_end(end) {
    for (const Range& range : chooseRanges(first, end)) {
        Sample sample;
        sample.offset = range.first;
        sample.length = range.second;
        m_samples.append(sample);
    }
}

PeerCopyCheck::~PeerCopyCheck() {
    if (m_manager) {
        // Unfinished replies end without telling us.
        for (QNetworkReply* reply : m_manager->findChildren<QNetworkReply*>()) {
            // abort emits finished at once, which would call ended on an object being destroyed,
            // so the connection is cut first.
            QObject::disconnect(reply, nullptr, this, nullptr);
            reply->abort();
        }
    }
}

void PeerCopyCheck::takePeerBytes(qint64 offset, const char* data, qint64 length) {
    for (Sample& sample : m_samples) {
        // A sample at 100 of length 50 that holds 20 bytes wants byte 120. A chunk of 100 bytes
        // from 110 gives it 30 bytes, starting 10 into the data. Repeated bytes are passed over,
        // but a chunk that starts past the wanted byte adds nothing, so the bytes have to come in
        // file order without gaps.
        const qint64 want = sample.offset + sample.peerBytes.size(); // the next byte it lacks
        const qint64 stop = std::min(sample.offset + sample.length, offset + length);
        if (want < offset || want >= stop)
            continue;
        sample.peerBytes.append(data + (want - offset), stop - want);
    }
}

void PeerCopyCheck::takeOriginDigests(const Digests& digests) {
    // Merges by algorithm, a newer value replacing the older. Has to be called before start, which
    // looks at these first.
    m_originDigests.insert(digests);
}

QByteArray PeerCopyCheck::copyDigest(QCryptographicHash::Algorithm algorithm) {
    // Each algorithm is hashed once, and a failed read is remembered as an empty digest. The copy
    // therefore has to be complete before the first call and stay unchanged afterwards.
    if (const auto known = m_copyDigests.constFind(algorithm); known != m_copyDigests.cend())
        return *known;
    QFile copy(m_copyPath);
    QCryptographicHash hash(algorithm);
    QByteArray digest;
    // The size is compared first, so a copy that is too short or too long gives no digest at all.
    if (!m_copyPath.isEmpty() && copy.open(QIODevice::ReadOnly) && copy.size() == m_end &&
        hash.addData(&copy) && copy.atEnd())
        digest = hash.result();
    m_copyDigests.insert(algorithm, digest);
    return digest;
}

bool PeerCopyCheck::concludeFromDigests() {
    if (m_originDigests.isEmpty())
        return false;
    // Every checksum given has to agree; the first that does not decides. A copy that cannot be
    // read says nothing about the peer, hence Unverifiable rather than Differs.
    for (auto it = m_originDigests.cbegin(); it != m_originDigests.cend(); ++it) {
        const QByteArray digest = copyDigest(it.key());
        if (digest.isEmpty()) {
            qCWarning(lcMedia) << "a peer's copy cannot be read back whole";
            conclude(Result::Unverifiable);
            return true;
        }
        if (digest != it.value()) {
            qCWarning(lcMedia) << "a peer's copy differs from the podcast's server's checksum";
            conclude(Result::Differs);
            return true;
        }
    }
    conclude(Result::Matches);
    return true;
}

void PeerCopyCheck::start(const Url& origin, const QString& etag, const QString& copyPath,
                          std::function<void(Result)> done) {
    m_done = std::move(done);
    m_etag = etag;
    m_copyPath = copyPath;
    // Checksums named as such come before the ETag, which only may be an MD5: a match with it is
    // accepted, a mismatch is not proof against the peer.
    if (concludeFromDigests())
        return;
    const QByteArray md5 = etagMd5(etag);
    if (!md5.isEmpty()) {
        if (copyDigest(QCryptographicHash::Md5) == md5) {
            conclude(Result::Matches);
            return;
        }
        // From here matching ranges can no longer give Matches; only a whole-file checksum in one
        // of the answers still can.
        m_etagDisagrees = true;
    }
    if (m_samples.isEmpty()) {
        conclude(m_etagDisagrees ? Result::Unverifiable : Result::Matches);
        return;
    }
    m_manager = new QNetworkAccessManager(this);
    // ended still reads from a reply and then disposes of it itself. Replies aborted by conclude
    // stay children of the manager and go with it.
    m_manager->setAutoDeleteReplies(false);
    for (int i = 0; i < m_samples.size(); ++i)
        request(i, origin, 0);
}

void PeerCopyCheck::request(int index, const Url& url, int redirects) {
    const Sample& sample = m_samples.at(index);
    QNetworkRequest request(url.toQUrl());
    // Redirects are followed by hand in ended, which sends the range again to the new place and
    // counts the hops.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(kTimeoutMs);
    // The comparison is byte for byte against the stored file, so the body must not arrive
    // compressed.
    request.setRawHeader("Accept-Encoding", "identity");
    // The end of a byte range is inclusive: offset 4096 with length 4096 asks for bytes=4096-8191.
    request.setRawHeader("Range", "bytes=" + QByteArray::number(sample.offset) + '-' +
                                      QByteArray::number(sample.offset + sample.length - 1));
    QNetworkReply* reply = m_manager->get(request);
    reply->setProperty("redirects", redirects);
    reply->setProperty("url", url.absoluteString());
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, index, reply] { answered(index, reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, index, reply] {
        if (m_concluded)
            return;
        Sample& sample = m_samples[index];
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The body of a redirect or an error page is thrown away, so originBytes is still empty
        // when the sample is asked for again.
        if (status != 206) {
            reply->readAll();
            return;
        }
        // Asks for one byte more than is lacking: a body that is too long shows up as length + 1
        // without being buffered whole.
        sample.originBytes += reply->read(sample.length - sample.originBytes.size() + 1);
        if (sample.originBytes.size() > sample.length)
            conclude(Result::Unverifiable);
    });
    connect(reply, &QNetworkReply::finished, this, [this, index, reply] { ended(index, reply); });
}

// A range of the file as it is now, or nothing to compare with.
void PeerCopyCheck::answered(int index, QNetworkReply* reply) {
    if (m_concluded)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without a status there is nothing to judge yet, and a redirect is left to ended.
    if (status <= 0 || isRedirect(status))
        return;
    const Sample& sample = m_samples.at(index);
    static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch range = form.match(QString::fromLatin1(reply->rawHeader("Content-Range")));
    // The server may answer with a different range than the one asked for; comparing that would
    // blame the peer for honest bytes. The total after the slash is not compared.
    const bool sameRange = range.hasMatch() && range.captured(1).toLongLong() == sample.offset &&
                           range.captured(2).toLongLong() == sample.offset + sample.length - 1;
    const bool sameVersion = m_etag.isEmpty() || QString::fromLatin1(reply->rawHeader("ETag")) == m_etag;
    // A 200 means the server ignores ranges and is sending the whole file; concluding now aborts
    // that transfer.
    if (status != 206 || !sameRange || !sameVersion) {
        qCWarning(lcMedia).noquote() << QStringLiteral(
                                            "the podcast's server cannot confirm a peer's copy (status %1%2)")
                                            .arg(status)
                                            .arg(sameVersion ? QString() : QStringLiteral(", another ETag"));
        conclude(Result::Unverifiable);
        return;
    }
    // The file's own checksum settles it at once.
    m_originDigests.insert(wholeFileDigests(*reply, true));
    concludeFromDigests();
}

void PeerCopyCheck::ended(int index, QNetworkReply* reply) {
    // This runs inside the reply's own signal, so it must not be deleted directly.
    reply->deleteLater();
    if (m_concluded)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (isRedirect(status)) {
        const QByteArray location = reply->rawHeader("Location");
        const Url target = location.isEmpty()
                               ? Url()
                               : Url(reply->property("url").toString()).resolved(QString::fromUtf8(location));
        const int redirects = reply->property("redirects").toInt();
        // The count starts at 0, so 20 redirects are followed and the next one ends the check.
        if (!target.isValid() || !target.isHttp() || redirects >= kMaximumRedirects) {
            conclude(Result::Unverifiable);
            return;
        }
        request(index, target, redirects + 1);
        return;
    }
    Sample& sample = m_samples[index];
    // Takes what is still buffered when the transfer ends; the exact length is required just
    // below.
    if (status == 206 && reply->error() == QNetworkReply::NoError)
        sample.originBytes += reply->read(sample.length - sample.originBytes.size() + 1);
    if (status != 206 || reply->error() != QNetworkReply::NoError ||
        sample.originBytes.size() != sample.length) {
        conclude(Result::Unverifiable);
        return;
    }
    // One differing sample is enough, and the others are not waited for. A sample the peer never
    // filled completely also counts as different.
    if (sample.peerBytes != sample.originBytes) {
        conclude(Result::Differs);
        return;
    }
    sample.done = true;
    if (!std::all_of(m_samples.cbegin(), m_samples.cend(), [](const Sample& s) { return s.done; }))
        return;
    if (m_etagDisagrees) {
        qCWarning(lcMedia) << "a peer's copy does not have the MD5 the podcast's server's ETag looks like";
        conclude(Result::Unverifiable);
        return;
    }
    conclude(Result::Matches);
}

void PeerCopyCheck::conclude(Result result) {
    if (m_concluded)
        return;
    // Set before the aborts, so that whatever they trigger finds the check already concluded.
    m_concluded = true;
    if (m_manager) {
        for (QNetworkReply* reply : m_manager->findChildren<QNetworkReply*>()) {
            QObject::disconnect(reply, nullptr, this, nullptr);
            reply->abort();
        }
    }
    // From the event loop, not from inside a reply's signal.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            // Moved into a local first, so the callback survives even if it deletes this object,
            // and cannot run twice. With `this` as context, the queued call is dropped when the
            // check is deleted before it runs.
            if (auto done = std::move(m_done))
                done(result);
        },
        Qt::QueuedConnection);
}
