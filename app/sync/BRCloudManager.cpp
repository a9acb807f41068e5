/*
 * Holds the app's cloud account and runs the requests that need it. The account record lives in
 * the user defaults and its token in the secret store; account() joins the two on first use.
 * Requests go through addRequest, which adds the credentials and queues them, and their answers
 * come back in blocks. Payment events are first written to the event log and then sent in batches,
 * at once or after the network returns. Sync errors are held back by a timer, and the last one
 * decides whether the user is told.
 */
#include "BRCloudManager.h"

#include "BRApplication.h"
#include "BRCloudEventLog.h"
#include "BRCloudRequest.h"
#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "DatabaseManager.h"
#include "HVSystem.h"
#include "Localization.h"
#include "OperationQueue.h"
#include "SecretStore.h"
#include "SyncLogging.h"
#include "SyncSettings.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>

const QString BRCloudManager::kAccountKey = QStringLiteral("SyncAccount");
const QString BRCloudManager::kLegacyConnectionKey = QStringLiteral("TLSyncConnection");
const QString BRCloudManager::kSecretService = QStringLiteral("org.brimlet.cloud");

namespace {
constexpr int kReachable = 3; // network classes above 2

bool networkReachable() {
    return BRApplication::sharedApplication()->networkAccessTechnology() >= kReachable;
}
} // namespace

BRCloudManager* BRCloudManager::sharedManager() {
    static BRCloudManager* shared = new BRCloudManager(
        QDir(DatabaseManager::pathToDocuments()).filePath(QStringLiteral("episodeEvent.log")),
        BRApplication::sharedApplication()->mainQueue(), qApp);
    return shared;
}

BRCloudManager::BRCloudManager(const QString& eventLogPath, OperationQueue* queue, QObject* parent)
    : QObject(parent), m_eventLog(std::make_unique<BRCloudEventLog>(eventLogPath)), m_queue(queue) {
    m_sendTimer = new QTimer(this);
    m_sendTimer->setSingleShot(true);
    connect(m_sendTimer, &QTimer::timeout, this, [this] { sendEventLog(); });
    m_alertTimer = new QTimer(this);
    m_alertTimer->setSingleShot(true);
    connect(m_alertTimer, &QTimer::timeout, this, &BRCloudManager::judgeSyncError);
    connect(BRApplication::sharedApplication(), &BRApplication::networkAccessTechnologyChanged, this,
            [this](int technology) {
                // Starting a running timer restarts it, so several network changes in quick
                // succession lead to one send, kSendDelayMs after the last of them.
                if (technology >= kReachable)
                    m_sendTimer->start(kSendDelayMs);
            });
}

BRCloudManager::~BRCloudManager() = default;

// ---- The account ----

const BRCloudAccount* BRCloudManager::account() {
    if (!m_loaded) {
        m_loaded = true;
        const QVariantMap stored = UserDefaults::standardUserDefaults().dictionaryForKey(kAccountKey);
        if (!stored.isEmpty()) {
            BRCloudAccount loaded(stored);
            if (stored.contains(QStringLiteral("accessToken"))) {
                // Written by an earlier version with the token in the clear: moved to the secret store.
                m_account = loaded;
                // storeAccount works on m_account, which is why that is set first. The argument is
                // false because this account is not new and needs no registration here.
                storeAccount(false);
            } else {
                // Without a token the account is still kept: its address can be shown,
                // needsPassword returns true and requests are held back by hasCredentials.
                if (const auto token = m_secrets->password(loaded.uuid(), kSecretService))
                    loaded.setAccessToken(*token);
                else
                    qCWarning(lcSync) << "the cloud account's token is not in the secret store: signing in "
                                         "is needed";
                m_account = loaded;
            }
        }
    }
    // Points into m_account, so it must not be kept across a setAccount call.
    return m_account ? &*m_account : nullptr;
}

void BRCloudManager::setAccount(const std::optional<BRCloudAccount>& account) {
    // account() loads a stored account first; otherwise a sign-out before the first use would not
    // know which uuid to delete from the secret store.
    const bool hadAccount = this->account() != nullptr;
    const QString previousUuid = hadAccount ? m_account->uuid() : QString();
    m_account = account;
    m_loaded = true;
    if (!m_account) {
        m_tokenForThisRunOnly = false;
        UserDefaults::standardUserDefaults().removeObject(kAccountKey);
        if (!previousUuid.isEmpty())
            m_secrets->deletePassword(previousUuid, kSecretService);
        UserDefaults::standardUserDefaults().removeObject(kLegacyConnectionKey);
        UserDefaults::standardUserDefaults().synchronize();
        Q_EMIT accountChanged();
        return;
    }
    storeAccount(!hadAccount);
    Q_EMIT accountChanged();
}

bool BRCloudManager::needsPassword() {
    const BRCloudAccount* current = account();
    return current && current->accessToken().isEmpty();
}

// True also means m_account is loaded, which is why callers read it directly after this check.
bool BRCloudManager::hasCredentials() {
    return account() && !needsPassword();
}

// m_account must hold a value here. No signal is sent, so callers announce changes themselves.
void BRCloudManager::storeAccount(bool registerIfNew) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(kAccountKey, m_account->dictionary());
    // Without a token nothing is written, so an entry already in the secret store is not
    // overwritten with an empty one.
    if (!m_account->accessToken().isEmpty() && !m_account->uuid().isEmpty()) {
        const std::shared_ptr<SecretStore> secrets = m_secrets;
        secrets->setPassword(m_account->uuid(), kSecretService, m_account->accessToken());
        // If the store forgets passwords at exit, the next launch loads the account without a
        // token and needsPassword becomes true.
        m_tokenForThisRunOnly = !secrets->keepsPasswordsAcrossLaunches();
    }
    defaults.removeObject(kLegacyConnectionKey);
    defaults.synchronize();
    if (registerIfNew) {
        registerClient(m_apnToken, [](bool success) {
            if (!success)
                qCCritical(lcSync) << "error registering client at the cloud";
        });
    }
}

void BRCloudManager::logout() {
    setAccount(std::nullopt);
    DatabaseManager::sharedDatabaseManager()->setSyncingEnabled(false);
}

bool BRCloudManager::urlIsBrimletCloudURL(const Url& url) {
    const QString host = BRCloudRequest::urlForWebFrontEnd().host();
    return !host.isEmpty() && url.host() == host;
}

QDateTime BRCloudManager::currentServerDate() const {
    // The deviation is in seconds, server minus local: 2.5 moves the local time forward by 2500
    // ms, a negative one moves it back.
    return QDateTime::currentDateTimeUtc().addMSecs(qint64(m_clockDeviation * 1000.0));
}

void BRCloudManager::addRequest(const std::shared_ptr<BRCloudRequest>& request, bool cellularSetting) {
    // Reads m_account as it is and does not load it, so callers run hasCredentials first. Blocks
    // must be set on the request before this call, as it queues the request.
    if (m_account) {
        request->setUsername(m_account->uuid());
        request->setPassword(m_account->accessToken());
    }
    request->setAllowsCellularAccess(cellularSetting);
    m_queue->addOperation(request);
}

bool BRCloudManager::updateAccountCapabilities(std::function<void(bool, const Error&)> completion) {
    // false means no request was made and completion will not be called.
    if (!hasCredentials() || !networkReachable())
        return false;
    auto request = BRCloudRequest::accountUpdate();
    QPointer<BRCloudManager> self(this);
    request->setDidReturnWithObjectBlock([self, completion](int status, const QVariant& object) {
        if (!self)
            return;
        // An answer that is no map counts as a failure, with the HTTP status as error code.
        if (object.typeId() != QMetaType::QVariantMap) {
            if (completion)
                completion(false, Error(kBrimletErrorDomain, status));
            return;
        }
        if (!self->m_account)
            return; // signed out meanwhile
        const QVariant userValue = object.toMap().value(QStringLiteral("user"));
        const QVariantMap user = userValue.toMap();
        if (user.contains(QStringLiteral("name")) &&
            user.value(QStringLiteral("name")).typeId() == QMetaType::QString)
            self->m_account->setName(user.value(QStringLiteral("name")).toString());
        const QVariant capabilities = user.value(QStringLiteral("capabilities"));
        if (capabilities.typeId() == QMetaType::QVariantMap) {
            const QVariantMap caps = capabilities.toMap();
            self->m_account->setCapabilities(caps);
            bool ok = false;
            // server-time is in seconds. With 1000 from the server and 997500 ms on the local
            // clock the deviation is 1000 - 997.5 = 2.5.
            const qint64 serverTime = caps.value(QStringLiteral("server-time")).toLongLong(&ok);
            if (ok && caps.contains(QStringLiteral("server-time")))
                self->m_clockDeviation =
                    double(serverTime) - double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        }
        self->storeAccount(false);
        Q_EMIT self->accountChanged();
        if (completion)
            completion(true, Error());
    });
    request->setDidReturnWithErrorBlock([completion](const Error& error) {
        if (completion)
            completion(false, error);
    });
    addRequest(request, SyncSettings::syncingOverCellular());
    return true;
}

// Eight hex digits, or 4 bytes, form a group: the bytes de ad be ef 01 become "deadbeef 01". An
// empty token gives an empty text.
QString BRCloudManager::pushTokenText(const QByteArray& token) {
    const QString hex = QString::fromLatin1(token.toHex());
    QString text;
    for (qsizetype i = 0; i < hex.size(); i += 8) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += hex.mid(i, 8);
    }
    return text;
}

void BRCloudManager::setApnToken(const QByteArray& token) {
    // Kept even when nobody is signed in: registerClient then does nothing, and storeAccount
    // passes the token on once an account is added.
    m_apnToken = token;
    registerClient(token, [](bool success) {
        if (!success)
            qCCritical(lcSync) << "error registering client at the cloud";
    });
}

void BRCloudManager::registerClient(const QByteArray& token, std::function<void(bool)> completion) {
    if (!hasCredentials())
        return;
    auto request = BRCloudRequest::registerClient(HVSystem::deviceId(), pushTokenText(token));
    request->setDidReturnWithObjectBlock([completion](int status, const QVariant&) {
        // A positive status below 300 is success: 204 passes, while 0 and 404 fail.
        if (completion)
            completion(status > 0 && status < 300);
    });
    addRequest(request, SyncSettings::syncingOverCellular());
}

void BRCloudManager::requestAvatar(std::function<void(const QImage&)> completion) {
    if (!hasCredentials())
        return;
    if (!m_account->avatarImage().isNull()) {
        if (completion)
            completion(m_account->avatarImage());
        return;
    }
    auto request = BRCloudRequest::avatar(128);
    QPointer<BRCloudManager> self(this);
    request->setDidReturnWithObjectBlock([self, completion](int, const QVariant& object) {
        if (!self || !self->m_account || object.typeId() != QMetaType::QImage)
            return;
        const QImage image = object.value<QImage>();
        self->m_account->setAvatarImage(image);
        self->storeAccount(false);
        if (completion)
            completion(image);
    });
    addRequest(request, SyncSettings::cachingImagesOverCellular());
}

// ---- Payment events ----

bool BRCloudManager::addEpisodeEvent(const QString& event, CDEpisode* episode) {
    // account() comes before canAutoFlattr because it loads m_account, which the last test reads.
    if (!episode || !account() || episode->paymentURL().isEmpty() || !m_account->canAutoFlattr())
        return false;
    // Only a reference to the episode is recorded; title and payment URL are looked up when the
    // event is sent.
    const QVariantMap entry{{QStringLiteral("type"), event},
                            {QStringLiteral("objectId"), episode->objectID().uriRepresentation().toString()}};
    if (!m_eventLog->logDictionary(entry))
        return false;
    // The result is not needed: an event that cannot go now stays in the log for a later send, and
    // true means it was recorded.
    sendEventLog();
    return true;
}

bool BRCloudManager::sendEventLog() {
    // One send at a time: the entries a send carries are removed only once it is answered, so a
    // second send would carry them again.
    if (m_sendingEvents || !hasCredentials())
        return false;
    const QList<BRCloudEventLog::Entry> entries = m_eventLog->loggedEntries();
    if (entries.isEmpty())
        return false;
    if (!networkReachable()) {
        qCCritical(lcSync) << "not sending event log: no internet access";
        return false;
    }
    BRManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    QVariantList events;
    QList<qint64> carried;
    for (const auto& entry : entries) {
        carried.append(entry.id); // an entry that names nothing sendable goes with this send
        const QVariantMap map = entry.object.toMap();
        const QString type = map.value(QStringLiteral("type")).toString();
        const QString objectId = map.value(QStringLiteral("objectId")).toString();
        if (type.isEmpty() || objectId.isEmpty() || !context)
            continue;
        const ObjectID id = context->objectIDForURIRepresentation(objectId);
        // The episode may have been deleted since the event was recorded. A null object passes
        // through dynamic_cast as null and is caught below.
        auto* episode = dynamic_cast<CDEpisode*>(id.isNull() ? nullptr : context->existingObjectWithID(id));
        if (!episode || episode->paymentURL().isEmpty())
            continue;
        events.append(QVariantMap{{QStringLiteral("event"), type},
                                  {QStringLiteral("title"), episode->title()},
                                  {QStringLiteral("payment_url"), episode->paymentURL().absoluteString()}});
    }
    // The list may be empty if no entry could be resolved. The request still goes out, and a 2xx
    // or 4xx answer clears those entries from the log.
    auto request = BRCloudRequest::events(events);
    // Set before queueing; both blocks reset it, otherwise no further events would be sent.
    m_sendingEvents = true;
    QPointer<BRCloudManager> self(this);
    request->setDidReturnWithObjectBlock([self, carried](int status, const QVariant&) {
        if (!self)
            return;
        self->m_sendingEvents = false;
        if (status >= 200 && status < 300) {
            // Removes by id, not everything: if 4 to 6 were sent and 7 was logged meanwhile, 7
            // stays for the next send.
            self->m_eventLog->removeEntries(carried);
        } else if (status >= 400 && status < 500) {
            // The service will never take these: they would block the outbox for good.
            qCCritical(lcSync) << "payment events refused by the cloud, status" << status << "- dropped"
                               << carried.size();
            self->m_eventLog->removeEntries(carried);
        } else {
            qCWarning(lcSync) << "payment events not taken, status" << status << "- kept for the next send";
        }
    });
    request->setDidReturnWithErrorBlock([self](const Error&) {
        // The entries stay in the log, so the next send carries them again.
        if (self)
            self->m_sendingEvents = false;
    });
    addRequest(request, SyncSettings::syncingOverCellular());
    return true;
}

// ---- Sync errors ----

void BRCloudManager::handleSyncError(const Error& error, int level) {
    m_lastSyncError = error;
    m_lastSyncErrorLevel = level;
    // Restarting the timer drops earlier errors: in a burst, the last one is judged, kAlertDelayMs
    // after it came in.
    m_alertTimer->start(kAlertDelayMs);
}

void BRCloudManager::judgeSyncError() {
    const qint64 code = m_lastSyncError.code();
    // Code and level have to match together. 503 at level 0, for example, shows nothing.
    if (m_lastSyncErrorLevel == 1 && code == 503) {
        BRApplication::sharedApplication()->showBackgroundError(
            ls(QStringLiteral("Brimlet Cloud Maintenance")),
            ls(QStringLiteral("Brimlet Cloud is temporary not available. Will be back soon!")), 5);
    } else if (m_lastSyncErrorLevel == 0 && code == -1013) {
        BRApplication::sharedApplication()->showBackgroundError(
            ls(QStringLiteral("Brimlet Cloud Authentication")),
            ls(QStringLiteral("Authentication to Brimlet Cloud failed. Please logout and login again.")), 5);
    }
}
