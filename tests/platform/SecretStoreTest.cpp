#include "SecretStore.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class CountedStore : public SecretStore {
public:
    explicit CountedStore(bool* destroyed) : m_destroyed(destroyed) {}
    ~CountedStore() override { *m_destroyed = true; }
    std::optional<QString> password(const QString&, const QString&, Error*) override {
        return QStringLiteral("pw");
    }
    bool setPassword(const QString&, const QString&, const QString&, Error*) override { return true; }
    bool deletePassword(const QString&, const QString&, Error*) override { return true; }

private:
    bool* m_destroyed;
};

} // namespace

// A store in use on one thread outlives another thread's replacing it: the caller holds its own
// reference, not one into a registry that may let go of it as soon as its lock is released.
TEST(SecretStore, AStoreInUseOutlivesItsReplacement) {
    bool destroyed = false;
    SecretStore::setDefaultStore(std::make_shared<CountedStore>(&destroyed));
    {
        auto&& inUse = SecretStore::defaultStore();
        SecretStore::setDefaultStore(nullptr);
        EXPECT_FALSE(destroyed);
        (void)inUse;
    }
    EXPECT_TRUE(destroyed);
}
