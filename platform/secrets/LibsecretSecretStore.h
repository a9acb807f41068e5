#pragma once

#include "SecretStore.h"

#include <QHash>
#include <QMutex>
#include <QPair>

// The desktop's secret service (freedesktop Secret Service through libsecret), items of the schema
// "org.brimlet.Password" with the attributes "account" and "service" in the default collection.
// Without a secret service (no session bus, no keyring), passwords are kept in memory for this run
// only and that is logged once; they are never written anywhere in plain text.
class LibsecretSecretStore : public SecretStore {
public:
    LibsecretSecretStore();
    ~LibsecretSecretStore() override;

    std::optional<QString> password(const QString& account, const QString& service,
                                    Error* error = nullptr) override;
    bool setPassword(const QString& account, const QString& service, const QString& password,
                     Error* error = nullptr) override;
    bool deletePassword(const QString& account, const QString& service, Error* error = nullptr) override;

    // False once the secret service turned out to be missing.
    bool isServiceAvailable() const;
    bool keepsPasswordsAcrossLaunches() const override { return isServiceAvailable(); }

private:
    using Key = QPair<QString, QString>;
    void serviceMissing(const QString& reason);

    mutable QMutex m_mutex;
    bool m_serviceAvailable = true;
    QHash<Key, QString> m_memory;
};
