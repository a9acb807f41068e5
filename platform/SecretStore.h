#pragma once

#include "Error.h"

#include <QString>

#include <memory>
#include <optional>

// The password store: passwords kept by account and service (a feed's user name and source URL,
// for example). Passwords never go into files or logs of our own.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The stored password, or none. A failure sets the error and gives none.
    virtual std::optional<QString> password(const QString& account, const QString& service,
                                            Error* error = nullptr) = 0;
    // Stores the password, replacing an existing one.
    virtual bool setPassword(const QString& account, const QString& service, const QString& password,
                             Error* error = nullptr) = 0;
    // Deletes the password; deleting one that is not there succeeds.
    virtual bool deletePassword(const QString& account, const QString& service, Error* error = nullptr) = 0;
    // False when what is stored now lives in this process only and is gone at the next launch (no
    // secret service to keep it).
    virtual bool keepsPasswordsAcrossLaunches() const { return true; }

    // A store in memory: what it keeps is gone at the end of the run. Where no keyring is handed
    // over (tests, tools) this stands in for it.
    static std::shared_ptr<SecretStore> inMemory();
};
