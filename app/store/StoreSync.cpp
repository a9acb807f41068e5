/*
 * Runs synchronisation work one block at a time and derives the syncing state from the queue's
 * operation count. start() has to come first, since blocks queued before it are dropped;
 * followDriverAndNetwork() then takes over the driver's state and listens for the network. Without
 * a driver the sync requests do nothing, while queued blocks still run.
 */
#include "StoreSync.h"

#include "BRApplication.h"
#include "BRManagedObjectContext.h"
#include "DatabaseManager.h"
#include "HVPerform.h"
#include "MainThread.h"
#include "OperationQueue.h"
#include "SyncDriver.h"

StoreSync::StoreSync(DatabaseManager& manager, std::shared_ptr<SyncDriver> driver)
    : m_manager(manager), m_driver(std::move(driver)) {}

StoreSync::~StoreSync() {
    if (m_queue) {
        m_queue->cancelAllOperations();
        m_queue->waitUntilAllOperationsAreFinished();
    }
    if (m_holdsNetworkActivity)
        BRApplication::sharedApplication()->releaseNetworkActivity();
}

void StoreSync::start() {
    m_queue = new OperationQueue(QStringLiteral("sync"), 1, this);
    connect(m_queue, &OperationQueue::operationCountChanged, this, &StoreSync::queueOperationsChanged);
}

void StoreSync::followDriverAndNetwork() {
    m_syncingEnabled = m_driver && m_driver->isSyncingEnabled();
    if (m_syncingEnabled)
        m_driver->enableSyncMachinery(true);
    connect(BRApplication::sharedApplication(), &BRApplication::networkAccessTechnologyChanged, this,
            &StoreSync::networkAccessTechnologyChanged);
}

void StoreSync::setSyncing(bool syncing) {
    if (m_syncing == syncing)
        return;
    m_syncing = syncing;
    Q_EMIT syncingChanged(syncing);
}

void StoreSync::setSyncingEnabled(bool enabled) {
    // The driver switches its machinery only when it is in the other state.
    if (m_driver)
        m_driver->enableSyncMachinery(enabled);
    m_syncingEnabled = enabled;
    Q_EMIT syncingEnabledChanged(enabled);
}

void StoreSync::resetIncrementalSync() {
    if (m_driver)
        m_driver->resetIncrementalSync();
}

void StoreSync::scheduleSync() {
    // m_driver is tested when the delayed call runs, not when it is scheduled, because setDriver()
    // may have replaced it meanwhile.
    coalescedPerform(this, QStringLiteral("sync"), m_syncDelay, [this] {
        if (m_driver)
            m_driver->sync();
    });
}

void StoreSync::enqueueSynchronizationBlock(std::function<void()> block) {
    if (!m_queue || !block)
        return;
    // Merges and other synchronisation work are not the user's changes: Undo leaves them alone.
    m_queue->addOperation([this, block = std::move(block)] {
        // The serial queue supplies the order, the main thread the execution; waiting here keeps
        // the next operation from starting early and keeps the captured block alive.
        runOnMainBlocking([this, &block] {
            UndoRegistrationPause pause(m_manager.objectContext());
            block();
        });
    });
}

// What matters is the step from zero to busy and back: counts of 1, 2, 1, 0 retain network
// activity once and release it once. The separate flag is needed because setSyncing() can also be
// called from outside, and then there is no retain of this object's to release.
void StoreSync::queueOperationsChanged(int count) {
    if (count > 0 && !m_syncing) {
        setSyncing(true);
        BRApplication::sharedApplication()->retainNetworkActivity();
        m_holdsNetworkActivity = true;
    } else if (count == 0 && m_syncing) {
        setSyncing(false);
        if (m_holdsNetworkActivity)
            BRApplication::sharedApplication()->releaseNetworkActivity();
        m_holdsNetworkActivity = false;
        m_lastSyncDate = QDateTime::currentDateTimeUtc();
    }
}

void StoreSync::networkAccessTechnologyChanged(int technology) {
    if (!BRApplication::isOnline(technology))
        return;
    coalescedPerform(this, QStringLiteral("syncAll"), 5.0, [this] {
        if (m_driver)
            m_driver->syncAll();
    });
}
