/*
 * Counts or lists the calls it receives and starts no sync; one account flag answers both account
 * queries.
 */
#pragma once

#include "SyncDriver.h"

#include <QByteArrayList>
#include <QStringList>

// Records what the store manager asks of the cloud sync.
class FakeSyncDriver : public SyncDriver {
public:
    bool account = false;
    int syncs = 0;
    int syncAlls = 0;
    int resets = 0;
    int syncEpisodesCalls = 0;
    // Arguments in call order, so a test can see enabling followed by disabling.
    QList<bool> machinery;
    QByteArrayList converted;
    QStringList events;

    bool isSyncingEnabled() const override { return account; }
    void enableSyncMachinery(bool enable) override { machinery << enable; }
    void sync() override { ++syncs; }
    void syncAll() override { ++syncAlls; }
    void resetIncrementalSync() override { ++resets; }
    void syncEpisodes() override { ++syncEpisodesCalls; }
    bool hasAccount() const override { return account; }
    void convertLegacyAccount(const QByteArray& legacy) override {
        converted << legacy;
        // From here on hasAccount() and isSyncingEnabled() both answer true.
        account = true;
    }
    bool addEpisodeEvent(const QString& name, CDEpisode*) override {
        // The name alone is kept; the episode pointer is never touched.
        events << name;
        return true;
    }
};
