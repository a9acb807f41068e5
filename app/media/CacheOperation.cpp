#include "CacheOperation.h"

#include "CacheFileFunctions.h"
#include "CacheFileReflectors.h"
#include "CacheOperationDelegate.h"
#include "CredentialsPrompt.h"
#include "HVString.h"
#include "MainThread.h"
#include "MediaLogging.h"
#include "PeerCopyCheck.h"
#include "UserDefaults.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>

namespace {
const QString kResumeInfosKey = QStringLiteral("DownloadResumeInfos");
const QString kResumeLengthKey = QStringLiteral("Content-Length");
const QString kResumeEtagKey = QStringLiteral("Etag");
// The partial file holds bytes from a peer that were not yet compared with the podcast's server:
// it is started again rather than resumed.
const QString kResumeUncheckedPeerBytesKey = QStringLiteral("UncheckedPeerBytes");
// Bytes of free disk space a download without an announced length leaves untouched.
const QString kDiskReserveKey = QStringLiteral("DownloadDiskReserve");
constexpr qint64 kDefaultDiskReserve = 512LL * 1024 * 1024;
// How often (in received bytes) such a download looks at the free space.
constexpr qint64 kDiskCheckInterval = 1048576;

// What the connection may hold before the operation reads it. The network thread takes each block
// in a fresh allocation of up to this size. A download starts with blocks under the C library's
// 128 KB threshold for mapping memory of its own, so they come from the heap and reuse its pages
// (at 1 MB from the start, every block of a first download was newly mapped and faulted in: about
// 10,000 faults for three 20 MB files). Once a download has proved long it takes larger blocks:
// fewer wake-ups of the two threads for the same bytes (see applyMemoryPolicy()).
constexpr qint64 kReplyReadBufferSize = 124 * 1024;
constexpr qint64 kLongReplyReadBufferSize = 1048576;
constexpr qint64 kLongDownloadBytes = 8 * 1048576;
constexpr int kMaximumRedirects = 20;
constexpr int kTimeoutMs = 30000;
// A peer on the local network answers at once or not at all.
constexpr int kPeerConnectTimeoutMs = 2000;

std::atomic<int> g_pollIntervalMs{500};

// Buffers between the connection and the file, kept from one download for the next: fresh memory
// costs a page fault for every 4 KB filled.
constexpr int kPooledBuffers = 8;

// Every download's record lives in one setting, read, changed and written back by downloads on
// their own threads: without one lock around the three, two at once lose one's change.
QMutex& resumeInfosMutex() {
    static QMutex mutex;
    return mutex;
}

QMutex& bufferPoolMutex() {
    static QMutex mutex;
    return mutex;
}

QList<QByteArray>& bufferPool() {
    static QList<QByteArray> pool;
    return pool;
}

QByteArray takePooledBuffer() {
    QByteArray buffer;
    {
        QMutexLocker lock(&bufferPoolMutex());
        if (!bufferPool().isEmpty())
            buffer = bufferPool().takeLast();
    }
    buffer.resize(0);
    buffer.reserve(CacheOperation::kBufferCapacity);
    return buffer;
}

void returnPooledBuffer(QByteArray&& buffer) {
    if (buffer.capacity() < CacheOperation::kBufferCapacity || !buffer.isDetached())
        return;
    buffer.resize(0);
    QMutexLocker lock(&bufferPoolMutex());
    if (bufferPool().size() < kPooledBuffers)
        bufferPool().append(std::move(buffer));
}

QString& storeMediaDomain() {
    static QString domain;
    return domain;
}

void logError(const QString& message) {
    qCWarning(lcMedia).noquote() << message;
}

bool sameHost(const QString& a, const QString& b) {
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first byte of a "Content-Range: bytes first-last/total" answer; -1 when it has none.
qint64 contentRangeStart(const QByteArray& value) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(value));
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    const qint64 start = match.captured(1).toLongLong(&ok);
    return ok ? start : -1;
}
} // namespace

// One request on a network manager of its own, so that no credential carries over to another
// request.
struct CacheOperation::Connection {
    QNetworkAccessManager* manager = nullptr;
    QPointer<QNetworkReply> reply;
    Url url;
    int redirects = 0;
    int challenges = 0;
    int status = 0;
    bool responded = false;
    bool accepted = false; // a 2xx answer whose body belongs in the partial file
    bool aborted = false;  // ended by us: nothing more is reported
    bool finished = false;
    bool ended = false;
    bool needsPrompt = false; // the challenge was left unanswered for the user to answer
    qint64 bodyBytes = 0;     // taken from this reply so far
    bool longBlocks = false;
    bool failedBefore = false;
    bool promptPending = false;
    Url redirectTo;
    // A HEAD request to the podcast's server that learns the file's length and ETag before a peer
    // is asked for it.
    bool probe = false;
    qint64 probeLength = -1;
    QString probeEtag;
    PeerCopyCheck::Digests probeDigests;
    // A peer's answer: its bytes are compared with the podcast's server's before they count.
    struct DeleteLater {
        void operator()(QObject* object) const { object->deleteLater(); }
    };
    std::unique_ptr<PeerCopyCheck, DeleteLater> check;
};

CacheOperation::CacheOperation(const Url& remoteURL, const Url& localURL, const Url& tempURL,
                               const QString& identifier, std::shared_ptr<CacheFileReflectors> reflectors)
    : m_remoteURL(remoteURL), m_localURL(localURL), m_tempURL(tempURL), m_identifier(identifier),
      m_reflectorSource(std::move(reflectors)) {
    // Some feeds escape their enclosure addresses twice.
    if (m_remoteURL.absoluteString().contains(QLatin1String("%25")))
        m_remoteURL = Url(QUrl::fromPercentEncoding(m_remoteURL.absoluteString().toUtf8()));
    if (m_reflectorSource)
        m_reflectors = m_reflectorSource->fileReflectors();
}

CacheOperation::~CacheOperation() {
    // The worker drops its connection before it returns; one that never ran has none.
    returnPooledBuffer(std::move(m_buffer));
}

void CacheOperation::setPollInterval(double seconds) {
    g_pollIntervalMs = std::max(1, int(seconds * 1000.0));
}

void CacheOperation::setStoreMediaDomain(const QString& domain) {
    storeMediaDomain() = domain;
}

void CacheOperation::setSuspended(bool suspended) {
    m_suspended = suspended;
    wake();
}

QDateTime CacheOperation::startDate() const {
    const qint64 msecs = m_startMsecs.load();
    return msecs > 0 ? QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC) : QDateTime();
}

double CacheOperation::progress() const {
    const qint64 expected = m_expectedContentLength.load();
    const qint64 loaded = m_loadedContentLength.load();
    if (expected > 0 && loaded <= expected)
        return double(loaded) / double(expected);
    return 0.0;
}

double CacheOperation::estimatedTimeLeft() const {
    const qint64 restarted = m_restartedAtContentLength.load();
    const qint64 range = m_expectedContentLength.load() - restarted;
    if (range <= 0)
        return 0.0;
    const double fraction = double(m_loadedContentLength.load() - restarted) / double(range);
    const qint64 started = m_startMsecs.load();
    if (fraction == 0.0 || started <= 0)
        return 0.0;
    const double elapsed = double(QDateTime::currentMSecsSinceEpoch() - started) / 1000.0;
    return elapsed > 3.0 ? elapsed / fraction - elapsed : 0.0;
}

void CacheOperation::cancel() {
    // A waiting operation never runs its worker, so its end is reported here.
    if (!isExecuting() && !m_endReported) {
        m_failed = true;
        reportEnd();
    }
    Operation::cancel();
    wake();
}

void CacheOperation::reportEnd() {
    if (m_endReported)
        return;
    m_endReported = true;
    if (m_delegate)
        m_delegate->cacheOperationDidEnd(this);
}

void CacheOperation::wake() {
    QMutexLocker lock(&m_mutex);
    m_woken = true;
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
}

// ---- Worker ----

void CacheOperation::main() {
    while (!isCancelled() && isSuspended())
        runEvents(g_pollIntervalMs / 1000.0);
    if (isCancelled()) {
        finishDownload();
        return;
    }
    do {
        m_tryAgain = false;
        m_failed = false;
        m_finishedLoading = false;
        const QVariant reserve = UserDefaults::standardUserDefaults().objectForKey(kDiskReserveKey);
        m_diskReserve = reserve.isValid() ? std::max<qint64>(0, reserve.toLongLong()) : kDefaultDiskReserve;
        if (!initializeDownload()) {
            m_failed = true;
            Operation::cancel();
        }
        while (!isCancelled() && (!m_failed || m_suspended) && !m_writeFailed) {
            runEvents(g_pollIntervalMs / 1000.0);
            if (m_finishedLoading)
                break;
            runDownload();
        }
        flushBuffer();
        finishDownload();
    } while (m_tryAgain && !isCancelled());
    cleanUpConnection();
}

void CacheOperation::runEvents(double seconds) {
    QEventLoop loop;
    {
        QMutexLocker lock(&m_mutex);
        if (m_woken) {
            m_woken = false;
            lock.unlock();
            // What has arrived meanwhile is still handled.
            loop.processEvents();
            return;
        }
        m_loop = &loop;
    }
    QTimer::singleShot(std::max(1, int(seconds * 1000.0)), &loop, &QEventLoop::quit);
    loop.exec();
    QMutexLocker lock(&m_mutex);
    m_loop = nullptr;
    m_woken = false;
}

// The connection's objects belong to this thread: they are gone before the worker returns.
void CacheOperation::cleanUpConnection() {
    dropConnection();
    closeFile();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Received bytes reach the delegate in batches: one call on the main thread at a time.
void CacheOperation::reportReceived(qint64 bytes) {
    if (bytes <= 0 || m_unreportedBytes.fetch_add(bytes) != 0)
        return;
    runOnMain(this, [this] {
        const qint64 received = m_unreportedBytes.exchange(0);
        if (m_delegate && received > 0)
            m_delegate->cacheOperation(this, received);
    });
}

void CacheOperation::writeBuffer() {
    // After a failed write nothing more reaches the file: the partial file must stay the first
    // bytes of the download, without a gap, to be resumed.
    if (m_buffer.isEmpty())
        return;
    if (!m_writeFailed) {
        // A write the system cuts short (a disk that fills up) gives no reason of its own; the
        // write of the rest that follows fails with it.
        qint64 written = 0;
        while (m_file.isOpen() && written < m_buffer.size()) {
            const qint64 chunk = m_file.write(m_buffer.constData() + written, m_buffer.size() - written);
            if (chunk <= 0)
                break;
            written += chunk;
        }
        if (written != m_buffer.size()) {
            {
                QMutexLocker lock(&m_mutex);
                m_writeError = !m_file.isOpen() ? QStringLiteral("the file is not open")
                               : m_file.error() != QFile::NoError
                                   ? m_file.errorString()
                                   : QStringLiteral("the file could not be written");
            }
            m_writeFailed = true;
            wake();
        }
    }
    m_buffer.resize(0);
}

bool CacheOperation::initializeDownload() {
    QVariantMap info = resumeInfo();
    if (info.value(kResumeUncheckedPeerBytesKey).toBool()) {
        // A peer's copy is never taken unchecked, nor continued from the podcast's server.
        deleteResumeInfo();
        info.clear();
    }
    m_expectedContentLength = info.value(kResumeLengthKey).toLongLong();
    const QString tempPath = m_tempURL.toLocalFile();
    qint64 loaded = 0;
    const QFileInfo existing(tempPath);
    if (existing.exists())
        loaded = existing.size();
    // A partial file without a saved length, or one as long as the whole file, is not resumed.
    const qint64 expected = m_expectedContentLength.load();
    const bool restart = (loaded > 0 && expected == 0) || (expected > 0 && loaded >= expected);
    closeFile();
    m_file.setFileName(tempPath);
    // Unbuffered: the chunks are large already, and a write that fails (a full disk) must say so
    // at once rather than at a later flush that nobody checks.
    const QIODevice::OpenMode mode =
        QIODevice::Unbuffered |
        ((restart || !existing.exists()) ? (QIODevice::WriteOnly | QIODevice::Truncate)
                                         : (QIODevice::WriteOnly | QIODevice::Append));
    if (tempPath.isEmpty() || !m_file.open(mode)) {
        logError(QStringLiteral("error creating file handle"));
        m_failed = true;
        return false;
    }
    if (restart)
        loaded = 0;
    m_loadedContentLength = loaded;
    if (m_buffer.capacity() < kBufferCapacity)
        m_buffer = takePooledBuffer();
    m_buffer.resize(0);
    m_startMsecs = QDateTime::currentMSecsSinceEpoch();
    m_restartedAtContentLength = 0;
    m_discardPartial = false;
    m_nextDiskCheck = 0;

    Url url = m_remoteURL;
    m_currentReflector.clear();
    // Episodes of feeds with credentials are private: never asked of a peer.
    {
        QMutexLocker lock(&m_mutex);
        if (!m_username.isEmpty() || !m_password.isEmpty())
            m_reflectors.clear();
    }
    if (!m_reflectors.isEmpty() && m_reflectorSource && m_remoteURL.isHttp()) {
        if (expected == 0) {
            // A peer's copy is taken only when it matches what the podcast's server announces.
            startRequest(m_remoteURL, 0, true);
            return true;
        }
        m_currentReflector = *m_reflectors.constBegin();
        url = peerURL(m_currentReflector);
        if (!url.isHttp()) {
            m_reflectors.remove(m_currentReflector);
            m_currentReflector.clear();
            url = m_remoteURL;
        }
    }
    if (!url.isHttp()) {
        logError(QStringLiteral("media download failed: %1 is not an http or https address")
                     .arg(url.redactedString()));
        closeFile();
        m_failed = true;
        return false;
    }
    if (expected > 0 && loaded > 0)
        m_restartedAtContentLength = loaded;
    startRequest(url, 0);
    return true;
}

void CacheOperation::startRequest(const Url& url, int redirects, bool probe) {
    dropConnection();
    auto connection = std::make_unique<Connection>();
    Connection* c = connection.get();
    c->url = url;
    c->redirects = redirects;
    c->probe = probe;
    c->manager = new QNetworkAccessManager;
    c->manager->setAutoDeleteReplies(false);

    QNetworkRequest request(url.toQUrl());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(kTimeoutMs);
    // The bytes on disk must be the bytes the server counts: no compression.
    request.setRawHeader("Accept-Encoding", "identity");
    const QString domain = storeMediaDomain();
    if (!domain.isEmpty() && url.host().contains(domain, Qt::CaseInsensitive)) {
        request.setRawHeader("X-Apple-Store-Front", "143441-1,12");
        request.setRawHeader("User-Agent",
                             "iTunes/10.1.2 (Macintosh; Intel Mac OS X 10.6.6) AppleWebKit/533.19.4");
    }
    const qint64 restarted = m_restartedAtContentLength.load();
    if (restarted > 0 && !probe) {
        request.setRawHeader(
            "Range",
            QStringLiteral("bytes=%1-%2").arg(restarted).arg(m_expectedContentLength.load() - 1).toLatin1());
    }

    QObject::connect(
        c->manager, &QNetworkAccessManager::authenticationRequired, c->manager,
        [this, c](QNetworkReply*, QAuthenticator* authenticator) { handleChallenge(c, authenticator); });
    QNetworkReply* reply = probe ? c->manager->head(request) : c->manager->get(request);
    reply->setReadBufferSize(kReplyReadBufferSize);
    c->reply = reply;
    if (!m_currentReflector.isEmpty() && !probe) {
        QPointer<CacheOperation> self(this);
        QPointer<QNetworkReply> asked(reply);
        QTimer::singleShot(kPeerConnectTimeoutMs, reply, [self, asked] {
            if (self && asked && self->m_connection && self->m_connection->reply == asked &&
                !self->m_connection->responded)
                asked->abort();
        });
    }
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, c] { handleResponse(c); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, c] { handleData(c); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, c] { handleFinished(c); });
    m_connection = std::move(connection);
}

void CacheOperation::dropConnection() {
    if (!m_connection)
        return;
    std::unique_ptr<Connection> c = std::move(m_connection);
    c->aborted = true;
    if (c->reply) {
        QObject::disconnect(c->reply, nullptr, nullptr, nullptr);
        c->reply->abort();
    }
    QObject::disconnect(c->manager, nullptr, nullptr, nullptr);
    c->manager->deleteLater();
}

void CacheOperation::closeFile() {
    if (m_file.isOpen())
        m_file.close();
}

void CacheOperation::flushBuffer() {
    writeBuffer();
}

// The peers' list belongs to the main thread.
Url CacheOperation::peerURL(const QString& reflector) const {
    Url url;
    runOnMainBlocking([&] { url = m_reflectorSource->remoteURLWithLocalURL(m_localURL, reflector); });
    return url;
}

void CacheOperation::handleChallenge(Connection* c, QAuthenticator* authenticator) {
    // A peer that asks for credentials does not have the file for us; a probe only looks.
    if (c->probe || !m_currentReflector.isEmpty())
        return;
    ++c->challenges;
    const QString host = c->url.host();
    QString user, pass;
    QMutexLocker lock(&m_mutex);
    // The feed's credentials go only to the feed's own host; what the user typed for another
    // host goes only to that host.
    if (sameHost(host, m_credentialHost)) {
        user = m_username;
        pass = m_password;
    } else {
        const auto typed = m_otherHostCredentials.value(host.toLower());
        user = typed.first;
        pass = typed.second;
    }
    if (c->challenges == 1 && !user.isEmpty() && !pass.isEmpty()) {
        authenticator->setUser(user);
        authenticator->setPassword(pass);
        return;
    }
    // Left unanswered: the 401 ends the connection and the user is asked.
    c->needsPrompt = true;
    c->failedBefore = c->challenges > 1;
}

void CacheOperation::askForCredentials(const Url& url, bool failedBefore) {
    m_awaitingCredentials = true;
    const QString host = url.host();
    QString current;
    {
        QMutexLocker lock(&m_mutex);
        current = sameHost(host, m_credentialHost) ? m_username
                                                   : m_otherHostCredentials.value(host.toLower()).first;
    }
    // The prompt is the main thread's; its answer is taken up by the worker at its next look.
    runOnMain(this, [this, url, current, failedBefore, host] {
        QPointer<CacheOperation> self(this);
        const std::shared_ptr<CredentialsPrompt> prompt =
            m_prompt ? m_prompt : CredentialsPrompt::makeWindowPrompt();
        prompt->requestCredentials(
            url, current, failedBefore,
            [self, host](bool ok, const QString& username, const QString& password) {
                if (!self)
                    return;
                if (ok) {
                    QMutexLocker lock(&self->m_mutex);
                    if (sameHost(host, self->m_credentialHost)) {
                        self->m_username = username;
                        self->m_password = password;
                    } else {
                        self->m_otherHostCredentials.insert(host.toLower(), {username, password});
                    }
                    self->m_credentialsAnswered = true;
                } else {
                    logError(QStringLiteral("authorization required"));
                    if (!self->m_suspended)
                        self->m_failed = true;
                }
                self->m_awaitingCredentials = false;
                self->wake();
            });
    });
}

void CacheOperation::handleResponse(Connection* c) {
    if (c->aborted || c->responded || !c->reply)
        return;
    const int status = c->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status <= 0)
        return;
    c->responded = true;
    c->status = status;
    if (c != m_connection.get())
        return;

    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        const QByteArray location = c->reply->rawHeader("Location");
        const Url target = location.isEmpty() ? Url() : c->url.resolved(QString::fromUtf8(location));
        if (target.isValid() && target.isHttp() && c->redirects < kMaximumRedirects &&
            m_currentReflector.isEmpty()) {
            c->redirectTo = target;
            return;
        }
    }
    if (c->probe) {
        if (status >= 200 && status <= 299) {
            const QVariant declared = c->reply->header(QNetworkRequest::ContentLengthHeader);
            c->probeLength = declared.isValid() ? declared.toLongLong() : -1;
            c->probeEtag = QString::fromLatin1(c->reply->rawHeader("ETag"));
            c->probeDigests = PeerCopyCheck::wholeFileDigests(*c->reply, false);
        }
        return;
    }
    if (!m_currentReflector.isEmpty() && (status < 200 || status > 299)) {
        dropCurrentReflector(QStringLiteral("status code: %1, try again").arg(status));
        if (!m_suspended)
            m_failed = true;
        return;
    }
    if (status == 401 && c->needsPrompt) {
        c->promptPending = true;
        askForCredentials(c->url, c->failedBefore);
        return;
    }
    if (status == 401) {
        logError(QStringLiteral("authorization required"));
        if (!m_suspended)
            m_failed = true;
        return;
    }
    if (status >= 200 && status <= 299) {
        const qint64 restarted = m_restartedAtContentLength.load();
        // The body must continue the partial file exactly where it ends.
        if (status == 206) {
            const qint64 start = contentRangeStart(c->reply->rawHeader("Content-Range"));
            if (start != restarted) {
                logError(QStringLiteral("range answer starts at byte %1, not %2").arg(start).arg(restarted));
                if (restarted > 0) {
                    c->aborted = true;
                    c->reply->abort();
                    m_mainCanceled = true;
                } else if (!m_suspended) {
                    m_failed = true;
                }
                return;
            }
        } else if (restarted > 0) {
            logError(QStringLiteral("range request answered with the whole file, starting again"));
            c->aborted = true;
            c->reply->abort();
            m_mainCanceled = true;
            return;
        }
        const QString etag = QString::fromLatin1(c->reply->rawHeader("ETag"));
        const QVariant declared = c->reply->header(QNetworkRequest::ContentLengthHeader);
        if (!m_currentReflector.isEmpty() && !peerAnswerMatchesOrigin(c)) {
            c->aborted = true;
            c->reply->abort();
            dropCurrentReflector(
                QStringLiteral("the peer's copy differs from the podcast's file, try again"));
            if (!m_suspended)
                m_failed = true;
            return;
        }
        if (m_expectedContentLength.load() == 0 && declared.isValid() && declared.toLongLong() > 0) {
            m_expectedContentLength = declared.toLongLong() + restarted;
            saveResumeInfo(m_expectedContentLength.load(), etag);
        }
        if (restarted > 0) {
            const QString saved = resumeInfo().value(kResumeEtagKey).toString();
            if (saved != etag) {
                logError(QStringLiteral("can't resume, 'Etag' changed."));
                c->aborted = true;
                c->reply->abort();
                m_mainCanceled = true;
                return;
            }
        }
        if (!m_currentReflector.isEmpty()) {
            c->check.reset(new PeerCopyCheck(restarted, m_expectedContentLength.load()));
            c->check->takeOriginDigests(m_originDigests);
            markUncheckedPeerBytes();
        }
        c->accepted = true;
        return;
    }
    logError(QStringLiteral("media download failed. status code: %1").arg(status));
    m_failureStatus = status;
    if (!m_suspended)
        m_failed = true;
}

// A peer's answer is the podcast's file only when its length is the one the podcast's server
// announced, and so is its ETag where the server gave one.
bool CacheOperation::peerAnswerMatchesOrigin(Connection* c) const {
    const qint64 expected = m_expectedContentLength.load();
    if (expected <= 0)
        return false;
    qint64 total = -1;
    if (c->status == 206) {
        static const QRegularExpression pattern(QStringLiteral("/(\\d+)\\s*$"));
        const QRegularExpressionMatch match =
            pattern.match(QString::fromLatin1(c->reply->rawHeader("Content-Range")));
        total = match.hasMatch() ? match.captured(1).toLongLong() : -1;
    } else {
        const QVariant declared = c->reply->header(QNetworkRequest::ContentLengthHeader);
        total = declared.isValid() ? declared.toLongLong() : -1;
    }
    if (total != expected)
        return false;
    const QString originEtag = resumeInfo().value(kResumeEtagKey).toString();
    return originEtag.isEmpty() || originEtag == QString::fromLatin1(c->reply->rawHeader("ETag"));
}

void CacheOperation::dropCurrentReflector(const QString& reason) {
    if (m_currentReflector.isEmpty())
        return;
    if (!reason.isEmpty())
        logError(reason);
    if (m_reflectorSource) {
        const QString reflector = m_currentReflector;
        runOnMainBlocking([this, reflector] { m_reflectorSource->reflectorDidFail(reflector); });
    }
    m_reflectors.remove(m_currentReflector);
    m_currentReflector.clear();
    m_tryAgain = true;
}

// The peer sent the whole file: it counts once it matches the podcast's server's checksum or ranges.
void CacheOperation::checkPeerCopy() {
    PeerCopyCheck* check = m_connection->check.get();
    const Url origin = m_originFileURL.isHttp() ? m_originFileURL : m_remoteURL;
    QPointer<CacheOperation> self(this);
    // The whole copy is on disk for a checksum to be taken of it.
    flushBuffer();
    check->start(origin, resumeInfo().value(kResumeEtagKey).toString(), m_tempURL.toLocalFile(),
                 [self, check](PeerCopyCheck::Result result) {
                     // A connection dropped meanwhile (a pause, a cancel) takes its check along.
                     if (self && self->m_connection && self->m_connection->check.get() == check)
                         self->peerCopyChecked(result);
                 });
}

void CacheOperation::peerCopyChecked(PeerCopyCheck::Result result) {
    switch (result) {
    case PeerCopyCheck::Result::Matches:
        m_finishedLoading = true;
        break;
    case PeerCopyCheck::Result::Differs:
        // Not an older copy: the same length and ETag with other bytes. Never asked again.
        if (m_reflectorSource) {
            const QString reflector = m_currentReflector;
            runOnMainBlocking([this, reflector] { m_reflectorSource->distrustReflector(reflector); });
        }
        dropCurrentReflector(QStringLiteral("the peer's copy differs from the podcast's file, try again"));
        m_failed = true;
        break;
    case PeerCopyCheck::Result::Unverifiable:
        // No peer's copy can be checked now: the podcast's server sends the file itself.
        logError(QStringLiteral("a peer's copy cannot be checked, downloading from the podcast's server"));
        m_reflectors.clear();
        m_currentReflector.clear();
        m_tryAgain = true;
        m_failed = true;
        break;
    }
    wake();
}

void CacheOperation::markUncheckedPeerBytes() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    {
        QMutexLocker lock(&resumeInfosMutex());
        QVariantMap infos = defaults.dictionaryForKey(kResumeInfosKey);
        QVariantMap info = infos.value(resourceHash(m_remoteURL)).toMap();
        info.insert(kResumeUncheckedPeerBytesKey, true);
        infos.insert(resourceHash(m_remoteURL), info);
        defaults.setObject(kResumeInfosKey, infos);
    }
    defaults.synchronize();
}

// The podcast's server answered the probe: a peer is asked when the file's length is known,
// the podcast's server otherwise.
void CacheOperation::finishProbe(Connection* c) {
    const qint64 length = c->probeLength;
    const QString etag = c->probeEtag;
    m_originFileURL = c->url;
    m_originDigests = c->probeDigests;
    Url url = m_remoteURL;
    if (length > 0 && !m_reflectors.isEmpty() && m_reflectorSource) {
        m_expectedContentLength = length;
        saveResumeInfo(length, etag);
        m_currentReflector = *m_reflectors.constBegin();
        url = peerURL(m_currentReflector);
        if (!url.isHttp()) {
            m_reflectors.remove(m_currentReflector);
            m_currentReflector.clear();
            url = m_remoteURL;
        }
    } else {
        m_reflectors.clear();
    }
    startRequest(url, 0);
}

void CacheOperation::handleData(Connection* c) {
    QNetworkReply* reply = c->reply;
    if (!reply || c->aborted || !reply->isOpen())
        return;
    if (!c->responded)
        handleResponse(c);
    if (c != m_connection.get() || !c->accepted) {
        // Bodies of redirects, refusals and errors never reach the partial file.
        reply->readAll();
        return;
    }
    qint64 received = 0;
    while (reply->bytesAvailable() > 0) {
        // Read straight into the buffer: no allocation per block of data.
        const qint64 before = m_buffer.size();
        const qint64 room = std::min<qint64>(reply->bytesAvailable(), kBufferCapacity - before);
        if (room <= 0)
            break;
        m_buffer.resize(before + room);
        const qint64 got = reply->read(m_buffer.data() + before, room);
        m_buffer.resize(before + std::max<qint64>(0, got));
        if (got <= 0)
            break;
        if (c->check)
            c->check->takePeerBytes(m_loadedContentLength.load() + received, m_buffer.constData() + before,
                                    got);
        received += got;
        const QString overrun = transferOverrun(m_loadedContentLength.load() + received);
        if (!overrun.isEmpty()) {
            m_loadedContentLength += received;
            stopTransfer(c, overrun);
            return;
        }
        if (m_buffer.size() > kWriteThreshold)
            writeBuffer();
    }
    if (received > 0) {
        m_loadedContentLength += received;
        reportReceived(received);
        c->bodyBytes += received;
        if (!c->longBlocks && c->bodyBytes >= kLongDownloadBytes) {
            c->longBlocks = true;
            reply->setReadBufferSize(kLongReplyReadBufferSize);
        }
    }
}

// Why the transfer must stop at `total` bytes, or nothing. A body longer than announced is
// stopped at once; one without a length may run until the disk nears its reserve.
QString CacheOperation::transferOverrun(qint64 total) {
    const qint64 expected = m_expectedContentLength.load();
    if (expected > 0)
        return total > expected ? QStringLiteral("more than the announced %1 bytes").arg(expected)
                                : QString();
    if (total < m_nextDiskCheck)
        return {};
    m_nextDiskCheck = total + kDiskCheckInterval;
    QStorageInfo storage(QFileInfo(m_tempURL.toLocalFile()).absolutePath());
    const qint64 unwritten = m_buffer.size();
    const qint64 available = storage.isValid() ? storage.bytesAvailable() : -1;
    if (available >= 0 && available - unwritten < m_diskReserve)
        return QStringLiteral("the disk's free space would fall under %1 bytes").arg(m_diskReserve);
    return {};
}

// Ends the connection as a failed attempt whose partial file cannot be trusted.
void CacheOperation::stopTransfer(Connection* c, const QString& reason) {
    logError(QStringLiteral("media download stopped after %1 bytes: %2")
                 .arg(m_loadedContentLength.load())
                 .arg(reason));
    c->aborted = true;
    c->ended = true;
    if (c->reply) {
        QObject::disconnect(c->reply, nullptr, nullptr, nullptr);
        c->reply->abort();
    }
    m_discardPartial = true;
    m_currentReflector.clear(); // another mirror would send the same
    connectionDidFail(reason);
    wake();
}

void CacheOperation::handleFinished(Connection* c) {
    c->finished = true;
    if (c->aborted || c->ended || c != m_connection.get() || !c->reply)
        return;
    if (!c->responded)
        handleResponse(c);
    if (c->accepted) {
        handleData(c);
        if (c->aborted || c != m_connection.get())
            return;
    }
    c->ended = true;
    if (c->redirectTo.isValid()) {
        // Copied first: the next request drops this connection and the target with it.
        const Url target = c->redirectTo;
        const int redirects = c->redirects + 1;
        startRequest(target, redirects, c->probe);
        return;
    }
    if (c->probe) {
        finishProbe(c);
        return;
    }
    if (c->promptPending)
        return;
    const QNetworkReply::NetworkError error = c->reply->error();
    if (c->accepted || c->status == 0) {
        if (error != QNetworkReply::NoError)
            connectionDidFail(c->reply->errorString());
        else
            connectionDidFinishLoading();
    }
    wake();
}

void CacheOperation::connectionDidFinishLoading() {
    const qint64 expected = m_expectedContentLength.load();
    const qint64 loaded = m_loadedContentLength.load();
    if (expected == 0 || expected == loaded) {
        if (m_connection && m_connection->check && !m_currentReflector.isEmpty()) {
            checkPeerCopy();
            return;
        }
        m_finishedLoading = true;
        return;
    }
    // A connection that ended early or ran long is a failed attempt: a short partial file stays
    // for the next resume, an overlong one cannot be trusted.
    logError(QStringLiteral("media download ended after %1 of %2 bytes").arg(loaded).arg(expected));
    if (loaded > expected)
        m_discardPartial = true;
    connectionDidFail(QStringLiteral("unexpected length"));
}

void CacheOperation::connectionDidFail(const QString& reason) {
    dropCurrentReflector(
        m_currentReflector.isEmpty() ? QString() : QStringLiteral("peer failed: %1, try again").arg(reason));
    m_failed = true;
    // Waited for: the delegate may turn the failure into a pause before the worker looks again.
    runOnMainBlocking([this] {
        if (m_delegate)
            m_delegate->cacheOperationDidFail(this);
    });
}

QString CacheOperation::failureDescription() const {
    if (m_writeFailed) {
        QMutexLocker lock(&m_mutex);
        return tr("The download could not be written to disk: %1.").arg(m_writeError);
    }
    if (const int status = m_failureStatus.load())
        return tr("The server refused the download (%1).").arg(status);
    if (m_loadedContentLength.load() > 0)
        return tr("The download broke off before the end of the file.");
    return tr("The server could not be reached.");
}

void CacheOperation::runDownload() {
    if (m_writeFailed) {
        m_failed = true;
        return;
    }
    if (m_mainCanceled && m_connection) {
        dropConnection();
        m_mainCanceled = false;
        closeFile();
        m_buffer.resize(0);
        QFile::remove(m_tempURL.toLocalFile());
        m_restartedAtContentLength = 0;
        // The old length belongs to the old file.
        deleteResumeInfo();
        if (!initializeDownload())
            m_failed = true;
        return;
    }
    if (m_credentialsAnswered) {
        m_credentialsAnswered = false;
        dropConnection();
        flushBuffer();
        closeFile();
        m_restartedAtContentLength = 0;
        if (!initializeDownload())
            m_failed = true;
        return;
    }
    if (m_awaitingCredentials)
        return;
    if (m_suspended && m_connection) {
        dropConnection();
        flushBuffer();
        closeFile();
        m_restartedAtContentLength = 0;
        return;
    }
    if (!m_suspended && !m_connection) {
        if (!initializeDownload())
            m_failed = true;
    }
}

void CacheOperation::finishDownload() {
    if (m_writeFailed) {
        // A download whose bytes did not all reach the disk is no download: it fails, and its
        // partial file stays (all bytes written, in order) for a later resume.
        QString reason;
        {
            QMutexLocker lock(&m_mutex);
            reason = m_writeError;
        }
        logError(QStringLiteral("error writing file %1: %2").arg(m_tempURL.toLocalFile(), reason));
        m_failed = true;
        m_tryAgain = false;
        m_discardPartial = false;
        m_finishedLoading = false;
    }
    if (m_connection) {
        dropConnection();
        closeFile();
        const QString tempPath = m_tempURL.toLocalFile();
        if (!isCancelled() && !m_failed) {
            const QString localPath = m_localURL.toLocalFile();
            QFile partial(tempPath);
            if (partial.rename(localPath)) {
                AddSkipBackupAttributeToFile(localPath);
                m_originEtag = resumeInfo().value(kResumeEtagKey).toString();
            } else {
                logError(QStringLiteral("error moving temporary file %1").arg(partial.errorString()));
                m_failed = true;
            }
            QFile::remove(tempPath);
        }
        if (m_discardPartial) {
            QFile::remove(tempPath);
            deleteResumeInfo();
            m_discardPartial = false;
        }
    } else {
        closeFile();
    }
    // A partial file that never received a byte resumes nothing: it would only pile up.
    if (const QFileInfo partial(m_tempURL.toLocalFile());
        !m_tryAgain && partial.isFile() && !partial.isSymLink() && partial.size() == 0)
        QFile::remove(partial.filePath());
    if (m_finishedLoading)
        deleteResumeInfo();
    if (m_tryAgain)
        return;
    // The end is the worker's last word: nothing is left to wind down once it is reported.
    cleanUpConnection();
    runOnMainBlocking([this] { reportEnd(); });
}

// ---- Resume information ----

QString CacheOperation::resourceHash(const Url& remoteURL) {
    return MD5Hash(remoteURL.absoluteString());
}

QVariantMap CacheOperation::resumeInfo() const {
    return UserDefaults::standardUserDefaults()
        .dictionaryForKey(kResumeInfosKey)
        .value(resourceHash(m_remoteURL))
        .toMap();
}

void CacheOperation::saveResumeInfo(qint64 length, const QString& etag) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QMutexLocker lock(&resumeInfosMutex());
    QVariantMap infos = defaults.dictionaryForKey(kResumeInfosKey);
    QVariantMap info{{kResumeLengthKey, length}};
    if (!etag.isEmpty())
        info.insert(kResumeEtagKey, etag);
    infos.insert(resourceHash(m_remoteURL), info);
    // Written to disk by the settings' own thread: the connection runs on the main thread, which
    // must not wait for the disk at every download's start and end.
    defaults.setObjectSoon(kResumeInfosKey, infos);
}

void CacheOperation::deleteResumeInfo() {
    deleteResumeInfoForRemoteURL(m_remoteURL);
}

void CacheOperation::deleteResumeInfoForRemoteURL(const Url& remoteURL) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QMutexLocker lock(&resumeInfosMutex());
    QVariantMap infos = defaults.dictionaryForKey(kResumeInfosKey);
    if (infos.remove(resourceHash(remoteURL)) == 0)
        return;
    defaults.setObjectSoon(kResumeInfosKey, infos);
}

void CacheOperation::deleteAllResumeInfo() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    {
        QMutexLocker lock(&resumeInfosMutex());
        defaults.removeObject(kResumeInfosKey);
    }
    defaults.synchronize();
}

void CacheOperation::removeCacheForRemoteURL(const Url& remoteURL, const Url& localURL, const Url& tempURL) {
    const QString localPath = localURL.toLocalFile();
    if (!localPath.isEmpty()) {
        if (QFile::exists(localPath)) {
            // Qt makes only the last folder of the home trash; without the data folder above it,
            // the file would be "trashed" into the current folder instead.
            QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
            if (!QFile::moveToTrash(localPath))
                QFile::remove(localPath);
        }
    }
    if (!tempURL.toLocalFile().isEmpty())
        QFile::remove(tempURL.toLocalFile());
    deleteResumeInfoForRemoteURL(remoteURL);
}
