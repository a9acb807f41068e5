#include "HVHTTPOperation.h"

#include "HVHTTPExactTargetReply.h"
#include "MainThread.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSemaphore>
#include <QSet>
#include <QThread>

#include <algorithm>

namespace {
// A connection that ends with neither a response nor an error is tried again this many times.
constexpr int kMaximumEmptyRetries = 5;
// What the network thread may hold for a connection before the send takes it: without a bound it
// reads a fast endless body into memory far past any size limit while the thread taking it is busy.
constexpr qint64 kReplyReadBufferSize = 1048576;
// The most a body's announced length reserves before it arrives.
constexpr qint64 kMostReservedBody = 64 * 1048576;

// Keeps no cookie: what one feed's server sets never goes to another request.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The thread every connection runs on. Replies are read there and handed straight to the waiting
// sends, so a busy main thread (merging a refreshed feed, drawing) never holds up a transfer.
// Started on first use; stopped while the application object still stands, since a thread still
// delivering an event (a pooled connection closing) when the application goes away crashes the
// process on its way out.
class NetworkThread {
public:
    static NetworkThread& instance() {
        static NetworkThread* thread = new NetworkThread;
        return *thread;
    }

    // Queues the call on the network thread; dropped once the thread has stopped.
    void run(std::function<void()> fn) {
        QMutexLocker lock(&m_mutex);
        if (m_context)
            QMetaObject::invokeMethod(m_context, std::move(fn), Qt::QueuedConnection);
    }

    // The manager of the connections that carry no credentials (most of them): one pool of open
    // connections for all of them, rather than a manager and its thread per request. With no
    // cookie kept and no credential to give, nothing of one request reaches another. Network
    // thread only.
    QNetworkAccessManager* sharedManager() {
        if (!m_manager) {
            m_manager = newManager();
            m_manager->setCookieJar(new NoCookieJar(m_manager));
        }
        return m_manager;
    }

    // A manager for one connection (one that may give credentials); its owner deletes it when the
    // connection ends, and the thread's end takes it along at the latest. Network thread only.
    QNetworkAccessManager* newManager() {
        auto* manager = new QNetworkAccessManager(m_home);
        manager->setAutoDeleteReplies(false);
        return manager;
    }

private:
    NetworkThread() {
        m_thread.setObjectName(QStringLiteral("HVHTTPOperation network"));
        m_context = m_home = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.start();
        qAddPostRoutine([] { instance().stop(); });
    }

    void stop() {
        QObject* context = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            std::swap(context, m_context);
        }
        if (!context)
            return;
        // The manager and the replies still open go with the context, on their own thread.
        QMetaObject::invokeMethod(
            context, [context] { delete context; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QMutex m_mutex;
    QThread m_thread;
    QObject* m_context = nullptr;               // lives on the thread; null once stopped
    QObject* m_home = nullptr;                  // the same object, for the thread's own use
    QNetworkAccessManager* m_manager = nullptr; // a child of the context
};

void runOnNetworkThread(std::function<void()> fn) {
    NetworkThread::instance().run(std::move(fn));
}

Error urlError(qint64 code, const QString& description, const QString& suggestion = {}, const Url& url = {}) {
    QVariantMap info;
    if (!url.isEmpty())
        info.insert(QStringLiteral("NSErrorFailingURLStringKey"), url.redactedString());
    return Error(kURLErrorDomain, code, description, suggestion, info);
}

Error waitTimeoutError() {
    return urlError(-1001, QStringLiteral("Connection Timeout"), QStringLiteral("Connection timed out."));
}

Error redirectLoopError() {
    return urlError(-1007, QStringLiteral("Redirection Loop"),
                    QStringLiteral("URLs are redirecting to each other forming a loop."));
}

Error tooManyRedirectsError() {
    return urlError(-1007, QStringLiteral("Too Many Redirects"),
                    QStringLiteral("The server redirected the request too many times."));
}

Error authenticationError() {
    return urlError(-1013, QStringLiteral("Authentication required"),
                    QStringLiteral("Please provide username and password."));
}

Error dataLengthError() {
    return urlError(-1103, QStringLiteral("Data length exceeded"),
                    QStringLiteral("Resource data exceeds the maximum allowed."));
}

Error cancelledError() {
    return urlError(-999, QStringLiteral("Cancelled"), QStringLiteral("The request was cancelled."));
}

Error unsupportedURLError(const Url& url) {
    return urlError(-1002, QStringLiteral("Unsupported URL"),
                    QStringLiteral("Only http and https addresses can be loaded."), url);
}

Error missingLocationError(const Url& url) {
    return urlError(-1010, QStringLiteral("Redirect Without Location"),
                    QStringLiteral("The server redirected the request without a usable address."), url);
}

Error noAnswerError(const Url& url) {
    return urlError(-1011, QStringLiteral("Bad Server Response"),
                    QStringLiteral("The server ended the connection without an answer."), url);
}

// Qt reports HTTP statuses of 400 and above as reply errors; those are answers, not failures.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

// A transport failure as the URL-loading domain names it.
Error transportError(QNetworkReply::NetworkError error, const Url& url) {
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // only the request's transfer timeout cancels on its own
        return urlError(-1001, QStringLiteral("The request timed out."), {}, url);
    case QNetworkReply::HostNotFoundError:
        return urlError(-1003, QStringLiteral("A server with the specified hostname could not be found."), {},
                        url);
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return urlError(-1004, QStringLiteral("Could not connect to the server."), {}, url);
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return urlError(-1005, QStringLiteral("The network connection was lost."), {}, url);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return urlError(-1009, QStringLiteral("The Internet connection appears to be offline."), {}, url);
    case QNetworkReply::ProtocolUnknownError:
        return unsupportedURLError(url);
    case QNetworkReply::ProtocolFailure:
        return urlError(-1017, QStringLiteral("The server's response could not be read."), {}, url);
    case QNetworkReply::SslHandshakeFailedError:
        return urlError(-1200, QStringLiteral("A secure connection to the server could not be made."), {},
                        url);
    default:
        return urlError(-1, QStringLiteral("An unknown network error occurred."), {}, url);
    }
}

// Basic credentials up front travel only where nobody on the way can read them.
bool mayCarryBasicCredentials(const Url& url) {
    return url.scheme() == QLatin1String("https") || url.isLoopback();
}

// The "Location" of a redirect resolved against the URL asked for; braces, which servers leave
// unescaped in templated paths, are escaped when the text does not parse as it is. Escapes stay as
// the Location and the URL asked for write them: QUrl would decode the unreserved ones ("%2D" to
// "-"), so it resolves the texts with every "%" escaped itself, and the escape is taken off again.
Url resolveLocation(const Url& base, const QByteArray& location) {
    QString text = QString::fromUtf8(location.trimmed());
    if (text.isEmpty())
        return {};
    if (!QUrl(text, QUrl::StrictMode).isValid()) {
        text.replace(QLatin1Char('{'), QLatin1String("%7B")).replace(QLatin1Char('}'), QLatin1String("%7D"));
        if (!QUrl(text, QUrl::StrictMode).isValid())
            return {};
    }
    const auto escapePercent = [](QString written) {
        return written.replace(QLatin1Char('%'), QLatin1String("%25"));
    };
    const QUrl reference(escapePercent(text), QUrl::StrictMode);
    const QUrl resolvedBase(escapePercent(base.string()), QUrl::StrictMode);
    if (!reference.isValid() || !resolvedBase.isValid())
        return {};
    const QUrl resolved = resolvedBase.resolved(reference);
    if (!resolved.isValid())
        return {};
    return Url(resolved.toString(QUrl::FullyEncoded).replace(QLatin1String("%25"), QLatin1String("%")));
}

QNetworkRequest networkRequest(const HVHTTPRequest& request) {
    QNetworkRequest r(request.url().toQUrl());
    for (const auto& header : request.allHTTPHeaderFields())
        r.setRawHeader(header.first, header.second);
    // Redirects are followed by the send. No credential carries over to a later request because
    // each connection that may give one has a manager of its own (the reuse attribute would also
    // stop Qt from answering the challenge at all).
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    const double seconds =
        request.timeoutInterval() > 0 ? request.timeoutInterval() : HVHTTPRequest::kDefaultTimeoutInterval;
    r.setTransferTimeout(int(std::min(seconds * 1000.0, 2.0e9)));
    return r;
}

void logSystemMessage(const QString& text) {
    qWarning("***%s", qUtf8Printable(text));
}
} // namespace

// One connection of a send. `done` is guarded by the operation's mutex: whoever sets it first
// (the connection ending, cancel, the wait running out) wakes the send, exactly once.
struct HVHTTPConnection {
    std::shared_ptr<QSemaphore> semaphore;
    bool done = false;
    bool answerChallenges = false;
    // Network thread only.
    QPointer<QNetworkReply> reply;
    int challenges = 0;
    bool responded = false;
};

struct HVHTTPOperationPrivate : std::enable_shared_from_this<HVHTTPOperationPrivate> {
    mutable QMutex mutex;
    QString username;
    QString password;
    double timeout = 0;
    quint64 limitSize = 0;
    Url temporaryRedirectURL;
    Url permanentRedirectURL;
    bool forceBasicAuth = false;
    HVHTTPOperation::ProgressBlock didLoadBytes;

    std::optional<QByteArray> connectionData;
    std::shared_ptr<HVHTTPConnection> connection;
    HVHTTPResponse connectionResponse;
    Error connectionError;
    qint64 loadedBytes = 0; // every byte any connection of the operation received
    qint64 totalBytes = 0;
    bool progressPosted = false; // a progress report waits for the main thread

    // Ends the connection and wakes the send unless it has ended already. Called with the lock held.
    static void finishLocked(HVHTTPConnection& c) {
        if (c.done)
            return;
        c.done = true;
        c.semaphore->release();
    }

    static void abortOnNetworkThread(const std::shared_ptr<HVHTTPConnection>& c) {
        runOnNetworkThread([c] {
            if (c->reply)
                c->reply->abort();
        });
    }

    // Network thread from here on.
    void start(const std::shared_ptr<HVHTTPConnection>& c, const QNetworkRequest& request,
               const QByteArray& method, const QByteArray& body, const Url& url) {
        {
            QMutexLocker lock(&mutex);
            if (c->done)
                return;
        }
        auto self = shared_from_this();
        QString user, pass;
        if (c->answerChallenges) {
            QMutexLocker lock(&mutex);
            user = username;
            pass = password;
        }
        const bool mayAnswer = !user.isEmpty() && !pass.isEmpty();
        bool credentials = false;
        QNetworkAccessManager* manager = NetworkThread::instance().sharedManager();
        QNetworkReply* reply = nullptr;
        if (const std::optional<QByteArray> target = HVHTTPExactTargetReply::writtenTarget(url)) {
            // A target QUrl would rewrite goes out as written, on a connection of its own.
            const QByteArray answer =
                mayAnswer ? "Basic " + (user + QLatin1Char(':') + pass).toUtf8().toBase64() : QByteArray();
            reply = new HVHTTPExactTargetReply(request, url, *target, method, body, answer, manager);
        } else {
            // A connection that may give credentials has a manager of its own, so that no
            // credential carries over to a later request.
            credentials = !request.url().userInfo().isEmpty() || mayAnswer;
            if (credentials) {
                manager = NetworkThread::instance().newManager();
                QObject::connect(manager, &QNetworkAccessManager::authenticationRequired, manager,
                                 [self, c](QNetworkReply*, QAuthenticator* authenticator) {
                                     self->challenge(*c, authenticator);
                                 });
            }
            reply = method == "GET"    ? manager->get(request)
                    : method == "HEAD" ? manager->head(request)
                                       : manager->sendCustomRequest(request, method, body);
        }
        reply->setReadBufferSize(kReplyReadBufferSize);
        c->reply = reply;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                         [self, c, reply, url] { self->receiveResponse(*c, reply, url); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply,
                         [self, c, reply] { self->receiveData(*c, reply); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [self, c, reply, manager, credentials, url] {
            self->finishLoading(*c, reply, url);
            reply->deleteLater();
            if (credentials)
                manager->deleteLater();
        });
    }

    // One answer per connection: a wrong password is tried once, then the 401 ends the connection.
    void challenge(HVHTTPConnection& c, QAuthenticator* authenticator) {
        ++c.challenges;
        QString user, pass;
        {
            QMutexLocker lock(&mutex);
            user = username;
            pass = password;
        }
        if (c.challenges == 1 && c.answerChallenges && !user.isEmpty() && !pass.isEmpty()) {
            authenticator->setUser(user);
            authenticator->setPassword(pass);
        }
    }

    void receiveResponse(HVHTTPConnection& c, QNetworkReply* reply, const Url& url) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || status.toInt() <= 0)
            return;
        QMutexLocker lock(&mutex);
        if (c.done)
            return;
        connectionResponse = HVHTTPResponse(url, status.toInt(), reply->rawHeaderPairs());
        totalBytes = connectionResponse.expectedContentLength();
        if (limitSize != 0 && totalBytes != -1 && quint64(totalBytes) > limitSize) {
            logSystemMessage(QStringLiteral("feed limitation exceeded: %1").arg(totalBytes));
            connectionError = dataLengthError();
            finishLocked(c);
            lock.unlock();
            reply->abort();
            return;
        }
        if (!c.responded) {
            c.responded = true;
            connectionData = QByteArray();
        }
    }

    void receiveData(HVHTTPConnection& c, QNetworkReply* reply) {
        if (!reply->isOpen()) // aborted
            return;
        QMutexLocker lock(&mutex);
        if (c.done)
            return;
        const qint64 available = reply->bytesAvailable();
        if (available <= 0)
            return;
        if (!connectionData)
            connectionData = QByteArray();
        // The announced length may be missing or wrong: what arrives counts too, and what would pass
        // the limit is never taken in.
        const qint64 held = connectionData->size();
        if (limitSize != 0 && quint64(held) + quint64(available) > limitSize) {
            logSystemMessage(QStringLiteral("feed limitation exceeded: %1").arg(held + available));
            connectionError = dataLengthError();
            connectionData.reset();
            finishLocked(c);
            lock.unlock();
            reply->abort();
            return;
        }
        // Room for the announced length at once, when it is believable: a body read in many pieces
        // would otherwise be copied again as it grows.
        if (held == 0 && totalBytes > available && totalBytes <= kMostReservedBody &&
            (limitSize == 0 || quint64(totalBytes) <= limitSize))
            connectionData->reserve(totalBytes);
        const QByteArray bytes = reply->read(available);
        connectionData->append(bytes);
        loadedBytes += bytes.size();
        // Progress reaches the main thread only when someone follows it, and once per turn of its
        // event loop however many pieces arrived meanwhile.
        if (!didLoadBytes || progressPosted)
            return;
        progressPosted = true;
        lock.unlock();
        runOnMain([self = shared_from_this()] {
            HVHTTPOperation::ProgressBlock block;
            qint64 loaded = 0, total = 0;
            {
                QMutexLocker lock(&self->mutex);
                self->progressPosted = false;
                block = self->didLoadBytes;
                loaded = self->loadedBytes;
                total = self->totalBytes;
            }
            if (block)
                block(loaded, total);
        });
    }

    void finishLoading(HVHTTPConnection& c, QNetworkReply* reply, const Url& url) {
        if (!c.responded)
            receiveResponse(c, reply, url);
        receiveData(c, reply);
        QMutexLocker lock(&mutex);
        if (c.done)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QNetworkReply::NetworkError error = reply->error();
        if (error != QNetworkReply::NoError && !(status >= 400 && isHttpStatusError(error)))
            connectionError = transportError(error, url);
        finishLocked(c);
    }
};

HVHTTPOperation::HVHTTPOperation() : d(std::make_shared<HVHTTPOperationPrivate>()) {
    // Cancelling ends the connection in progress and wakes the waiting send, from any thread.
    connect(
        this, &Operation::cancelled, this,
        [d = d] {
            std::shared_ptr<HVHTTPConnection> c;
            {
                QMutexLocker lock(&d->mutex);
                c = d->connection;
                if (!c || c->done)
                    return;
                if (d->connectionError.isNull())
                    d->connectionError = cancelledError();
                HVHTTPOperationPrivate::finishLocked(*c);
            }
            HVHTTPOperationPrivate::abortOnNetworkThread(c);
        },
        Qt::DirectConnection);
}

HVHTTPOperation::~HVHTTPOperation() = default;

void HVHTTPOperation::main() {
    // A plain operation only sends (sendSynchronousRequest); started on its own it has no work.
    Q_ASSERT_X(false, "HVHTTPOperation::main", "subclasses provide main()");
}

std::optional<QByteArray> HVHTTPOperation::sendSynchronousRequest(HVHTTPRequest& request,
                                                                  HVHTTPResponse* responseOut,
                                                                  Error* errorOut) {
    Q_ASSERT_X(!isMainThread(), "HVHTTPOperation",
               "the send blocks until its answer: never on the main thread");
    auto semaphore = std::make_shared<QSemaphore>(0);
    QString user, pass;
    bool force = false;
    double waitLimit = 0;
    {
        QMutexLocker lock(&d->mutex);
        user = d->username;
        pass = d->password;
        force = d->forceBasicAuth;
        waitLimit = d->timeout;
    }
    auto record = [this](const Error& error) {
        QMutexLocker lock(&d->mutex);
        d->connectionError = error;
    };
    auto clearConnection = [this] {
        QMutexLocker lock(&d->mutex);
        d->connectionData.reset();
        d->connection.reset();
    };

    if (force && !user.isEmpty() && !pass.isEmpty() && mayCarryBasicCredentials(request.url()))
        request.addValue("Basic " + (user + QLatin1Char(':') + pass).toUtf8().toBase64(), "Authorization");
    // Credentials belong to the origin first asked for; they never follow a redirect elsewhere.
    const QString credentialOrigin = request.url().origin();
    bool credentialsAllowed = true;

    QSet<QString> visited;
    int retries = 0;
    int redirects = 0;
    std::optional<QByteArray> result;
    while (!request.url().isEmpty()) {
        const Url url = request.url();
        if (isCancelled()) {
            QMutexLocker lock(&d->mutex);
            if (d->connectionError.isNull())
                d->connectionError = cancelledError();
            break;
        }
        if (!url.isHttp() || !url.isValid()) {
            record(unsupportedURLError(url));
            break;
        }
        if (visited.contains(url.string())) {
            record(redirectLoopError());
            break;
        }
        visited.insert(url.string());

        auto c = std::make_shared<HVHTTPConnection>();
        c->semaphore = semaphore;
        c->answerChallenges = credentialsAllowed && url.origin() == credentialOrigin;
        {
            QMutexLocker lock(&d->mutex);
            // Checked again under the lock: a cancel from now on finds this connection.
            if (isCancelled()) {
                if (d->connectionError.isNull())
                    d->connectionError = cancelledError();
                break;
            }
            d->connectionResponse = HVHTTPResponse();
            d->connectionError = Error();
            d->connectionData.reset();
            d->connection = c;
        }
        runOnNetworkThread([self = d, c, r = networkRequest(request), method = request.httpMethod(),
                            body = request.httpBody(), url] { self->start(c, r, method, body, url); });

        bool woke = true;
        if (waitLimit > 0)
            woke = semaphore->tryAcquire(1, int(std::min(waitLimit * 2000.0, 2.0e9)));
        else
            semaphore->acquire();

        int status = 0;
        bool hasError = false;
        HVHTTPResponse response;
        {
            QMutexLocker lock(&d->mutex);
            if (!woke && c->done) {
                // Ended right after the deadline: take its wake-up so the count stays balanced.
                semaphore->acquire();
                woke = true;
            }
            if (!woke) {
                c->done = true;
                d->connectionError = waitTimeoutError();
                d->connectionData.reset();
                d->connection.reset();
            }
            response = d->connectionResponse;
            status = response.statusCode();
            hasError = !d->connectionError.isNull();
        }
        if (!woke) {
            HVHTTPOperationPrivate::abortOnNetworkThread(c);
            break;
        }

        if (status == 401) {
            record(authenticationError());
            clearConnection();
            break;
        }
        if (status == 301 || status == 302 || status == 307) {
            clearConnection();
            const Url target = resolveLocation(url, response.valueForHTTPHeaderField("Location"));
            if (target.isEmpty()) {
                request.setUrl(Url());
                if (!hasError)
                    record(missingLocationError(url));
                break;
            }
            if (!target.isHttp()) {
                record(unsupportedURLError(target));
                break;
            }
            if (redirects >= kMaximumRedirects) {
                record(tooManyRedirectsError());
                break;
            }
            ++redirects;
            request.setUrl(target);
            {
                QMutexLocker lock(&d->mutex);
                (status == 301 ? d->permanentRedirectURL : d->temporaryRedirectURL) = target;
            }
            if (credentialsAllowed && target.origin() != credentialOrigin) {
                credentialsAllowed = false;
                request.removeValue("Authorization");
            }
            continue;
        }
        if (status == 0 && !hasError) {
            logSystemMessage(QStringLiteral("internal error: %1 (%2)").arg(QString(), url.redactedString()));
            clearConnection();
            visited.remove(url.string());
            if (retries >= kMaximumEmptyRetries) {
                record(noAnswerError(url));
                break;
            }
            ++retries;
            continue;
        }
        {
            QMutexLocker lock(&d->mutex);
            result = d->connectionData;
            d->connectionData.reset();
            d->connection.reset();
        }
        break;
    }

    QMutexLocker lock(&d->mutex);
    if (responseOut)
        *responseOut = d->connectionResponse;
    if (errorOut)
        *errorOut = d->connectionError;
    return result;
}

QString HVHTTPOperation::username() const {
    QMutexLocker lock(&d->mutex);
    return d->username;
}

void HVHTTPOperation::setUsername(const QString& username) {
    QMutexLocker lock(&d->mutex);
    d->username = username;
}

QString HVHTTPOperation::password() const {
    QMutexLocker lock(&d->mutex);
    return d->password;
}

void HVHTTPOperation::setPassword(const QString& password) {
    QMutexLocker lock(&d->mutex);
    d->password = password;
}

double HVHTTPOperation::timeout() const {
    QMutexLocker lock(&d->mutex);
    return d->timeout;
}

void HVHTTPOperation::setTimeout(double seconds) {
    QMutexLocker lock(&d->mutex);
    d->timeout = seconds;
}

quint64 HVHTTPOperation::limitSize() const {
    QMutexLocker lock(&d->mutex);
    return d->limitSize;
}

void HVHTTPOperation::setLimitSize(quint64 bytes) {
    QMutexLocker lock(&d->mutex);
    d->limitSize = bytes;
}

Url HVHTTPOperation::temporaryRedirectURL() const {
    QMutexLocker lock(&d->mutex);
    return d->temporaryRedirectURL;
}

Url HVHTTPOperation::permanentRedirectURL() const {
    QMutexLocker lock(&d->mutex);
    return d->permanentRedirectURL;
}

bool HVHTTPOperation::forceBasicAuth() const {
    QMutexLocker lock(&d->mutex);
    return d->forceBasicAuth;
}

void HVHTTPOperation::setForceBasicAuth(bool force) {
    QMutexLocker lock(&d->mutex);
    d->forceBasicAuth = force;
}

HVHTTPOperation::ProgressBlock HVHTTPOperation::didLoadBytes() const {
    QMutexLocker lock(&d->mutex);
    return d->didLoadBytes;
}

void HVHTTPOperation::setDidLoadBytes(ProgressBlock block) {
    QMutexLocker lock(&d->mutex);
    d->didLoadBytes = std::move(block);
}

HVHTTPResponse HVHTTPOperation::connectionResponse() const {
    QMutexLocker lock(&d->mutex);
    return d->connectionResponse;
}

Error HVHTTPOperation::connectionError() const {
    QMutexLocker lock(&d->mutex);
    return d->connectionError;
}
