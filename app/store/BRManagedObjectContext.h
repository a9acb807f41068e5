#pragma once

#include "ManagedObjectContext.h"
#include "SecretStore.h"

#include <memory>

// The store's context class. It carries the secret store that its feeds keep their passwords in:
// a child context shares its parent's, a context of its own has one in memory until the owner of
// the store hands the keyring over (setSecretStore).
class BRManagedObjectContext : public ManagedObjectContext {
    Q_OBJECT
public:
    explicit BRManagedObjectContext(PersistentStore* store, QObject* parent = nullptr)
        : ManagedObjectContext(store, parent), m_secrets(SecretStore::inMemory()) {}
    explicit BRManagedObjectContext(ManagedObjectContext* parentContext, QObject* parent = nullptr)
        : ManagedObjectContext(parentContext, parent), m_secrets(secretStoreOf(parentContext)) {}

    // The entity name immediately followed by the uid.
    static QString cacheKeyForEntityName(const QString& entityName, const QString& uid) {
        return entityName + uid;
    }

    // Where the feeds of this context keep their passwords. Set before the context is used; child
    // contexts made afterwards share it.
    const std::shared_ptr<SecretStore>& secretStore() const { return m_secrets; }
    void setSecretStore(std::shared_ptr<SecretStore> secrets) {
        m_secrets = secrets ? std::move(secrets) : SecretStore::inMemory();
    }

    // The secret store of the context, or one in memory when the context is not the store's.
    static std::shared_ptr<SecretStore> secretStoreOf(const ManagedObjectContext* context) {
        if (const auto* own = qobject_cast<const BRManagedObjectContext*>(context))
            return own->secretStore();
        return SecretStore::inMemory();
    }

private:
    std::shared_ptr<SecretStore> m_secrets;
};
