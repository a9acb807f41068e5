#pragma once

#include "BRCloudAccount.h"
#include "Error.h"
#include "SecretStore.h"
#include "Url.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class BRCloudEventLog;
class BRCloudRequest;
class CDEpisode;
class OperationQueue;
class QTimer;

// The one owner of the cloud account: keeps it in the settings and its token in the secret store,
// registers this installation with the service, refreshes the account's name and capabilities and
// the server clock's deviation, fetches the avatar, records payment events in the outbox and sends
// them, and turns sync errors into at most one alert. Main thread.
class BRCloudManager : public QObject {
    Q_OBJECT
public:
    static const QString kAccountKey;          // "SyncAccount"
    static const QString kLegacyConnectionKey; // "TLSyncConnection"
    static const QString kSecretService;       // the secret store's service name for tokens
    static constexpr int kSendDelayMs = 5000;  // after the network comes back
    static constexpr int kAlertDelayMs = 5000; // sync errors are judged after a quiet spell

    static BRCloudManager* sharedManager();
    // For tests: the outbox at `eventLogPath` and requests on `queue`.
    BRCloudManager(const QString& eventLogPath, OperationQueue* queue, QObject* parent = nullptr);
    ~BRCloudManager() override;

    // Where the account's token is kept: the desktop's keyring, handed over by the composition
    // root before the account is first read. Until then a store in memory, for this run only.
    void setSecretStore(std::shared_ptr<SecretStore> secrets) { m_secrets = std::move(secrets); }

    // The current account, loaded from the settings once; nothing when signed out.
    const BRCloudAccount* account();
    // Stores the account (token into the secret store) or, with nothing, removes it and its token;
    // registers this installation when there was no account before.
    void setAccount(const std::optional<BRCloudAccount>& account);
    void logout();

    // The stored account's token was not found at launch (a desktop without a secret service kept
    // it in memory only): nothing is sent to the cloud until the user signs in again.
    bool needsPassword();
    // The account's token is kept for this run only: the next launch will ask for the password.
    bool keepsTokenForThisRunOnly() const { return m_tokenForThisRunOnly; }

    static bool urlIsBrimletCloudURL(const Url& url);
    QDateTime currentServerDate() const;
    double clockDeviation() const { return m_clockDeviation; }

    // False (and no completion) without an account or network.
    bool updateAccountCapabilities(std::function<void(bool success, const Error& error)> completion);
    void setApnToken(const QByteArray& token);
    void registerClient(const QByteArray& token, std::function<void(bool success)> completion);
    // The token as the service wants it: lower-case hex in groups of eight separated by blanks.
    static QString pushTokenText(const QByteArray& token);
    void requestAvatar(std::function<void(const QImage& image)> completion);

    // Records "played", "starred" or "finished" for the episode when the account may pay
    // automatically and the episode names a payment address; starts sending.
    bool addEpisodeEvent(const QString& event, CDEpisode* episode);
    // Sends the outbox; false when nothing was started (empty, no network, a send under way).
    bool sendEventLog();
    BRCloudEventLog* eventLog() const { return m_eventLog.get(); }

    void handleSyncError(const Error& error, int level);
    const Error& lastSyncError() const { return m_lastSyncError; }

Q_SIGNALS:
    void accountChanged();

private:
    // An account with its token: what every request to the cloud needs.
    bool hasCredentials();
    void storeAccount(bool registerIfNew);
    void addRequest(const std::shared_ptr<BRCloudRequest>& request, bool cellularSetting);
    void judgeSyncError();

    std::unique_ptr<BRCloudEventLog> m_eventLog;
    OperationQueue* m_queue = nullptr;
    std::optional<BRCloudAccount> m_account;
    bool m_loaded = false;
    bool m_tokenForThisRunOnly = false;
    std::shared_ptr<SecretStore> m_secrets = SecretStore::inMemory();
    QByteArray m_apnToken;
    double m_clockDeviation = 0.0;
    bool m_sendingEvents = false;
    QTimer* m_sendTimer = nullptr;
    QTimer* m_alertTimer = nullptr;
    Error m_lastSyncError;
    int m_lastSyncErrorLevel = 0;
};
