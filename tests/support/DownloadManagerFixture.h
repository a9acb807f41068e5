#pragma once

#include "CacheManager.h"
#include "CacheOperation.h"
#include "FakePowerAssertions.h"
#include "LoopbackHttpServer.h"
#include "StoreFixture.h"

#include <QStringList>

#include <memory>

// The shared download manager over a fresh store, downloading from a loopback server: sleep
// assertions kept in a table, the user's notices recorded, and downloads checking for pause and
// cancel every 20 ms so that tests need not wait long. Everything is put back at the end.
class DownloadManagerTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        CacheOperation::setPollInterval(0.02);
        assertions = std::make_shared<FakePowerAssertions>();
        CacheManager::setPowerAssertions(assertions);
        CacheManager::setUserNotifier([this](const QString& title) { userNotifications.append(title); });
    }
    void TearDown() override {
        CacheManager::resetSharedCacheManagerForTesting();
        CacheManager::setPowerAssertions(nullptr);
        CacheManager::setUserNotifier(nullptr);
        CacheOperation::setPollInterval(0.5);
        StoreTest::TearDown();
    }

    LoopbackHttpServer server;
    std::shared_ptr<FakePowerAssertions> assertions;
    QStringList userNotifications;
};
