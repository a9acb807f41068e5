/*
 * Supplies the share-target tests with an account store that touches neither settings nor secrets,
 * and with a recorder for completion handlers. The store installs itself as the shared one when
 * constructed and leaves none installed when destroyed, so it has to be created before the code
 * that looks it up.
 */
#pragma once

#include "BRAccountStore.h"

#include <QList>

namespace sharetargetstest {

// An account store in memory, installed as the shared one while it lives.
class MemoryAccountStore : public BRAccountStore {
public:
    MemoryAccountStore() { BRAccountStore::setShared(this); }
    ~MemoryAccountStore() override { BRAccountStore::setShared(nullptr); }

    void setConfiguration(const QString& type, const BROAuth2Configuration& configuration) override {
        configurations[type] = configuration;
    }
    QList<BRSharingAccount> accountsWithAccountType(const QString& type) override {
        QList<BRSharingAccount> found;
        for (const BRSharingAccount& account : accounts)
            if (account.accountType == type)
                found << account;
        return found;
    }
    // No sign-in starts here, and the callback is dropped without being called.
    void requestAccessToAccountWithType(const QString&, std::function<void(const QUrl&)>) override {}
    bool handleRedirectURL(const QUrl&) override { return false; }
    void removeAccount(const BRSharingAccount& account) override { accounts.removeAll(account); }
    BRSharingAccount addAccountWithAccessToken(const QString& type, const QString& token,
                                               const QByteArray& body = {}) override {
        // The identifier is the running count as text: the first account added gets "1", the
        // second "2".
        BRSharingAccount account{QString::number(accounts.size() + 1), type, token, body};
        accounts << account;
        return account;
    }

    QHash<QString, BROAuth2Configuration> configurations;
    QList<BRSharingAccount> accounts;
};

// What a completion handler was called with, and how often.
struct Outcome {
    int calls = 0;
    bool success = false;
    Error error;
    QString message;
    bool sound = false;

    // The handler points back at this object, which must therefore outlive it and stay in place.
    // Handlers taken from one Outcome share its fields: the calls add up, the rest keeps the
    // latest report.
    BRSharingCompletionHandler handler() {
        return [this](bool ok, const Error& e, const QString& m, bool s) {
            ++calls;
            success = ok;
            error = e;
            message = m;
            sound = s;
        };
    }
};

} // namespace sharetargetstest
