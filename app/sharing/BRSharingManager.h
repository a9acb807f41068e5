#pragma once

#include "BRActivity.h"
#include "BRActivityManager.h"
#include "BROAuthWindowController.h"
#include "BRSharingPlugin.h"
#include "CommandTarget.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class AlertPresenter;
class CredentialsPrompt;
class BRAccountStore;
class BRActivityManager;
class CDEpisode;
class CDFeed;
class ManagedObject;
class QAction;
class QMenu;
class QWidget;
class StoreSharing;
class UserNotificationCenter;
class WindowSharing;

inline const QString kSharingManagerDidChangeServiceAvailabilityNotification =
    QStringLiteral("BRSharingManagerDidChangeServiceAvailabilityNotification");

// The sharing host: loads the sharing plug-ins (the built-in folder, then the user's), keeps their
// services in load order, builds share menus, runs shares with an activity, signs services in,
// switches them on and off ("<name>_Enabled") and hands them playback and star events.
// Main thread only.
class BRSharingManager : public QObject, public CommandTarget {
    Q_OBJECT
public:
    enum ShareType { ShareCurrent = 0, ShareLink = 1, ShareFeed = 2, ShareEpisode = 3 };

    struct Folders {
        QString builtIn;
        QString user;
    };

    // A host of its own (tests); nothing is loaded until loadPlugins().
    explicit BRSharingManager(QObject* parent = nullptr);
    ~BRSharingManager() override;

    // The application's host: created on the first call, which loads the built-in and the user's
    // plug-ins, and kept for the life of the process.
    static BRSharingManager* sharedManager();
    // The application's host once it has been made, else null (windows shown without one, in tests).
    static BRSharingManager* existingManager();
    // Deletes the application's host, so that a test can start without one.
    static void resetSharedManagerForTesting();

    // The host as the library store (star events) and the main window (its selection and share
    // menus) see it, handed to them by the application's wiring; each does nothing once the host
    // is gone.
    std::shared_ptr<StoreSharing> storeSharing();
    std::shared_ptr<WindowSharing> windowSharing();

    // The plug-ins that come with the program: the setting "BuiltInPlugInsPath", else the folder
    // next to the program the build names.
    static QString builtInPlugInsPath();
    // The user's plug-ins folder (created when missing), or empty when it cannot be created.
    static QString externalPlugInsPath();

    // Loads the built-in folder, then the user's (results dropped; failures are logged).
    void loadPlugins(const Folders& folders);
    // A "*.brplugin" bundle, or every bundle found in a folder at any depth.
    bool loadPluginsAtPath(const QString& path, Error* error);
    // Moves the bundle into the user's folder and loads it. A bundle of the same file name is put
    // aside first and comes back when the new one cannot be moved in; restartRequired then tells
    // that one was replaced.
    bool installPluginAtPath(const QString& path, Error* error, bool* restartRequired);
    void setUserPlugInsPath(const QString& path) { m_userPlugInsPath = path; }

    // Adds services as a loaded plug-in would (each a QObject implementing BRSharingService);
    // those whose name is taken already are dropped.
    void addServices(const QList<QObject*>& services);
    // The loaded services in load order.
    QList<QObject*> services() const;
    static BRSharingService* service(QObject* object);

    // ---- switches ----
    bool isEnabledForService(QObject* service) const;
    void setEnabled(bool enabled, QObject* service);

    // ---- the current items ----
    CDFeed* feed() const { return m_feed; }
    void setFeed(CDFeed* feed) { m_feed = feed; }
    CDEpisode* episode() const { return m_episode; }
    void setEpisode(CDEpisode* episode) { m_episode = episode; }
    QUrl linkURL() const { return m_linkURL; }
    void setLinkURL(const QUrl& url) { m_linkURL = url; }
    QString linkTitle() const { return m_linkTitle; }
    void setLinkTitle(const QString& title) { m_linkTitle = title; }
    // The widget a share started from; its bounds in window coordinates are noted now.
    void setHostInfo(QWidget* view);
    BRSharingHostInfo hostInfo() const;

    // ---- menus ----
    // A new menu (owned by the caller) with the switched-on services of each group (empty: 0, 3, 1,
    // 4, 5), sections separated; its items validate before it shows and share when picked.
    QMenu* sharingMenuForGroups(const QList<qint64>& groups, int type, QWidget* parent = nullptr);
    // The same items (separators included) for a menu that routes its commands (the main menu).
    QList<QAction*> sharingMenuItemsForGroups(const QList<qint64>& groups, int type, QObject* parent);
    static QObject* serviceOfItem(const QAction* item);

    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

    // ---- shares ----
    void shareFeed(CDFeed* feed, QObject* service);
    void shareEpisode(CDEpisode* episode, QObject* service);
    void shareLinkURL(const QUrl& url, const QString& title, QObject* service);

    // ---- sign-in ----
    // Signs the service in unless it needs no account or has one; completion runs once signed in
    // (never when the user gives up).
    void signInService(QObject* service, std::function<void()> completion);
    // A redirect back from a sign-in page ("brimlet:///oauth/...").
    void handleOAuthCallbackURL(const QUrl& url);
    QWidget* modalWindow() const { return m_modalWindow; }
    void setModalWindow(QWidget* window) { m_modalWindow = window; }
    BROAuthWindowController* oAuthWindowController() const { return m_oAuthWindowController; }
    // Whether the store holds an account of the service's type.
    bool hasAccount(QObject* service) const;
    // Signs the service out: removes every account of its type.
    void removeAccounts(QObject* service);

    // ---- events ----
    void triggerEvent(qint64 event, ManagedObject* object);

    // ---- what the application provides (tests put in their own) ----
    BRAccountStore* accountStore() const { return m_accountStore; }
    void setAccountStore(BRAccountStore* store) { m_accountStore = store; }
    void setActivityManager(BRActivityManager* manager) { m_activityManager = manager; }
    // Where finished shares are announced; without one they are not.
    void setUserNotifications(std::shared_ptr<UserNotificationCenter> notifications) {
        m_userNotifications = std::move(notifications);
    }
    // Who asks for the user name and password of a service that signs in with them (none: the
    // credentials window).
    void setCredentialsPrompt(std::shared_ptr<CredentialsPrompt> prompt) { m_prompt = std::move(prompt); }
    // How a failed share is shown (the standard alerts unless set).
    void setAlertPresenter(AlertPresenter* alerts) { m_alerts = alerts; }
    BRActivityManager* activityManager() const;
    // Whether a sheet is attached to the main window (then no share item is enabled).
    void setMainWindowHasSheet(std::function<bool()> test) { m_mainWindowHasSheet = std::move(test); }
    // Milliseconds before a share whose credentials were refused starts again.
    void setRetryDelay(int milliseconds) { m_retryDelayMs = milliseconds; }

Q_SIGNALS:
    void serviceAvailabilityChanged();

private:
    using Retry = std::function<void()>;
    BRSharingCompletionHandler completionForShare(QObject* service, const QString& subtitle, Retry retry,
                                                  BRActivityPtr activity);
    BRSharingCompletionHandler onceOnMain(BRSharingCompletionHandler handler);
    // The activity a share shows in the list until it reports.
    BRActivityPtr addShareActivity(const QString& title, QObject* service);
    bool initializeSharing(QObject* service, std::function<void()> authorizedBlock);
    bool startWebSignIn(QObject* service);
    void openOAuthAuthorizationDialog(QObject* service, const QUrl& url);
    void cancelSignInActivity(const QString& accountType);
    BRActivityPtr pendingSignIn(QObject* service) const;
    void accountsDidChange(const QVariantMap& userInfo);
    void accessRequestDidFail(const QVariantMap& userInfo);
    QList<QAction*> itemsForGroup(qint64 group, const QString& action, QObject* parent);
    bool loadBundle(const QString& path, Error* error);
    bool loadDirectory(const QString& path, Error* error);

    QList<QPointer<QObject>> m_services;
    CDFeed* m_feed = nullptr;
    CDEpisode* m_episode = nullptr;
    QUrl m_linkURL;
    QString m_linkTitle;
    QPointer<QWidget> m_hostView;
    QRect m_hostRect;
    QPointer<QWidget> m_modalWindow;
    QPointer<BROAuthWindowController> m_oAuthWindowController;
    BRAccountStore* m_accountStore = nullptr;
    QPointer<BRActivityManager> m_activityManager;
    std::shared_ptr<UserNotificationCenter> m_userNotifications;
    std::shared_ptr<CredentialsPrompt> m_prompt;
    AlertPresenter* m_alerts = nullptr;
    std::function<bool()> m_mainWindowHasSheet;
    QHash<const BRActivity*, std::function<void()>> m_waitingActions;
    QString m_userPlugInsPath;
    int m_retryDelayMs = 500;
};
