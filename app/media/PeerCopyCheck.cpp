#include "PeerCopyCheck.h"

#include "MediaLogging.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace {
constexpr int kMaximumRedirects = 20;
constexpr int kTimeoutMs = 30000;

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
} // namespace

PeerCopyCheck::Sample PeerCopyCheck::sample(qint64 offset, qint64 length) {
    Sample sample;
    sample.offset = offset;
    sample.length = length;
    return sample;
}

PeerCopyCheck::PeerCopyCheck(qint64 first, qint64 end, QObject* parent) : QObject(parent) {
    const qint64 span = end - first;
    if (span <= 0)
        return;
    if (span <= kRanges * kRangeBytes) {
        m_samples.append(sample(first, span));
        return;
    }
    m_samples.append(sample(first, kRangeBytes));
    for (int i = 1; i < kRanges; ++i) {
        const qint64 offset = first + QRandomGenerator::system()->bounded(span - kRangeBytes + 1);
        m_samples.append(sample(offset, kRangeBytes));
    }
}

PeerCopyCheck::~PeerCopyCheck() {
    if (m_manager) {
        // Unfinished replies end without telling us.
        for (QNetworkReply* reply : m_manager->findChildren<QNetworkReply*>()) {
            QObject::disconnect(reply, nullptr, this, nullptr);
            reply->abort();
        }
    }
}

void PeerCopyCheck::takePeerBytes(qint64 offset, const char* data, qint64 length) {
    for (Sample& sample : m_samples) {
        const qint64 want = sample.offset + sample.peerBytes.size(); // the next byte it lacks
        const qint64 stop = std::min(sample.offset + sample.length, offset + length);
        if (want < offset || want >= stop)
            continue;
        sample.peerBytes.append(data + (want - offset), stop - want);
    }
}

void PeerCopyCheck::start(const Url& origin, const QString& etag, std::function<void(Result)> done) {
    m_done = std::move(done);
    m_etag = etag;
    if (m_samples.isEmpty()) {
        conclude(Result::Matches);
        return;
    }
    m_manager = new QNetworkAccessManager(this);
    m_manager->setAutoDeleteReplies(false);
    for (int i = 0; i < m_samples.size(); ++i)
        request(i, origin, 0);
}

void PeerCopyCheck::request(int index, const Url& url, int redirects) {
    const Sample& sample = m_samples.at(index);
    QNetworkRequest request(url.toQUrl());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(kTimeoutMs);
    request.setRawHeader("Accept-Encoding", "identity");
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
        if (status != 206) {
            reply->readAll();
            return;
        }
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
    if (status <= 0 || isRedirect(status))
        return;
    const Sample& sample = m_samples.at(index);
    static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch range = form.match(QString::fromLatin1(reply->rawHeader("Content-Range")));
    const bool sameRange = range.hasMatch() && range.captured(1).toLongLong() == sample.offset &&
                           range.captured(2).toLongLong() == sample.offset + sample.length - 1;
    const bool sameVersion = m_etag.isEmpty() || QString::fromLatin1(reply->rawHeader("ETag")) == m_etag;
    if (status != 206 || !sameRange || !sameVersion) {
        qCWarning(lcMedia).noquote() << QStringLiteral(
                                            "the podcast's server cannot confirm a peer's copy (status %1%2)")
                                            .arg(status)
                                            .arg(sameVersion ? QString() : QStringLiteral(", another ETag"));
        conclude(Result::Unverifiable);
    }
}

void PeerCopyCheck::ended(int index, QNetworkReply* reply) {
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
        if (!target.isValid() || !target.isHttp() || redirects >= kMaximumRedirects) {
            conclude(Result::Unverifiable);
            return;
        }
        request(index, target, redirects + 1);
        return;
    }
    Sample& sample = m_samples[index];
    if (status == 206 && reply->error() == QNetworkReply::NoError)
        sample.originBytes += reply->read(sample.length - sample.originBytes.size() + 1);
    if (status != 206 || reply->error() != QNetworkReply::NoError ||
        sample.originBytes.size() != sample.length) {
        conclude(Result::Unverifiable);
        return;
    }
    if (sample.peerBytes != sample.originBytes) {
        conclude(Result::Differs);
        return;
    }
    sample.done = true;
    if (std::all_of(m_samples.cbegin(), m_samples.cend(), [](const Sample& s) { return s.done; }))
        conclude(Result::Matches);
}

void PeerCopyCheck::conclude(Result result) {
    if (m_concluded)
        return;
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
            if (auto done = std::move(m_done))
                done(result);
        },
        Qt::QueuedConnection);
}
