#pragma once

#include <QByteArray>
#include <QString>

class CDEpisode;

// What the store manager asks of the cloud sync. The cloud sync's manager implements it; the
// composition root hands it to DatabaseManager::makeSharedDatabaseManager, before anything asks
// for the store. Without one there is no account and nothing is synced.
class SyncDriver {
public:
    virtual ~SyncDriver() = default;

    // True when the cloud manager has an account.
    virtual bool isSyncingEnabled() const = 0;
    // True: creates the episode, feed and bookmark sync handlers and switches the local push on;
    // False: deletes the handlers' change logs and switches it off.
    virtual void enableSyncMachinery(bool enable) = 0;
    // Syncs the handlers that report local changes (nothing without an account, network or
    // capabilities, or while a sync runs).
    virtual void sync() = 0;
    // Syncs every handler.
    virtual void syncAll() = 0;
    // Every handler forgets its change log, so that each class's next sync is a full one.
    virtual void resetIncrementalSync() = 0;
    // Syncs the episodes, when syncing is on and no sync runs.
    virtual void syncEpisodes() = 0;

    // The cloud manager's current account exists.
    virtual bool hasAccount() const = 0;
    // Makes the current account from the legacy connection record (a keyed archive).
    virtual void convertLegacyAccount(const QByteArray& legacyConnection) = 0;
    // Logs a payment event ("played", "starred") for the episode; true when it was logged.
    virtual bool addEpisodeEvent(const QString& eventName, CDEpisode* episode) = 0;
};
