#pragma once

#include "SyncDriver.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class AMLocalSyncServiceManager;
class BRCloudManager;
class BRSyncHandler;
class OperationQueue;

// Decides when syncing happens: switches the sync machinery on and off with the account, keeps the
// episode, feed and bookmark handlers in that order, runs them on the store's sync queue when
// something asks for a sync, tells the account's other installations which classes changed, and
// answers their pushes. Main thread.
class BRSyncDriver : public QObject, public SyncDriver {
    Q_OBJECT
public:
    // What the driver asks of the store and the network; the application's over the shared
    // managers unless a test gives its own.
    class Host {
    public:
        virtual ~Host() = default;
        // The store's serial sync queue and whether it is busy.
        virtual OperationQueue* syncQueue() = 0;
        virtual bool isSyncing() const = 0;
        // The network class (above 2: reachable).
        virtual int networkClass() const = 0;
        // The episode, feed and bookmark handlers, made each time the machinery is switched on.
        virtual std::vector<std::unique_ptr<BRSyncHandler>> makeHandlers() = 0;
    };

    // What the driver works with; the shared managers unless a test gives its own.
    struct Environment {
        BRCloudManager* cloud = nullptr;
        AMLocalSyncServiceManager* push = nullptr;
        std::unique_ptr<Host> host;
    };

    explicit BRSyncDriver(Environment environment, QObject* parent = nullptr);
    ~BRSyncDriver() override;
    // The application's driver over the shared managers.
    static std::shared_ptr<BRSyncDriver> standard();

    // SyncDriver.
    bool isSyncingEnabled() const override;
    void enableSyncMachinery(bool enable) override;
    void sync() override;
    void syncAll() override;
    void syncEpisodes() override;
    bool hasAccount() const override;
    void convertLegacyAccount(const QByteArray& legacyConnection) override;
    bool addEpisodeEvent(const QString& eventName, CDEpisode* episode) override;
    // The next run of every class is an initial one (Full Sync).
    void resetIncrementalSync() override;
    bool isMachineryOn() const { return !m_handlers.empty(); }
    const std::vector<std::unique_ptr<BRSyncHandler>>& syncHandlers() const { return m_handlers; }

    // Reaction to another installation's push (its user info).
    void localSyncServiceManagerDidReceiveLocalPush(const QVariantMap& push);

private:
    void startRuns(const std::vector<BRSyncHandler*>& handlers);
    bool mayStart() const;

    Environment m_environment;
    std::vector<std::unique_ptr<BRSyncHandler>> m_handlers;
    bool m_observingPushes = false;
};
