#include "SecretStore.h"

#include "LibsecretSecretStore.h"

#include <QMutex>

namespace {
QMutex g_mutex;
std::shared_ptr<SecretStore> g_store;
} // namespace

SecretStore& SecretStore::defaultStore() {
    QMutexLocker lock(&g_mutex);
    if (!g_store)
        g_store = std::make_shared<LibsecretSecretStore>();
    return *g_store;
}

void SecretStore::setDefaultStore(std::shared_ptr<SecretStore> store) {
    QMutexLocker lock(&g_mutex);
    g_store = std::move(store);
}
