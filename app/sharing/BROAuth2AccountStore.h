#pragma once

#include "BRAccountStore.h"
#include "Error.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>

class QNetworkAccessManager;
class SecretStore;

// The application's account store. The list of accounts (identifiers by type, nothing secret) is
// kept in the user defaults under "SharingAccounts"; each token in the secret store. A web sign-in
// is the OAuth 2 authorization-code exchange: the prepared URL carries a fresh "state", and a
// redirect is taken only for a type whose sign-in is pending, at exactly its registered redirect
// address and with that state.
class BROAuth2AccountStore : public QObject, public BRAccountStore {
    Q_OBJECT
public:
    // The tokens go to the secret store given (one in memory for this run when none is).
    explicit BROAuth2AccountStore(std::shared_ptr<SecretStore> secrets = nullptr, QObject* parent = nullptr);
    ~BROAuth2AccountStore() override;

    void setConfiguration(const QString& accountType, const BROAuth2Configuration& configuration) override;
    QList<BRSharingAccount> accountsWithAccountType(const QString& accountType) override;
    void requestAccessToAccountWithType(const QString& accountType,
                                        std::function<void(const QUrl& prepared)> prepared) override;
    bool handleRedirectURL(const QUrl& url) override;
    void removeAccount(const BRSharingAccount& account) override;
    BRSharingAccount addAccountWithAccessToken(const QString& accountType, const QString& token,
                                               const QByteArray& responseBody = {}) override;

    // Whether a web sign-in of the type waits for its redirect.
    bool isRequestPending(const QString& accountType) const { return m_pendingStates.contains(accountType); }

    // True when two addresses name the same redirect target: the same scheme (exactly), host and path.
    static bool isSameRedirect(const QUrl& incoming, const QUrl& registered);

private:
    void loadAccounts(const QString& accountType);
    void saveIndex();
    void exchangeCode(const QString& accountType, const QString& code);
    void fail(const QString& accountType, const Error& error);

    QHash<QString, BROAuth2Configuration> m_configurations;
    QHash<QString, QList<BRSharingAccount>> m_accounts; // types read so far
    QHash<QString, QString> m_pendingStates;            // type -> state of its pending sign-in
    QSet<QString> m_sessionOnly; // accounts whose token the secret store would not take
    QNetworkAccessManager* m_network;
    std::shared_ptr<SecretStore> m_secrets;
};
