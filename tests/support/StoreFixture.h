#pragma once

#include "BRManagedObjectContext.h"
#include "DatabaseManager.h"
#include "FakeSyncDriver.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <memory>

// A fresh home, user defaults and shared store manager for every test; the store manager is
// dropped at the end so the next test opens its own store.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::make_unique<TempHome>();
        driver = std::make_shared<FakeSyncDriver>();
        DatabaseManager::setSyncDriver(driver);
        DatabaseManager::setFatalExitHandler([this](int status) { exitStatuses << status; });
    }
    void TearDown() override {
        DatabaseManager::resetSharedDatabaseManagerForTesting();
        DatabaseManager::setSyncDriver(nullptr);
        DatabaseManager::setFatalExitHandler({});
        home.reset();
    }
    // Closes the store and starts the manager again, as a new launch does (wired again).
    DatabaseManager* relaunch() {
        DatabaseManager::resetSharedDatabaseManagerForTesting();
        DatabaseManager* relaunched = DatabaseManager::sharedDatabaseManager();
        wire(relaunched);
        return relaunched;
    }
    // Hands the manager what a fixture stands in for (the subsystems above the store).
    virtual void wire(DatabaseManager* manager) { Q_UNUSED(manager); }
    DatabaseManager* manager() { return DatabaseManager::sharedDatabaseManager(); }
    BRManagedObjectContext* context() { return manager()->objectContext(); }
    // An object named by its URI (IDs do not outlive the store that made them; URIs do).
    template <class T> T* objectAt(const QString& uri) {
        return static_cast<T*>(context()->existingObjectWithID(context()->objectIDForURIRepresentation(uri)));
    }

    std::unique_ptr<TempHome> home;
    std::shared_ptr<FakeSyncDriver> driver;
    QList<int> exitStatuses;
};
