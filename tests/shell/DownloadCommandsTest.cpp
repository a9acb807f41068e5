/*
 * Calls the caching commands of the default services and compares their answers with the shared
 * download manager's own state.
 */
#include "BRDefaultCommandServices.h"
#include "CacheManager.h"
#include "DatabaseManager.h"

#include <gtest/gtest.h>

// The Downloads menu's pause, resume and cancel-all reach the download manager.
TEST(DownloadCommands, PauseResumeAndCancelAllReachTheDownloadManager) {
    BRDefaultCommandServices services;
    CacheManager* manager = CacheManager::sharedCacheManager();
    EXPECT_FALSE(services.isCaching());
    services.pauseCaching();
    EXPECT_TRUE(manager->suspended());
    EXPECT_TRUE(services.isCachingSuspended());
    services.resumeCaching();
    EXPECT_FALSE(manager->suspended());
    EXPECT_FALSE(services.isCachingSuspended());
    services.cancelCaching();
    EXPECT_FALSE(services.isCaching());
    // Both managers are shared by the process, so they are reset to keep this test's state from
    // reaching later ones.
    CacheManager::resetSharedCacheManagerForTesting();
    DatabaseManager::resetSharedDatabaseManagerForTesting();
}
