/*
 * Answers password calls from a hash keyed by account and service. Calls are logged before the
 * failure check, so refused ones appear in the log too. While failure is set, the hash is neither
 * read nor changed.
 */
#include "FakeSecretStore.h"

std::optional<QString> FakeSecretStore::password(const QString& account, const QString& service,
                                                 Error* error) {
    calls << QStringLiteral("lookup %1 %2").arg(account, service);
    if (!failure.isNull()) {
        if (error)
            *error = failure;
        return std::nullopt;
    }
    const auto it = passwords.constFind({account, service});
    // A missing entry also gives nullopt but leaves error untouched, which tells it apart from a
    // failure.
    if (it == passwords.cend())
        return std::nullopt;
    return *it;
}

bool FakeSecretStore::setPassword(const QString& account, const QString& service, const QString& password,
                                  Error* error) {
    calls << QStringLiteral("store %1 %2").arg(account, service);
    if (!failure.isNull()) {
        if (error)
            *error = failure;
        return false;
    }
    passwords.insert({account, service}, password);
    return true;
}

bool FakeSecretStore::deletePassword(const QString& account, const QString& service, Error* error) {
    calls << QStringLiteral("delete %1 %2").arg(account, service);
    if (!failure.isNull()) {
        if (error)
            *error = failure;
        return false;
    }
    // Deleting an absent entry still succeeds.
    passwords.remove({account, service});
    return true;
}
