#pragma once

#include "SecretStore.h"

#include <QHash>
#include <QPair>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

typedef struct _GCancellable GCancellable;

// The desktop's secret service (freedesktop Secret Service through libsecret), items of the schema
// "org.brimlet.Password" with the attributes "account" and "service" in the default collection.
// Without a secret service (no session bus, no keyring), passwords are kept in memory for this run
// only and that is logged once; they are never written anywhere in plain text.
//
// The keyring may ask the user something (a password for a new keyring, an unlock) and wait for the
// answer as long as it likes, so stores and deletions never wait for it: they take effect here at
// once and reach the service from a thread of the store's own, in order. What this run stored or
// deleted is answered from memory. Going away waits a moment for what is still queued, then gives
// up on a question left open.
class LibsecretSecretStore : public SecretStore {
public:
    LibsecretSecretStore();
    ~LibsecretSecretStore() override;

    std::optional<QString> password(const QString& account, const QString& service,
                                    Error* error = nullptr) override;
    // Both succeed at once; a failure of the service is logged when it comes.
    bool setPassword(const QString& account, const QString& service, const QString& password,
                     Error* error = nullptr) override;
    bool deletePassword(const QString& account, const QString& service, Error* error = nullptr) override;

    // False once the secret service turned out to be missing.
    bool isServiceAvailable() const;
    bool keepsPasswordsAcrossLaunches() const override { return isServiceAvailable(); }

    // Blocks until every store and deletion asked for so far has reached the service or failed
    // (tests, and the wait before going away).
    void waitUntilWritten();

private:
    using Key = QPair<QString, QString>;
    // With the lock held.
    void serviceMissing(const QString& reason);
    void enqueue(std::function<void()> job);
    void work();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_serviceAvailable = true;
    // What this run stored (a value) or deleted (none): the service need not be asked again.
    QHash<Key, std::optional<QString>> m_known;
    std::deque<std::function<void()>> m_jobs;
    bool m_working = false; // a job runs outside the lock
    bool m_stopping = false;
    GCancellable* m_cancellable = nullptr;
    std::thread m_worker; // started with the first job
};
