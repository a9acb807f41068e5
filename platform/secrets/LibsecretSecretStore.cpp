/*
 * Keeps passwords in the desktop's secret service, writing from one worker thread so that callers
 * need not wait for the keyring. setPassword and deletePassword record the change in m_known, then
 * queue a job that work() runs in order. password answers from m_known first and otherwise asks
 * the service on the caller's own thread. m_mutex guards the shared state and is not held during
 * libsecret calls. Once a call finds no service, m_known alone serves the rest of the run.
 */
#include "LibsecretSecretStore.h"

#include <QtGlobal>

#include <chrono>

// glib's headers use names Qt's keywords would clash with; they stay in this one file.
#include <libsecret/secret.h>

namespace {

// Static, so the pointer stays valid for every call. SECRET_SCHEMA_NONE makes lookups match the
// schema name too, so items stored under another name would not be found.
const SecretSchema* schema() {
    static const SecretSchema passwordSchema = {
        "org.brimlet.Password",
        SECRET_SCHEMA_NONE,
        {
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &passwordSchema;
}

const QString kDomain = QStringLiteral("SecretServiceErrorDomain");

// How long going away waits for stores still queued before it gives up on them: a keyring that
// asks the user something may wait for ever.
constexpr auto kDrainTime = std::chrono::seconds(2);

// No session bus, no secret service on it, or no way to start one.
bool meansNoService(const GError* error) {
    // A null error gives false. G_IO_ERROR also covers cancellation, which the queued jobs
    // therefore rule out themselves.
    return error &&
           (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR);
}

Error toError(const GError* error, const QString& what) {
    return Error(kDomain, error ? error->code : 0,
                 QStringLiteral("%1: %2").arg(what, error ? QString::fromUtf8(error->message)
                                                          : QStringLiteral("unknown error")));
}

} // namespace

LibsecretSecretStore::LibsecretSecretStore() : m_cancellable(g_cancellable_new()) {}

LibsecretSecretStore::~LibsecretSecretStore() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_changed.notify_all();
    // A running job has already left m_jobs, so an empty queue alone does not mean that all is
    // written.
    const bool drained =
        m_changed.wait_for(lock, kDrainTime, [this] { return m_jobs.empty() && !m_working; });
    if (!drained) {
        qWarning("The secret service has not answered: %zu password changes are dropped.",
                 m_jobs.size() + (m_working ? 1 : 0));
        m_jobs.clear();
        // Ends a call waiting for the user; libsecret dismisses the keyring's question.
        g_cancellable_cancel(m_cancellable);
    }
    // The worker needs the mutex to finish its job and see m_stopping; joining with it held would
    // deadlock.
    lock.unlock();
    if (m_worker.joinable())
        m_worker.join();
    g_object_unref(m_cancellable);
}

bool LibsecretSecretStore::isServiceAvailable() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serviceAvailable;
}

void LibsecretSecretStore::serviceMissing(const QString& reason) {
    if (!m_serviceAvailable)
        return;
    // Nothing sets this back to true, so later changes stay in m_known and are not queued.
    m_serviceAvailable = false;
    // Said once; the reason never holds a password.
    qWarning("No secret service (%s): passwords are kept in memory for this session only.",
             qPrintable(reason));
}

void LibsecretSecretStore::enqueue(std::function<void()> job) {
    m_jobs.push_back(std::move(job));
    // The caller holds the mutex, so a new worker cannot look at the queue until the caller lets
    // go.
    if (!m_worker.joinable())
        m_worker = std::thread([this] { work(); });
    m_changed.notify_all();
}

void LibsecretSecretStore::work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
        // Stopping alone does not end the loop: jobs still queued are run first, unless the
        // destructor has cleared them.
        if (m_jobs.empty())
            return; // stopping
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Set before unlocking, or a waiter could see an empty queue and take the job for done.
        // The job runs unlocked because it locks the mutex itself when it fails.
        m_working = true;
        lock.unlock();
        job();
        lock.lock();
        m_working = false;
        m_changed.notify_all();
    }
}

void LibsecretSecretStore::waitUntilWritten() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_jobs.empty() && !m_working; });
}

std::optional<QString> LibsecretSecretStore::password(const QString& account, const QString& service,
                                                      Error* error) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An entry without a value means deleted in this run. It is returned as it is, since the
        // service may still hold the old password while the deletion is queued.
        const auto it = m_known.constFind(Key(account, service));
        if (it != m_known.cend())
            return *it;
        if (!m_serviceAvailable)
            return std::nullopt;
    }
    GError* gerror = nullptr;
    gchar* secret =
        secret_password_lookup_sync(schema(), nullptr, &gerror, "account", account.toUtf8().constData(),
                                    "service", service.toUtf8().constData(), nullptr);
    if (gerror) {
        if (meansNoService(gerror)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            serviceMissing(QString::fromUtf8(gerror->message));
        } else if (error) {
            *error = toError(gerror, QStringLiteral("looking up a password"));
        }
        g_error_free(gerror);
        return std::nullopt;
    }
    // Neither a secret nor an error: the service has no such item.
    if (!secret)
        return std::nullopt;
    const QString result = QString::fromUtf8(secret);
    secret_password_free(secret);
    return result;
}

bool LibsecretSecretStore::setPassword(const QString& account, const QString& service,
                                       const QString& password, Error*) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded and queued under one lock, so memory and service see changes in the same order:
    // after A then B, both end with B.
    m_known.insert(Key(account, service), password);
    if (!m_serviceAvailable)
        return true;
    // The strings are captured by value because the job runs after this call has returned; the
    // destructor joins the worker, which keeps this valid.
    enqueue([this, account, service, password] {
        GError* gerror = nullptr;
        const QByteArray label = QStringLiteral("Brimlet: %1 at %2").arg(account, service).toUtf8();
        const bool stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                       password.toUtf8().constData(), m_cancellable, &gerror,
                                                       "account", account.toUtf8().constData(), "service",
                                                       service.toUtf8().constData(), nullptr);
        if (stored && !gerror)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cancelling comes from the destructor and says nothing about the service, so it is only
        // logged.
        if (meansNoService(gerror) && !g_error_matches(gerror, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            serviceMissing(gerror ? QString::fromUtf8(gerror->message) : QString());
        else
            qWarning("%s", qPrintable(toError(gerror, QStringLiteral("storing a password")).toString()));
        if (gerror)
            g_error_free(gerror);
    });
    return true;
}

bool LibsecretSecretStore::deletePassword(const QString& account, const QString& service, Error*) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removing the entry instead would send the next lookup to the service, which may not have
    // deleted the item yet.
    m_known.insert(Key(account, service), std::nullopt);
    if (!m_serviceAvailable)
        return true;
    enqueue([this, account, service] {
        GError* gerror = nullptr;
        secret_password_clear_sync(schema(), m_cancellable, &gerror, "account", account.toUtf8().constData(),
                                   "service", service.toUtf8().constData(), nullptr);
        // The call's own result is not needed: without an error, false only means that no item
        // matched.
        if (!gerror)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (meansNoService(gerror) && !g_error_matches(gerror, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            serviceMissing(QString::fromUtf8(gerror->message));
        else
            qWarning("%s", qPrintable(toError(gerror, QStringLiteral("deleting a password")).toString()));
        g_error_free(gerror);
    });
    return true;
}
