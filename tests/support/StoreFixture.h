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
        storeDriver = driver;
        DatabaseManager::setFatalExitHandler([this](int status) { exitStatuses << status; });
    }
    void TearDown() override {
        DatabaseManager::resetSharedDatabaseManagerForTesting();
        DatabaseManager::setFatalExitHandler({});
        home.reset();
    }
    // Closes the store and starts the manager again, as a new launch does (wired again).
    DatabaseManager* relaunch() {
        DatabaseManager::resetSharedDatabaseManagerForTesting();
        DatabaseManager* relaunched = DatabaseManager::makeSharedDatabaseManager(storeDriver);
        wire(relaunched);
        return relaunched;
    }
    // Hands the manager what a fixture stands in for (the subsystems above the store).
    virtual void wire(DatabaseManager* manager) { Q_UNUSED(manager); }
    // The shared store manager, made with the fixture's sync driver on first use.
    DatabaseManager* manager() {
        if (DatabaseManager* made = DatabaseManager::existingDatabaseManager())
            return made;
        return DatabaseManager::makeSharedDatabaseManager(storeDriver);
    }
    BRManagedObjectContext* context() { return manager()->objectContext(); }
    // An object named by its URI (IDs do not outlive the store that made them; URIs do).
    template <class T> T* objectAt(const QString& uri) {
        return static_cast<T*>(context()->existingObjectWithID(context()->objectIDForURIRepresentation(uri)));
    }

    std::unique_ptr<TempHome> home;
    std::shared_ptr<FakeSyncDriver> driver;
    // What the store is made with: the recording driver unless a fixture sets another.
    std::shared_ptr<SyncDriver> storeDriver;
    QList<int> exitStatuses;
};
