#pragma once

class DatabaseManager;
class SubscriptionManager;

// Makes the download manager answer the library store's and the subscription manager's download
// requests (marking played, deleting episodes, automatic downloads, unsubscribing). Called once at
// start-up, on the main thread.
void installCacheManagerServices(DatabaseManager* store, SubscriptionManager* subscriptions);
