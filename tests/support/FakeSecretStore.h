#pragma once

#include "SecretStore.h"

#include <QHash>
#include <QPair>
#include <QStringList>

// An in-memory password store for tests: records each call and can be told to fail.
class FakeSecretStore : public SecretStore {
public:
    std::optional<QString> password(const QString& account, const QString& service,
                                    Error* error = nullptr) override;
    bool setPassword(const QString& account, const QString& service, const QString& password,
                     Error* error = nullptr) override;
    bool deletePassword(const QString& account, const QString& service, Error* error = nullptr) override;

    QHash<QPair<QString, QString>, QString> passwords;
    // "lookup", "store" and "delete", each with its account and service.
    QStringList calls;
    // The next operations fail with this error while it is set.
    Error failure;
    // What keepsPasswordsAcrossLaunches() answers: false stands in for a desktop without a
    // secret service, whose passwords are gone at the next launch.
    bool keepsAcrossLaunches = true;
    bool keepsPasswordsAcrossLaunches() const override { return keepsAcrossLaunches; }
};
