/*
 * Turns requests to sync into runs of the handlers. enableSyncMachinery() makes the handlers and
 * starts listening for pushes; until then the sync calls return without starting anything. sync()
 * and an incoming push both go through startRuns(), which checks account, token and network,
 * queues the runs and then a step that tells the other installations. syncAll() and syncEpisodes()
 * queue runs without that step. The handler list doubles as the on/off state, and its order
 * matters to syncEpisodes().
 */
#include "BRSyncDriver.h"

#include "AMLocalSyncServiceManager.h"
#include "BRApplication.h"
#include "BRCloudManager.h"
#include "BRSyncHandler.h"
#include "DatabaseManager.h"
#include "HVPerform.h"
#include "HVString.h"
#include "NotificationCenter.h"
#include "OperationQueue.h"
#include "ServicesLogging.h"
#include "StoreSync.h"
#include "SyncLogging.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
constexpr double kPushReactionDelay = 0.5;
// Compared with "less than": class 2 is turned away, class 3 may sync.
constexpr int kReachable = 3;
} // namespace

BRSyncDriver::BRSyncDriver(Environment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)) {}

// The push observer's lambda captures this driver, so it has to be removed before the driver is
// gone.
BRSyncDriver::~BRSyncDriver() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

namespace {

// The driver's view of the shared store, network state and cloud manager.
class BRSyncDriverStandardHost : public BRSyncDriver::Host {
public:
    OperationQueue* syncQueue() override {
        return DatabaseManager::sharedDatabaseManager()->syncState()->operationQueue();
    }
    bool isSyncing() const override { return DatabaseManager::sharedDatabaseManager()->isSyncing(); }
    int networkClass() const override {
        return BRApplication::sharedApplication()->networkAccessTechnology();
    }
    // The episode handler must stay first, because syncEpisodes() runs whichever handler is at the
    // front. The three handlers are made from one environment and so share its services object.
    std::vector<std::unique_ptr<BRSyncHandler>> makeHandlers() override {
        BRSyncEnvironment handlers = BRSyncEnvironment::standard(BRCloudManager::sharedManager());
        std::vector<std::unique_ptr<BRSyncHandler>> made;
        made.push_back(std::make_unique<BRSyncEpisodeHandler>(handlers));
        made.push_back(std::make_unique<BRSyncFeedHandler>(handlers));
        made.push_back(std::make_unique<BRSyncBookmarkHandler>(handlers));
        return made;
    }
};

} // namespace

std::shared_ptr<BRSyncDriver> BRSyncDriver::standard() {
    Environment environment;
    environment.cloud = BRCloudManager::sharedManager();
    environment.push = AMLocalSyncServiceManager::sharedManager();
    environment.host = std::make_unique<BRSyncDriverStandardHost>();
    return std::make_shared<BRSyncDriver>(std::move(environment));
}

bool BRSyncDriver::isSyncingEnabled() const {
    return hasAccount();
}

bool BRSyncDriver::hasAccount() const {
    return m_environment.cloud && m_environment.cloud->account();
}

// A call that asks for the present state does nothing, so repeated calls neither delete change
// logs nor register a second observer. It also means that the push identity below is set only on a
// real switch.
void BRSyncDriver::enableSyncMachinery(bool enable) {
    if (enable == isMachineryOn())
        return;
    if (enable) {
        m_handlers = m_environment.host->makeHandlers();
        if (!m_observingPushes) {
            m_observingPushes = true;
            NotificationCenter::defaultCenter().addObserver(
                this, AMLocalSyncServiceManager::kDidReceiveLocalPushNotification,
                [this](const Notification& notification) {
                    // A burst of the same push becomes one reaction.
                    const QVariantMap push = notification.userInfo;
                    coalescedPerform(this, QStringLiteral("localPush"), push, kPushReactionDelay,
                                     [this](const QVariant& value) {
                                         localSyncServiceManagerDidReceiveLocalPush(value.toMap());
                                     });
                },
                m_environment.push);
        }
    } else {
        // The logs are deleted while the handlers still exist, since each handler holds its log
        // and knows the file's path. Clearing the list afterwards is what makes isMachineryOn()
        // false.
        for (const auto& handler : m_handlers)
            handler->deleteChangeLog();
        m_handlers.clear();
        if (m_observingPushes) {
            NotificationCenter::defaultCenter().removeObserver(this);
            m_observingPushes = false;
        }
    }
    // Done for both directions. The identity and device id are set before setEnabled(), so they
    // are in place when the push manager is switched on; without an account the identity is an
    // empty map.
    if (AMLocalSyncServiceManager* push = m_environment.push) {
        const BRCloudAccount* account = m_environment.cloud ? m_environment.cloud->account() : nullptr;
        push->setPushIdentityInfo(account && !account->uuid().isEmpty()
                                      ? QVariantMap{{QStringLiteral("uuid"), account->uuid()}}
                                      : QVariantMap());
        push->setPushDeviceId(uuid());
        push->setEnabled(enable);
    }
}

// A sync asked for while the store is busy is dropped here, not kept for later.
bool BRSyncDriver::mayStart() const {
    return isMachineryOn() && !m_environment.host->isSyncing();
}

// Runs just the classes with local changes: after starring one episode, the feed and bookmark
// handlers stay idle. With no changes the list is empty and nothing is queued.
void BRSyncDriver::sync() {
    std::vector<BRSyncHandler*> changed;
    for (const auto& handler : m_handlers) {
        if (handler->hasLocalChanges())
            changed.push_back(handler.get());
    }
    startRuns(changed);
}

void BRSyncDriver::startRuns(const std::vector<BRSyncHandler*>& handlers) {
    if (!mayStart())
        return;
    const BRCloudAccount* account = m_environment.cloud ? m_environment.cloud->account() : nullptr;
    if (!account || !account->hasCapabilities()) {
        qCCritical(lcApplication) << "not syncing: no account capabilities";
        return;
    }
    if (account->accessToken().isEmpty()) {
        qCCritical(lcApplication) << "not syncing: the account needs its password again";
        return;
    }
    if (m_environment.host->networkClass() < kReachable) {
        qCCritical(lcApplication) << "not syncing: no internet access";
        return;
    }
    OperationQueue* queue = m_environment.host->syncQueue();
    // The classes to tell the others about: those with local changes now, and those whose run
    // reads every object (its callback comes on the main thread, after this returns).
    auto changedClasses = std::make_shared<QStringList>();
    const BRSyncCredentials credentials{account->uuid(), account->accessToken()};
    for (BRSyncHandler* handler : handlers) {
        const QString identifier = handler->objectClassIdentifier();
        // Asked before the run is queued, so the answer describes the log as it was before this
        // run could touch it. The callback below checks the list first, so a class is named once.
        if (handler->hasLocalChanges())
            changedClasses->append(identifier);
        handler->syncWithAccount(credentials, queue, [changedClasses, identifier] {
            if (!changedClasses->contains(identifier))
                changedClasses->append(identifier);
        });
    }
    // A sync started by a push, with nothing changed here, ends at this point. Otherwise two
    // installations could keep answering each other's pushes.
    if (changedClasses->isEmpty())
        return;
    QPointer<AMLocalSyncServiceManager> push(m_environment.push);
    // The queue is serial, so this step comes after the runs added above, and the shared list by
    // then holds what their callbacks added. The work then moves to the main thread, where the
    // QPointer tells whether the push manager still exists.
    queue->addOperation([push, changedClasses] {
        // The push step: after the runs, whether they succeeded or not.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [push, changedClasses] {
                if (!push)
                    return;
                push->setPushID(uuid());
                push->setChangedObjectClasses(*changedClasses);
                push->updatePushInfo();
            },
            Qt::QueuedConnection);
    });
}

// Runs the handlers whether or not they have local changes, which brings in changes made elsewhere
// without waiting for a push. The empty callback means no push is sent afterwards.
void BRSyncDriver::syncAll() {
    if (!mayStart())
        return;
    const BRCloudAccount* account = m_environment.cloud ? m_environment.cloud->account() : nullptr;
    if (!account || !account->hasCapabilities() || account->accessToken().isEmpty())
        return;
    if (m_environment.host->networkClass() < kReachable) {
        qCCritical(lcApplication) << "not syncing: no internet access";
        return;
    }
    const BRSyncCredentials credentials{account->uuid(), account->accessToken()};
    for (const auto& handler : m_handlers)
        handler->syncWithAccount(credentials, m_environment.host->syncQueue(), {});
}

void BRSyncDriver::syncEpisodes() {
    if (!mayStart())
        return;
    const BRCloudAccount* account = m_environment.cloud ? m_environment.cloud->account() : nullptr;
    if (!account || account->accessToken().isEmpty())
        return;
    // front() is valid because mayStart() has just shown that the list is not empty.
    m_handlers.front()->syncWithAccount(BRSyncCredentials{account->uuid(), account->accessToken()},
                                        m_environment.host->syncQueue(), {});
}

// Starts nothing itself; the effect comes with the next run.
void BRSyncDriver::resetIncrementalSync() {
    for (const auto& handler : m_handlers)
        handler->resetChangeLog();
}

void BRSyncDriver::localSyncServiceManagerDidReceiveLocalPush(const QVariantMap& push) {
    const BRCloudAccount* account = m_environment.cloud ? m_environment.cloud->account() : nullptr;
    // Pushes of other accounts are none of ours.
    if (!account || push.value(QStringLiteral("uuid")).toString() != account->uuid())
        return;
    const QStringList classes = push.value(QStringLiteral("changedObjectClasses")).toStringList();
    std::vector<BRSyncHandler*> named;
    // Unlike sync(), this picks a handler even when it has no local changes, because the change to
    // fetch is on the service. A class name that no handler has is ignored.
    for (const auto& handler : m_handlers) {
        if (classes.contains(handler->objectClassIdentifier()))
            named.push_back(handler.get());
    }
    if (!named.empty())
        startRuns(named);
}

// An account already present wins over the legacy one. Connection data that yields no account
// leaves everything as it is.
void BRSyncDriver::convertLegacyAccount(const QByteArray& legacyConnection) {
    if (!m_environment.cloud || hasAccount())
        return;
    if (const auto account = BRCloudAccount::fromLegacyConnection(legacyConnection))
        m_environment.cloud->setAccount(*account);
}

bool BRSyncDriver::addEpisodeEvent(const QString& eventName, CDEpisode* episode) {
    return m_environment.cloud && m_environment.cloud->addEpisodeEvent(eventName, episode);
}
