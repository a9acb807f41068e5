#pragma once

#include <QDateTime>
#include <QStringList>

#include <memory>

class BRAppDelegate;
class BRCloudAccountService;
class BRCrashGuard;
class BRDefaultScriptingServices;
class BRFlattrSignIn;
class BRScripting;
class BRSharingHostBridge;
class BRSingleInstance;
class BRTerminationSignals;
class BRUpdateChecker;
class CredentialsPrompt;
class SecretStore;
class UserNotificationCenter;

// The one place the program is wired. It makes every subsystem in layer order (platform services
// first, then the store and the download manager, playback, sync and sharing, and the shell on
// top), owns what it makes, and hands each subsystem the ports it talks through. main() makes one,
// once this process holds the profile, and launches it; nothing below the shell installs itself.
class BRCompositionRoot {
public:
    explicit BRCompositionRoot(BRSingleInstance& instance);
    ~BRCompositionRoot();
    BRCompositionRoot(const BRCompositionRoot&) = delete;
    BRCompositionRoot& operator=(const BRCompositionRoot&) = delete;

    // Shows the program, opening the URLs and files it was started with.
    void launch(const QStringList& uris);

    // What the shell's classes are handed.
    SecretStore& secrets() const { return *m_secrets; }

private:
    class ShellServices;

    // Each layer's wiring, lowest first.
    void wirePlatform();
    void wirePlaybackAndCloud();
    void wireSharing();
    void wireShell(BRSingleInstance& instance);
    // The store, with the cloud sync's driver and the cloud account's keyring, first of the
    // launch's managers.
    void makeStore();
    // Once the store exists (made at launch): the subscription manager and the download manager
    // serve it, and the subscription manager reaches the cloud and the download manager.
    void connectStore();
    // The engine's neighbours, as the launch makes the session.
    void makeAudioSession();
    // Once the sharing host exists (it is made at launch, after the store): the store's sharing
    // events and the first-run window's Flattr step reach it.
    void connectSharingHost();

    std::shared_ptr<SecretStore> m_secrets;
    std::shared_ptr<UserNotificationCenter> m_notifications;
    std::shared_ptr<CredentialsPrompt> m_credentials;
    std::unique_ptr<BRCloudAccountService> m_cloudAccount;
    std::unique_ptr<BRSharingHostBridge> m_sharingHost;
    std::unique_ptr<BRFlattrSignIn> m_flattr;
    std::unique_ptr<BRTerminationSignals> m_terminationSignals;
    std::unique_ptr<ShellServices> m_services;
    std::unique_ptr<BRCrashGuard> m_crashGuard;
    std::unique_ptr<BRUpdateChecker> m_updateChecker;
    std::unique_ptr<BRAppDelegate> m_delegate;
    std::unique_ptr<BRDefaultScriptingServices> m_scriptingServices;
    std::unique_ptr<BRScripting> m_scripting;
    // When this run began: files of writes older than this were left by an earlier run.
    QDateTime m_started = QDateTime::currentDateTime();
};
