#include "BRCompositionRoot.h"

#include "AtomicFile.h"
#include "AudioSession.h"
#include "AvahiServiceDiscovery.h"
#include "BRAppDelegate.h"
#include "BRApplication.h"
#include "BRCloudAccountService.h"
#include "BRCloudManager.h"
#include "BRCrashGuard.h"
#include "BRDefaultScriptingServices.h"
#include "BRDefaultShellServices.h"
#include "BRGettingStartedWindowController.h"
#include "BRManagedObjectContext.h"
#include "BRMetadataModel.h"
#include "BRMetadataPlaybackSource.h"
#include "BROAuth2AccountStore.h"
#include "BROAuthWindowController.h"
#include "BRScripting.h"
#include "BRSharingHostBridge.h"
#include "BRSharingManager.h"
#include "BRSingleInstance.h"
#include "BRStartupGuard.h"
#include "BRSyncDriver.h"
#include "BRTerminationSignals.h"
#include "BRUpdateChecker.h"
#include "CacheManager.h"
#include "CacheManagerStoreDownloads.h"
#include "CacheManagerSubscriptionDownloads.h"
#include "CredentialsPrompt.h"
#include "DatabaseManager.h"
#include "LibsecretSecretStore.h"
#include "Localization.h"
#include "PlaybackEnvironment.h"
#include "StandardFolders.h"
#include "StoreSharing.h"
#include "SubscriptionCloud.h"
#include "SubscriptionManager.h"
#include "UserNotificationCenterDBus.h"

#include <QDBusConnection>
#include <QThreadPool>
#include <QTimer>

namespace {

// The cloud manager as the subscription manager sees it: whether a feed lives on the cloud's web
// front end, and the account's credentials for it.
class CloudForSubscriptions : public SubscriptionCloud {
public:
    bool urlIsBrimletCloudURL(const Url& url) override { return BRCloudManager::urlIsBrimletCloudURL(url); }
    bool accountCredentials(QString* uuid, QString* accessToken) override {
        const BRCloudAccount* account = BRCloudManager::sharedManager()->account();
        if (!account || account->accessToken().isEmpty())
            return false;
        if (uuid)
            *uuid = account->uuid();
        if (accessToken)
            *accessToken = account->accessToken();
        return true;
    }
};

// The cloud manager as the player sees it: the payment events of finished episodes.
class CloudForPlayback : public PlaybackCloud {
public:
    bool addEpisodeEvent(const QString& type, CDEpisode* episode) override {
        return BRCloudManager::sharedManager()->addEpisodeEvent(type, episode);
    }
};

} // namespace

// The launch's steps as the application delegate takes them; the sharing host, made among them,
// is connected to the store and the first-run window as soon as it exists.
class BRCompositionRoot::ShellServices : public BRDefaultShellServices {
public:
    explicit ShellServices(BRCompositionRoot& root)
        : BRDefaultShellServices(root.m_flattr.get()), m_root(root) {}
    void createAudioSession() override {
        // The store is made first: restoring the session reads it.
        m_root.makeStore();
        m_root.makeAudioSession();
    }
    void createDatabaseManager() override {
        BRDefaultShellServices::createDatabaseManager();
        m_root.connectStore();
    }
    void createSharingManager() override {
        BRDefaultShellServices::createSharingManager();
        m_root.connectSharingHost();
    }

private:
    BRCompositionRoot& m_root;
};

BRCompositionRoot::BRCompositionRoot(BRSingleInstance& instance) {
    wirePlatform();
    wirePlaybackAndCloud();
    wireSharing();
    wireShell(instance);
}

BRCompositionRoot::~BRCompositionRoot() {
    // The shell goes first, then what it was handed.
    m_scripting.reset();
    m_scriptingServices.reset();
    m_delegate.reset();
    m_updateChecker.reset();
    m_crashGuard.reset();
    m_services.reset();
    m_terminationSignals.reset();
}

void BRCompositionRoot::wirePlatform() {
    // A library that cannot be opened ends the program before anything shows: say so (the store's
    // own alert has explained it already where the interface was up to show it).
    DatabaseManager::setFatalExitHandler([](int) {
        BRStartupGuard::failToStart(ls(QStringLiteral("its library in %1 can not be opened."))
                                        .arg(DatabaseManager::pathToDocuments()),
                                    BRApplication::sharedApplication()->hasBackgroundErrorPresenter());
    });
    // Feed passwords, the cloud account's token and the sharing accounts' tokens go to the
    // desktop's keyring.
    m_secrets = std::make_shared<LibsecretSecretStore>();
    // New episodes and finished shares are announced through the desktop's notification service.
    m_notifications = std::make_shared<UserNotificationCenterDBus>();
    // Servers that want a user name and password ask for them in the credentials window.
    m_credentials = CredentialsPrompt::makeWindowPrompt();
}

void BRCompositionRoot::makeStore() {
    // The cloud account's token is in the keyring; the sync driver reads the account as the store
    // starts.
    BRCloudManager::sharedManager()->setSecretStore(m_secrets);
    DatabaseManager::makeSharedDatabaseManager(BRSyncDriver::standard());
}

void BRCompositionRoot::connectStore() {
    DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
    // Writes cut short by a kill in an earlier run leave their new files in Brimlet's folders; they
    // go now, off the main thread (the artwork folder holds thousands of files).
    const QStringList written{StandardFolders::configFolder(),     StandardFolders::stateFolder(),
                              DatabaseManager::pathToDocuments(),  store->imageCacheURL().toLocalFile(),
                              store->fileCacheURL().toLocalFile(), BRMetadataImage::cacheFolder()};
    QThreadPool::globalInstance()->start([written, started = m_started] {
        for (const QString& folder : written)
            if (!folder.isEmpty())
                AtomicFile::removeLeftovers(folder, started);
    });
    // Feed passwords go to the desktop's keyring.
    store->objectContext()->setSecretStore(m_secrets);
    // The subscription manager serves the store's automatic downloads and forced updates, and
    // reaches the cloud for feeds on its web front end.
    SubscriptionManager* subscriptions = SubscriptionManager::sharedSubscriptionManager();
    store->setSubscriptions(SubscriptionManager::storeSubscriptions());
    subscriptions->setCloud(std::make_shared<CloudForSubscriptions>());
    subscriptions->setUserNotifications(m_notifications);
    // The store and the subscription manager reach the download manager through these (marking
    // played, deleting episodes, automatic downloads, unsubscribing).
    store->setDownloads(std::make_shared<CacheManagerStoreDownloads>());
    subscriptions->setDownloads(std::make_shared<CacheManagerSubscriptionDownloads>());
    // The download manager reads its queue and file index from the store as it is made: made here,
    // once the store exists, before the window asks it. Its downloads are shared with other
    // instances on the local network, found through avahi.
    CacheManager::makeSharedCacheManager([] {
        return std::make_unique<AvahiServiceDiscovery>();
    })->setCredentialsPrompt(m_credentials);
}

void BRCompositionRoot::makeAudioSession() {
    // The engine reads each episode's chapters and pictures through the metadata reader, plays a
    // downloaded episode from its file, and tells the sharing host and the cloud account (whose
    // payments follow finished episodes) what was played. Making the session restores the saved one.
    PlaybackEnvironment neighbours;
    neighbours.metadata = std::make_shared<BRMetadataPlaybackSource>();
    neighbours.downloads = sharedPlaybackDownloads();
    neighbours.sharing = BRSharingHostBridge::playbackSharing();
    neighbours.cloud = std::make_shared<CloudForPlayback>();
    AudioSession::makeSharedAudioSession(neighbours);
}

void BRCompositionRoot::wirePlaybackAndCloud() {
    // The playback engine's neighbours are handed over as the launch makes the session
    // (makeAudioSession), the subscription manager's cloud as it makes the store (connectStore).
    // The Sync pane and the first-run window sign in, create an account and sign out here.
    m_cloudAccount = std::make_unique<BRCloudAccountService>();
}

void BRCompositionRoot::wireSharing() {
    // Before any web view exists: sign-in pages send the browser back to the application's scheme.
    BROAuthWindowController::registerApplicationScheme();
    // The sharing services' accounts keep their tokens in the desktop's keyring. The store is
    // published for the plug-ins before the host is made (the host and the plug-ins it loads find
    // it there) and lives as long as the application object, as the host does.
    if (!BRAccountStore::shared())
        BRAccountStore::setShared(new BROAuth2AccountStore(m_secrets, QCoreApplication::instance()));
    // Redirects and plug-in installs from outside reach the host through this.
    m_sharingHost = std::make_unique<BRSharingHostBridge>();
    // The first-run window's Flattr step asks the host once it is made (connectSharingHost).
    m_flattr = std::make_unique<BRFlattrSignIn>();
}

void BRCompositionRoot::connectSharingHost() {
    BRSharingManager* host = BRSharingManager::sharedManager();
    host->setUserNotifications(m_notifications);
    host->setCredentialsPrompt(m_credentials);
    // Starring an episode reaches the sharing services.
    DatabaseManager::sharedDatabaseManager()->setSharing(host->storeSharing());
    // The first-run window offers the Flattr sign-in when the host has the service.
    m_flattr->setHost(host);
}

void BRCompositionRoot::wireShell(BRSingleInstance& instance) {
    m_terminationSignals = std::make_unique<BRTerminationSignals>();
    m_services = std::make_unique<ShellServices>(*this);
    m_crashGuard = std::make_unique<BRCrashGuard>();
    m_updateChecker = std::make_unique<BRUpdateChecker>();
    BRShellPorts ports;
    ports.cloud = m_cloudAccount.get();
    ports.flattr = m_flattr.get();
    ports.sharingHost = m_sharingHost.get();
    m_delegate = std::make_unique<BRAppDelegate>(*m_services, *m_crashGuard, *m_updateChecker,
                                                 BRAppDelegate::Options(), ports);
    // The first-run window runs modally: from the event loop, so that quitting while it is open
    // ends the program.
    BRAppDelegate* delegate = m_delegate.get();
    m_services->setGettingStartedPresenter(
        [delegate] { QTimer::singleShot(0, delegate, [delegate] { delegate->showGettingStarted(); }); });
    // The player window the last run left open comes back with the main window.
    m_services->setPlayerPresenter([delegate] { delegate->showPlayer(); });
    QObject::connect(&instance, &BRSingleInstance::openRequested, delegate, &BRAppDelegate::openURLs);
    QObject::connect(&instance, &BRSingleInstance::activated, delegate,
                     &BRAppDelegate::applicationShouldHandleReopen);
    // Scripts reach the running instance on the same bus object.
    m_scriptingServices = std::make_unique<BRDefaultScriptingServices>();
    m_scripting = std::make_unique<BRScripting>(*m_scriptingServices);
    if (QDBusConnection::sessionBus().isConnected())
        m_scripting->exportOn(&instance, QDBusConnection::sessionBus(),
                              BRSingleInstance::objectPathFor(BRSingleInstance::defaultServiceName()));
}

void BRCompositionRoot::launch(const QStringList& uris) {
    m_delegate->launch(uris);
}
