#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

class DatabaseManager;
class OperationQueue;
class SyncDriver;

// The store's side of the cloud sync: the serial sync queue and whether it runs, the sync driver
// with the syncing switch, the sync that follows a save and the full sync when the network comes
// back. Owned by the store manager, which announces the changes of its two properties.
class StoreSync : public QObject {
    Q_OBJECT
public:
    StoreSync(DatabaseManager& manager, std::shared_ptr<SyncDriver> driver);
    ~StoreSync() override;

    // Makes the sync queue.
    void start();
    // Switches syncing on when the driver has an account, and syncs everything whenever the
    // network comes back.
    void followDriverAndNetwork();

    OperationQueue* operationQueue() const { return m_queue; }
    bool isSyncing() const { return m_syncing; }
    void setSyncing(bool syncing);
    QDateTime lastSyncDate() const { return m_lastSyncDate; }
    void setLastSyncDate(const QDateTime& date) { m_lastSyncDate = date; }
    bool isSyncingEnabled() const { return m_syncingEnabled; }
    void setSyncingEnabled(bool enabled);
    SyncDriver* driver() const { return m_driver.get(); }
    void setDriver(std::shared_ptr<SyncDriver> driver) { m_driver = std::move(driver); }
    // The next sync of every class is a full one (nothing without a sync driver).
    void resetIncrementalSync();
    // Queues the block on the serial sync queue; it runs on the main thread, after every sync
    // operation queued before it and before every one queued after it.
    void enqueueSynchronizationBlock(std::function<void()> block);
    // The sync after a save: runs once the saves have paused for the sync delay.
    void scheduleSync();
    // For tests: the delay between a save and its sync (5 seconds).
    void setSyncDelay(double seconds) { m_syncDelay = seconds; }

Q_SIGNALS:
    void syncingChanged(bool syncing);
    void syncingEnabledChanged(bool enabled);

private:
    void queueOperationsChanged(int count);
    void networkAccessTechnologyChanged(int technology);

    DatabaseManager& m_manager;
    OperationQueue* m_queue = nullptr;
    bool m_syncing = false;
    bool m_holdsNetworkActivity = false;
    QDateTime m_lastSyncDate;
    bool m_syncingEnabled = false;
    std::shared_ptr<SyncDriver> m_driver;
    double m_syncDelay = 5.0;
};
