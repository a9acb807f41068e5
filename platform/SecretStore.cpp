/*
 * Backs SecretStore::inMemory() with a hash from an account and service pair to the password;
 * every access to the hash holds one mutex, so threads can share a store.
 */
#include "SecretStore.h"

#include <QHash>
#include <QMutex>
#include <QPair>

namespace {

// Passwords that live for this run only.
class MemorySecretStore : public SecretStore {
public:
    std::optional<QString> password(const QString& account, const QString& service, Error*) override {
        QMutexLocker lock(&m_mutex);
        const auto it = m_passwords.constFind({account, service});
        if (it == m_passwords.cend())
            return std::nullopt;
        // The copy is made before the lock is released, as another thread's change could
        // invalidate the iterator.
        return *it;
    }
    bool setPassword(const QString& account, const QString& service, const QString& password,
                     Error*) override {
        QMutexLocker lock(&m_mutex);
        // Inserting under an equal pair overwrites the old password.
        m_passwords.insert({account, service}, password);
        return true;
    }
    bool deletePassword(const QString& account, const QString& service, Error*) override {
        QMutexLocker lock(&m_mutex);
        // The count remove() returns is ignored, so an absent pair is a success too.
        m_passwords.remove({account, service});
        return true;
    }
    bool keepsPasswordsAcrossLaunches() const override { return false; }

private:
    QMutex m_mutex;
    QHash<QPair<QString, QString>, QString> m_passwords;
};

} // namespace

std::shared_ptr<SecretStore> SecretStore::inMemory() {
    return std::make_shared<MemorySecretStore>();
}
