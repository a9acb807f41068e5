/*
 * Keeps the list of sharing services that plug-ins offer, builds menus from it, and carries each
 * share through sign-in, progress display and outcome. A picked menu item leads to a share method,
 * which first asks initializeSharing; if no account exists yet, the share is parked and started
 * again from the top once an account arrives. Parked web sign-ins live in m_waitingActions, keyed
 * by their activity, and are ended by an account change, a failed request or a cancelled window.
 * Services may answer late and on another thread, so their handlers are wrapped to run once, on
 * the main thread, while the host exists.
 */
#include "BRSharingManager.h"

#include "AlertPresenter.h"
#include "BRAccountStore.h"
#include "BRActivityManager.h"
#include "BRApplication.h"
#include "BROAuth2AccountStore.h"
#include "BROAuthWindowController.h"
#include "BRPluginBundle.h"
#include "BRSharingObjects.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CommandRouter.h"
#include "CredentialsPrompt.h"
#include "Localization.h"
#include "MainThread.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "SharingLogging.h"
#include "StandardFolders.h"
#include "StoreSharing.h"
#include "UserDefaults.h"
#include "UserNotificationCenter.h"
#include "WindowSharing.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

const QString kBundleExtension = QStringLiteral("brplugin");
const QString kShareLink = QStringLiteral("_shareLinkMenuItem:");
const QString kShareFeed = QStringLiteral("_shareFeedMenuItem:");
const QString kShareEpisode = QStringLiteral("_shareEpisodeMenuItem:");
const QString kShareCurrent = QStringLiteral("_shareMenuItem:");
// Dynamic property that ties a menu item to its service: itemsForGroup sets it and serviceOfItem
// reads it back, so an item without it can neither be validated nor performed.
const char* const kServiceProperty = "sharingService";
const QString kSharingServiceKey = QStringLiteral("sharingService");

// An unknown type falls back to the "current" action, which is not settled here: validateMenuItem
// and performAction resolve it to the episode or the feed when the item is used.
QString actionForType(int type) {
    switch (type) {
    case BRSharingManager::ShareLink:
        return kShareLink;
    case BRSharingManager::ShareFeed:
        return kShareFeed;
    case BRSharingManager::ShareEpisode:
        return kShareEpisode;
    default:
        return kShareCurrent;
    }
}

// Only the last suffix is cut from the name, so "My.Tool.brplugin" is reported as "My.Tool". The
// name goes in after the lookup, because the placeholder is part of the text that gets localized.
Error validationError(const QString& path) {
    const QString name = QFileInfo(path).completeBaseName();
    return Error(
        kBrimletErrorDomain, 0,
        ls(QStringLiteral("Validation of extension „%@“ failed.")).replace(QStringLiteral("%@"), name),
        ls(QStringLiteral("Please inform the extension's vendor about this problem.")));
}

// The switch is stored under the service's name, for example "Mail_Enabled" for a service called
// "Mail", so two services of one name share one switch and a renamed service starts with the
// default again.
QString enabledKey(BRSharingService* service) {
    return QStringLiteral("%1_Enabled").arg(service->name());
}

QObject* serviceIn(const QVariant& userInfo) {
    return userInfo.toMap().value(kSharingServiceKey).value<QObject*>();
}

// An account store for a host made without one published (the application publishes its own, on
// the desktop's keyring, before it makes the host): its tokens last for this run only.
BRAccountStore* standardAccountStore() {
    // The static initializer runs once, so later hosts get the same store. The application object
    // is its parent and therefore deletes it.
    static BROAuth2AccountStore* store = [] {
        auto* created = new BROAuth2AccountStore(nullptr, QCoreApplication::instance());
        BRAccountStore::setShared(created);
        return created;
    }();
    return store;
}

// Passes the store's events on to the host. The guarded pointer lets the adapter outlive the host:
// its calls then do nothing.
class StoreSharingAdapter : public StoreSharing {
public:
    explicit StoreSharingAdapter(BRSharingManager* host) : m_host(host) {}
    void triggerEvent(qint64 event, CDEpisode* episode) override {
        if (m_host)
            m_host->triggerEvent(event, episode);
    }

private:
    QPointer<BRSharingManager> m_host;
};

// Gives windows access to the host without tying their lifetimes together: once the host is gone,
// setters do nothing and the menu is empty.
class WindowSharingAdapter : public WindowSharing {
public:
    explicit WindowSharingAdapter(BRSharingManager* host) : m_host(host) {}
    void setFeed(CDFeed* feed) override {
        if (m_host)
            m_host->setFeed(feed);
    }
    void setEpisode(CDEpisode* episode) override {
        if (m_host)
            m_host->setEpisode(episode);
    }
    void setLinkURL(const Url& url) override {
        if (m_host)
            m_host->setLinkURL(url.toQUrl());
    }
    void setLinkTitle(const QString& title) override {
        if (m_host)
            m_host->setLinkTitle(title);
    }
    // Only the "view" entry is used. A missing entry, or an object that is no widget, arrives as
    // null and so clears the host view.
    void setHostInfo(const QVariantMap& hostInfo) override {
        if (m_host)
            m_host->setHostInfo(
                qobject_cast<QWidget*>(hostInfo.value(QStringLiteral("view")).value<QObject*>()));
    }
    // The host's items, each sharing through the host when picked (and still allowed then).
    QList<SharingMenuItem> sharingMenuForGroups(const QList<int>& groups, MenuKind kind) override {
        if (!m_host)
            return {};
        // All actions of this menu are children of one holder, and each entry's closure keeps a
        // share of it. The actions thus live until the last entry is dropped, and deleteLater puts
        // off their destruction to the event loop, so it cannot happen in the middle of an
        // action's own call.
        const std::shared_ptr<QObject> holder(new QObject, [](QObject* items) { items->deleteLater(); });
        QPointer<BRSharingManager> host(m_host);
        QList<SharingMenuItem> items;
        for (QAction* action : m_host->sharingMenuItemsForGroups(QList<qint64>(groups.begin(), groups.end()),
                                                                 int(kind), holder.get())) {
            if (action->isSeparator()) {
                items.append({QString(), true, {}});
                continue;
            }
            // These entries carry no enabled state, so an item that cannot be used now is left
            // out, while sharingMenuForGroups shows it disabled.
            if (!m_host->validateMenuItem(action))
                continue;
            // The entry may be picked long after the list was built, when the episode, the feed or
            // a pending sign-in has changed, hence the second validation.
            items.append({action->text(), false, [host, holder, action] {
                              if (host && host->validateMenuItem(action))
                                  host->performAction(CommandRouter::actionOf(action), action);
                          }});
        }
        return items;
    }

private:
    QPointer<BRSharingManager> m_host;
};

} // namespace

// ---- construction and loading ----

BRSharingManager::BRSharingManager(QObject* parent) : QObject(parent) {
    m_accountStore = BRAccountStore::shared();
    if (!m_accountStore)
        m_accountStore = standardAccountStore();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, kAccountStoreAccountsDidChangeNotification,
                       [this](const Notification& note) { accountsDidChange(note.userInfo); });
    center.addObserver(this, kAccountStoreDidFailToRequestAccessNotification,
                       [this](const Notification& note) { accessRequestDidFail(note.userInfo); });
}

// The cancel block has to go before the window does: the guarded pointer it holds is still set
// while this destructor runs, so a cancel reported during the window's deletion would work on a
// half-destroyed host.
BRSharingManager::~BRSharingManager() {
    if (m_oAuthWindowController) {
        m_oAuthWindowController->setDidCancelBlock({});
        delete m_oAuthWindowController;
    }
}

namespace {
BRSharingManager* gSharedManager = nullptr;
} // namespace

// Answers null until sharedManager has been called, so a caller can ask for the host without
// causing plug-ins to be loaded.
BRSharingManager* BRSharingManager::existingManager() {
    return gSharedManager;
}

void BRSharingManager::resetSharedManagerForTesting() {
    if (!gSharedManager)
        return;
    // The global is cleared before the destructor starts, so code reached from the destructor gets
    // null from existingManager and not the dying object.
    delete std::exchange(gSharedManager, nullptr);
}

BRSharingManager* BRSharingManager::sharedManager() {
    BRSharingManager*& manager = gSharedManager;
    if (!manager) {
        // Published before loading, so that a plug-in's construction that reaches back finds it.
        manager = new BRSharingManager(QCoreApplication::instance());
        manager->loadPlugins({builtInPlugInsPath(), externalPlugInsPath()});
    }
    return manager;
}

std::shared_ptr<StoreSharing> BRSharingManager::storeSharing() {
    return std::make_shared<StoreSharingAdapter>(this);
}

std::shared_ptr<WindowSharing> BRSharingManager::windowSharing() {
    return std::make_shared<WindowSharingAdapter>(this);
}

// A non-empty user default takes precedence over the folder next to the executable.
QString BRSharingManager::builtInPlugInsPath() {
    const QString setting =
        UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("BuiltInPlugInsPath"));
    if (!setting.isEmpty())
        return setting;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(BRIMLET_PLUGINS_FOLDER));
}

// The folder is created on demand. An empty answer means that this failed, and loadPlugins then
// skips the user's folder.
QString BRSharingManager::externalPlugInsPath() {
    const QString path = StandardFolders::plugInsFolder();
    if (!QDir().mkpath(path)) {
        qCCritical(lcSharing).noquote()
            << QStringLiteral("Could not create external plug-in directory at path '%1' (%2).")
                   .arg(path, QStringLiteral("the folder cannot be made"));
        return {};
    }
    return path;
}

// The built-in folder is loaded first, which decides name clashes: addServices drops a later
// service whose name is taken, so a user's plug-in cannot displace a built-in service. The user
// folder is remembered as the place where installPluginAtPath puts new bundles.
void BRSharingManager::loadPlugins(const Folders& folders) {
    m_userPlugInsPath = folders.user;
    if (!folders.builtIn.isEmpty() && QFileInfo::exists(folders.builtIn))
        loadPluginsAtPath(folders.builtIn, nullptr);
    if (!folders.user.isEmpty())
        loadPluginsAtPath(folders.user, nullptr);
}

// Sorts a path into one of three cases: a plain folder is walked by loadDirectory, which calls
// back here for each entry, a ".brplugin" entry of any letter case is loaded, and any other file
// is refused.
bool BRSharingManager::loadPluginsAtPath(const QString& path, Error* error) {
    const QFileInfo info(path);
    const bool exists = info.exists();
    const bool isFolder = info.isDir();
    const bool hasExtension = info.suffix().compare(kBundleExtension, Qt::CaseInsensitive) == 0;
    if (!exists) {
        qCCritical(lcSharing).noquote() << QStringLiteral("Plugin at path '%1' does not exist.").arg(path);
        return false;
    }
    if (!hasExtension && isFolder) {
        Error inner;
        loadDirectory(path, &inner);
        if (error)
            *error = inner;
        // True says only that the folder was handled. Bundles in it may have been refused, and the
        // caller learns of that through the error, so both have to be looked at.
        return true;
    }
    if (!hasExtension) {
        qCCritical(lcSharing).noquote()
            << QStringLiteral("Plugin '%1' doesn't have proper file extension.").arg(info.fileName());
        if (error)
            *error = validationError(path);
        return false;
    }
    return loadBundle(path, error);
}

bool BRSharingManager::loadDirectory(const QString& path, Error* error) {
    const QDir folder(path);
    if (!folder.isReadable()) {
        if (error)
            *error =
                Error(kBrimletErrorDomain, 0, QStringLiteral("The folder '%1' cannot be read.").arg(path));
        return false;
    }
    // Hidden entries too; links to folders are not followed, so a loop of links cannot recur.
    const QFileInfoList entries = folder.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // A link with the bundle extension is let through, since it goes to loadBundle and its
        // checks and is not walked as a folder.
        if (entry.isSymLink() && entry.isDir() &&
            entry.suffix().compare(kBundleExtension, Qt::CaseInsensitive) != 0)
            continue;
        // The result is ignored on purpose of the walk: one refused bundle must not keep its
        // neighbours from loading. Entries come in name order, so of two bundles offering the same
        // service name the first by name wins.
        loadPluginsAtPath(entry.filePath(), error);
    }
    return true;
}

// Nothing is added to the service list unless the bundle passes its checks and yields a root
// object. The log gets the exact reason, while the caller gets the general validation error.
bool BRSharingManager::loadBundle(const QString& path, Error* error) {
    const QString name = QFileInfo(path).fileName();
    QString reason;
    BRSharingPlugin* plugin = BRPluginBundle(path).load(&reason);
    if (!plugin) {
        qCCritical(lcSharing).noquote()
            << QStringLiteral("Plugin '%1' 's principle class doesn't implement BRSharingPlugin protocol.")
                   .arg(name);
        qCCritical(lcSharing).noquote() << QStringLiteral("Plugin '%1' refused: %2").arg(name, reason);
        if (error)
            *error = validationError(path);
        return false;
    }
    addServices(plugin->shareTargets());
    return true;
}

void BRSharingManager::addServices(const QList<QObject*>& services) {
    // Names taken before this set: two services of one plug-in may share a name.
    QStringList loaded;
    // The taken names are collected once, before anything is added. If "Mail" is already loaded, a
    // new "Mail" is skipped, but two new services both called "Notes" from the same plug-in are
    // both kept.
    for (QObject* object : this->services())
        loaded << service(object)->name();
    for (QObject* object : services) {
        BRSharingService* candidate = service(object);
        if (!candidate) {
            qCCritical(lcSharing).noquote()
                << QStringLiteral("a plug-in offered an object that is no service");
            continue;
        }
        if (!loaded.contains(candidate->name()))
            m_services << object;
    }
}

// Services are held by guarded pointers, so ones destroyed meanwhile are filtered out here.
// Callers iterate over a list of their own, which stays valid if m_services changes during a call
// into a service.
QList<QObject*> BRSharingManager::services() const {
    QList<QObject*> list;
    for (const QPointer<QObject>& object : m_services)
        if (object)
            list << object.data();
    return list;
}

// Answers null for a null object and for one that does not declare the service interface, so
// callers can test the result alone.
BRSharingService* BRSharingManager::service(QObject* object) {
    return qobject_cast<BRSharingService*>(object);
}

namespace {

// A link is removed as a link and its target is left alone. A dangling link does not count as
// existing, so isSymLink is asked as well; otherwise it would stay and be in the way of a rename.
void removeEntry(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else if (info.exists() || info.isSymLink())
        QFile::remove(path);
}

// Moves a file or folder. A bundle opened from another file system (a USB stick, a tmpfs) cannot be
// renamed into place: it is copied, and the original removed once the copy is whole.
bool moveEntry(const QString& from, const QString& to) {
    namespace fs = std::filesystem;
    const fs::path source(QFile::encodeName(from).toStdString());
    const fs::path target(QFile::encodeName(to).toStdString());
    std::error_code failure;
    fs::rename(source, target, failure);
    if (!failure)
        return true;
    // Only a move across file systems is worth a copy. After any other failure the source is still
    // in its place and the target was not made.
    if (failure != std::errc::cross_device_link)
        return false;
    // Links are copied as links. Following them would turn a link that leads out of the bundle
    // into an ordinary file, and the later bundle check could no longer see it.
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, failure);
    if (failure) {
        removeEntry(to);
        return false;
    }
    // The copy is complete at this point, so a source that cannot be removed costs a warning only
    // and the move still counts as done.
    fs::remove_all(source, failure);
    if (failure)
        qCWarning(lcSharing).noquote()
            << QStringLiteral("File at '%1' was copied but can not be removed.").arg(from);
    return true;
}

} // namespace

// For "Foo.brplugin" the steps are: move to ".Foo.brplugin.installing", check it there, rename an
// installed one to ".Foo.brplugin.replaced", rename the staged one into place, delete the replaced
// one, and load. The source is moved, not copied, so each failure before the final rename tries to
// bring it back to where it came from.
bool BRSharingManager::installPluginAtPath(const QString& path, Error* error, bool* restartRequired) {
    // The remembered folder is empty until loadPlugins has been given one; the standard folder is
    // used then.
    const QString folder = m_userPlugInsPath.isEmpty() ? externalPlugInsPath() : m_userPlugInsPath;
    const QString name = QFileInfo(path).fileName();
    const QString destination = QDir(folder).filePath(name);
    auto moveFailed = [&](const QString& text) {
        const Error failure(kBrimletErrorDomain, 0, text);
        qCCritical(lcSharing).noquote() << QStringLiteral("File at '%1' can not be copied (%2).")
                                               .arg(destination, failure.localizedDescription());
        if (error)
            *error = failure;
        return false;
    };
    // The new bundle comes in under a name of its own and is checked there; only then does it
    // take the place of an installed one, which comes back if that fails.
    const QString staged = QDir(folder).filePath(QStringLiteral(".%1.installing").arg(name));
    // Clears what an interrupted installation may have left, since a rename onto a filled folder
    // fails. The staged name ends in ".installing", so a scan of the folder does not take it for a
    // bundle.
    removeEntry(staged);
    if (!moveEntry(path, staged))
        return moveFailed(QStringLiteral("The file cannot be moved."));
    QString reason;
    // Only the checks run here. The library is not loaded from the staged path, because the folder
    // is about to be renamed; loading happens at the end from its final place.
    if (BRPluginBundle(staged).checkedLibraryPath(&reason).isEmpty()) {
        moveEntry(staged, path);
        qCCritical(lcSharing).noquote()
            << QStringLiteral("Plugin '%1' 's principle class doesn't implement BRSharingPlugin protocol.")
                   .arg(name);
        qCCritical(lcSharing).noquote() << QStringLiteral("Plugin '%1' refused: %2").arg(name, reason);
        if (error)
            *error = validationError(path);
        return false;
    }
    const QString aside = QDir(folder).filePath(QStringLiteral(".%1.replaced").arg(name));
    const QFileInfo existing(destination);
    // A dangling link does not exist by Qt's reckoning but still occupies the name, so it has to
    // be moved aside too.
    const bool replacing = existing.exists() || existing.isSymLink();
    if (replacing) {
        removeEntry(aside);
        // The installed bundle is renamed and not deleted, so that it can come back if the next
        // rename fails.
        if (!QDir().rename(destination, aside)) {
            moveEntry(staged, path);
            const Error failure(kBrimletErrorDomain, 0, QStringLiteral("The file cannot be removed."));
            qCCritical(lcSharing).noquote() << QStringLiteral("File at '%1' can not be removed. (%2)")
                                                   .arg(destination, failure.localizedDescription());
            if (error)
                *error = failure;
            return false;
        }
    }
    // Both names are in the same folder, so a plain rename is enough and no copy is needed. On
    // failure the old bundle returns first, then the new one goes back to its source.
    if (!QDir().rename(staged, destination)) {
        if (replacing)
            QDir().rename(aside, destination);
        moveEntry(staged, path);
        return moveFailed(QStringLiteral("The file cannot be moved."));
    }
    // A library that is already loaded stays in the process, and addServices ignores service names
    // it knows, so the new version takes effect after a restart. The flag is written only in this
    // case, so the caller must set it to false beforehand.
    if (replacing) {
        removeEntry(aside);
        if (restartRequired)
            *restartRequired = true;
    }
    // The bundle stays installed even if loading fails now; false then means "not loaded" and not
    // "not installed".
    return loadPluginsAtPath(destination, error);
}

// ---- switches ----

bool BRSharingManager::isEnabledForService(QObject* object) const {
    BRSharingService* s = service(object);
    if (!s)
        return false;
    const QVariant value = UserDefaults::standardUserDefaults().objectForKey(enabledKey(s));
    // A service with no stored switch counts as enabled, so a newly installed one appears in menus
    // without any setup.
    return value.isNull() ? true : value.toBool();
}

void BRSharingManager::setEnabled(bool enabled, QObject* object) {
    BRSharingService* s = service(object);
    if (!s)
        return;
    // The value is stored before anyone is told, so that listeners of the notification and of the
    // signal read the new state.
    UserDefaults::standardUserDefaults().setBool(enabledKey(s), enabled);
    NotificationCenter::defaultCenter().post(kSharingManagerDidChangeServiceAvailabilityNotification, this);
    Q_EMIT serviceAvailabilityChanged();
}

// ---- host info ----

void BRSharingManager::setHostInfo(QWidget* view) {
    m_hostView = view;
    // The rectangle is in the coordinates of the view's window and is taken at this moment. If the
    // view moves or is resized, the host info keeps the old rectangle until this is called again.
    m_hostRect = view ? QRect(view->mapTo(view->window(), QPoint(0, 0)), view->size()) : QRect();
}

// Without a view, or after it has been destroyed, services get an empty map, so they cannot count
// on either key being there.
BRSharingHostInfo BRSharingManager::hostInfo() const {
    if (!m_hostView)
        return {};
    return {{QStringLiteral("view"), QVariant::fromValue<QObject*>(m_hostView.data())},
            {QStringLiteral("rect"), m_hostRect}};
}

// ---- menus ----

QList<QAction*> BRSharingManager::itemsForGroup(qint64 group, const QString& action, QObject* parent) {
    QList<QAction*> items;
    for (QObject* object : services()) {
        BRSharingService* s = service(object);
        // The enabled check comes first because it also answers false for an object that is no
        // service, which keeps the calls through s from using null. A service must share episodes
        // to be listed at all, even in feed and link menus; whether it takes the thing at hand is
        // decided in validateMenuItem.
        if (!isEnabledForService(object) || s->menuGroup() != group ||
            !qobject_cast<BREpisodeSharing*>(object))
            continue;
        QAction* item = CommandRouter::makeItem(s->menuTitle(), action, parent, this);
        item->setProperty(kServiceProperty, QVariant::fromValue(object));
        items << item;
    }
    // The order is by plain character code and not by language rules, so upper case comes before
    // lower case: "Zeta" is placed before "alpha".
    std::sort(items.begin(), items.end(),
              [](const QAction* a, const QAction* b) { return a->text().compare(b->text()) < 0; });
    return items;
}

QList<QAction*> BRSharingManager::sharingMenuItemsForGroups(const QList<qint64>& groups, int type,
                                                            QObject* parent) {
    // An empty list stands for this default order. A service whose group is not in it, 2 for
    // example, shows up only if the caller names that group.
    const QList<qint64> order = groups.isEmpty() ? QList<qint64>{0, 3, 1, 4, 5} : groups;
    const QString action = actionForType(type);
    QList<QAction*> items;
    for (qint64 group : order) {
        const QList<QAction*> groupItems = itemsForGroup(group, action, parent);
        if (groupItems.isEmpty())
            continue;
        // A separator goes in only between two groups that have items. With groups 0, 3 and 1
        // where 3 is empty, the result is the items of 0, one separator and the items of 1.
        if (!items.isEmpty()) {
            auto* separator = new QAction(parent);
            separator->setSeparator(true);
            items << separator;
        }
        items << groupItems;
    }
    return items;
}

QMenu* BRSharingManager::sharingMenuForGroups(const QList<qint64>& groups, int type, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addActions(sharingMenuItemsForGroups(groups, type, menu));
    QPointer<BRSharingManager> self(this);
    // What can be shared changes between two openings of the same menu, so the enabled states are
    // worked out each time it is about to show.
    connect(menu, &QMenu::aboutToShow, menu, [self, menu] {
        if (self)
            for (QAction* item : menu->actions())
                if (!item->isSeparator())
                    item->setEnabled(self->validateMenuItem(item));
    });
    // A sign-in or a sheet may have started since the menu was shown, so the item is validated
    // once more before it acts; performAction itself does not check.
    connect(menu, &QMenu::triggered, menu, [self](QAction* item) {
        if (self && self->validateMenuItem(item))
            self->performAction(CommandRouter::actionOf(item), item);
    });
    return menu;
}

QObject* BRSharingManager::serviceOfItem(const QAction* item) {
    return item ? item->property(kServiceProperty).value<QObject*>() : nullptr;
}

bool BRSharingManager::respondsToAction(const QString& action) const {
    return action == kShareLink || action == kShareFeed || action == kShareEpisode || action == kShareCurrent;
}

// Decides whether an item could act right now. Conditions that block every action come first, then
// "current" is resolved, then the service is asked about the feed, episode or link that is set.
bool BRSharingManager::validateMenuItem(QAction* item) {
    QObject* object = serviceOfItem(item);
    if (!object || !m_services.contains(object))
        return false;
    if (m_mainWindowHasSheet && m_mainWindowHasSheet())
        return false;
    // While a web sign-in waits for this service, further shares to it are refused, so one service
    // does not collect several parked shares and windows.
    if (pendingSignIn(object))
        return false;
    QString action = CommandRouter::actionOf(item);
    if (action == kShareCurrent) {
        if (!m_episode && !m_feed)
            return false;
        // The episode has precedence: with both an episode and a feed set, "current" means the
        // episode, and the feed is used only if no episode is set. performAction must resolve it
        // the same way, or the item would be validated for one thing and share another.
        action = m_episode ? kShareEpisode : kShareFeed;
    }
    if (action == kShareFeed) {
        auto* sharing = qobject_cast<BRFeedSharing*>(object);
        return m_feed && sharing && sharing->canShareFeed(sharingObject(m_feed, false));
    }
    if (action == kShareEpisode) {
        auto* sharing = qobject_cast<BREpisodeSharing*>(object);
        if (!m_episode || !sharing)
            return false;
        // The service is asked with the same map that shareEpisode later hands over, the feed
        // nested under "feed", so its answer holds for the real share.
        BRSharingObject episode = sharingObject(m_episode, true);
        episode.insert(QStringLiteral("feed"), sharingObject(m_episode->feed(), false));
        return sharing->canShareEpisode(episode);
    }
    if (action == kShareLink) {
        auto* sharing = qobject_cast<BRLinkSharing*>(object);
        return !m_linkURL.isEmpty() && sharing && sharing->canShareLink(m_linkURL);
    }
    return respondsToAction(action);
}

// Missing feeds, episodes and links are not checked here, because the share methods return early
// for them.
void BRSharingManager::performAction(const QString& action, QAction* sender) {
    QObject* object = serviceOfItem(sender);
    if (!object)
        return;
    if (action == kShareLink)
        shareLinkURL(m_linkURL, m_linkTitle, object);
    else if (action == kShareFeed || (action == kShareCurrent && !m_episode))
        shareFeed(m_feed, object);
    else if (action == kShareEpisode || action == kShareCurrent)
        shareEpisode(m_episode, object);
}

// ---- shares ----

BRSharingCompletionHandler BRSharingManager::onceOnMain(BRSharingCompletionHandler handler) {
    // The flag is shared by all copies of the returned handler, so a service that copies it still
    // gets one call. The exchange is atomic: if two threads report at once, exactly one of them
    // gets through.
    auto called = std::make_shared<std::atomic<bool>>(false);
    QPointer<BRSharingManager> self(this);
    return [self, called, handler = std::move(handler)](bool success, const Error& error,
                                                        const QString& message, bool playSound) {
        if (called->exchange(true)) {
            qCWarning(lcSharing).noquote() << QStringLiteral("a sharing service reported one outcome twice");
            return;
        }
        // The arguments are taken by value because the call may be queued and outlast the caller's
        // references. The host is tested only when the delivery runs, as it may go away in
        // between.
        auto deliver = [self, handler, success, error, message, playSound] {
            if (self)
                handler(success, error, message, playSound);
        };
        if (isMainThread())
            deliver();
        else
            runOnMain(std::move(deliver));
    };
}

BRSharingCompletionHandler BRSharingManager::completionForShare(QObject* object, const QString& subtitle,
                                                                Retry retry, BRActivityPtr activity) {
    QPointer<QObject> target(object);
    // Capturing the bare host pointer works because onceOnMain tests its guarded pointer before it
    // calls this handler.
    return onceOnMain([this, target, subtitle, retry, activity](bool success, const Error& error,
                                                                const QString& message, bool playSound) {
        // The progress entry goes first and for every outcome, so neither a retry nor an error
        // message leaves it standing.
        activityManager()->removeActivity(activity);
        if (success) {
            if (playSound)
                BRApplication::sharedApplication()->playUISound(QStringLiteral("Bell"));
            if (!message.isEmpty() && m_userNotifications)
                m_userNotifications->deliverNotification(message, subtitle);
            return;
        }
        auto* authentication = qobject_cast<BRSharingAuthentication*>(target.data());
        if (error.domain() == kURLErrorDomain && error.code() == kBRSharingAuthenticationRequired && target) {
            // Only a service that can sign in again gets another try; others would loop.
            const qint64 method = authentication ? authentication->authenticationMethod() : 0;
            // The comparison relies on the numeric order of the methods, with OAuth 1 as the
            // lowest and password as the highest of those that can sign in.
            if (method >= BRSharingAuthenticationOAuth1 && method <= BRSharingAuthenticationPassword) {
                // The rejected accounts must be gone before the retry: initializeSharing would
                // otherwise find one, skip the sign-in and run into the same refusal. The timer
                // belongs to the host, so a host destroyed during the delay also ends the retry.
                removeAccounts(target);
                QTimer::singleShot(m_retryDelayMs, this, retry);
                return;
            }
        }
        Error shown = error;
        // A service may report failure without giving an error; the user then gets a general text
        // and not an empty alert.
        if (!shown)
            shown = Error(kBrimletErrorDomain, 0, QStringLiteral("The item could not be shared."));
        (m_alerts ? m_alerts : &AlertPresenter::standard())->presentError(shown, nullptr);
    });
}

namespace {

// A share to try again later: it finds its feed or episode anew, which may be gone by then.
template <typename Object>
std::function<void()> retryOf(BRSharingManager* manager, void (BRSharingManager::*share)(Object*, QObject*),
                              Object* object, QObject* service) {
    QPointer<BRSharingManager> self(manager);
    QPointer<QObject> target(service);
    // The object's ID is kept instead of its pointer, since a web sign-in can take minutes and the
    // feed or episode may be deleted meanwhile. The lookup then gives null and the share lapses
    // silently.
    const ObjectID id = object->objectID();
    QPointer<ManagedObjectContext> context = object->managedObjectContext();
    return [self, target, id, context, share] {
        if (!self || !target || !context)
            return;
        if (auto* again = dynamic_cast<Object*>(context->existingObjectWithID(id)))
            (self.data()->*share)(again, target);
    };
}

} // namespace

BRActivityPtr BRSharingManager::addShareActivity(const QString& title, QObject* object) {
    auto activity = std::make_shared<BRActivity>();
    // Both values are filled in by one arg call, so a title that itself contains "%2" is not
    // mistaken for the second placeholder. The object must be a service, since its name is read
    // without a test.
    activity->setTitle(QStringLiteral("Sharing '%1' to %2…").arg(title, service(object)->name()));
    activityManager()->addActivity(activity);
    return activity;
}

void BRSharingManager::shareFeed(CDFeed* feed, QObject* object) {
    auto* sharing = qobject_cast<BRFeedSharing*>(object);
    if (!feed || !sharing)
        return;
    // The same closure serves twice: initializeSharing parks it until sign-in succeeds, and
    // completionForShare runs it after an authentication error. Either way it enters here again
    // from the top, now with an account.
    Retry retry = retryOf(this, &BRSharingManager::shareFeed, feed, object);
    if (!initializeSharing(object, retry))
        return;
    // The activity is added only after the sign-in question is settled, so a parked share shows
    // the authorization request and no sharing entry beside it.
    BRActivityPtr activity = addShareActivity(feed->title(), object);
    sharing->shareFeed(sharingObject(feed, false), hostInfo(),
                       completionForShare(object, feed->title(), retry, activity));
}

void BRSharingManager::shareEpisode(CDEpisode* episode, QObject* object) {
    auto* sharing = qobject_cast<BREpisodeSharing*>(object);
    if (!episode || !sharing)
        return;
    Retry retry = retryOf(this, &BRSharingManager::shareEpisode, episode, object);
    if (!initializeSharing(object, retry))
        return;
    BRActivityPtr activity = addShareActivity(episode->title(), object);
    BRSharingObject map = sharingObject(episode, true);
    map.insert(QStringLiteral("feed"), sharingObject(episode->feed(), false));
    const QString feedTitle = episode->feed() ? episode->feed()->title() : QString();
    // Used as the subtitle of the success notification. A feed "Daily" and a cleaned title
    // "Monday" give "Daily - Monday"; an episode without a feed leaves the first part empty.
    const QString subtitle =
        QStringLiteral("%1 - %2").arg(feedTitle, episode->cleanTitleUsingFeedTitle(feedTitle));
    sharing->shareEpisode(map, hostInfo(), completionForShare(object, subtitle, retry, activity));
}

void BRSharingManager::shareLinkURL(const QUrl& url, const QString& title, QObject* object) {
    auto* sharing = qobject_cast<BRLinkSharing*>(object);
    if (url.isEmpty() || !sharing)
        return;
    QPointer<BRSharingManager> self(this);
    QPointer<QObject> target(object);
    // A link has no stored object to look up again, so the address and title are kept by value.
    // The retry shares this link even if the window has set another one since.
    Retry retry = [self, target, url, title] {
        if (self && target)
            self->shareLinkURL(url, title, target);
    };
    if (!initializeSharing(object, retry))
        return;
    BRActivityPtr activity = addShareActivity(title, object);
    sharing->shareLink(url, title, hostInfo(), completionForShare(object, title, retry, activity));
}

// A manager that was set on the host is preferred; otherwise the shared one is used.
BRActivityManager* BRSharingManager::activityManager() const {
    return m_activityManager ? m_activityManager.data() : BRActivityManager::sharedManager();
}

// ---- sign-in ----

bool BRSharingManager::hasAccount(QObject* object) const {
    BRSharingService* s = service(object);
    return s && m_accountStore && !m_accountStore->accountsWithAccountType(s->name()).isEmpty();
}

void BRSharingManager::removeAccounts(QObject* object) {
    BRSharingService* s = service(object);
    if (!s || !m_accountStore)
        return;
    for (const BRSharingAccount& account : m_accountStore->accountsWithAccountType(s->name()))
        m_accountStore->removeAccount(account);
}

// An activity counts as a sign-in only if an action waits under its address, which keeps other
// activities out. The sign-in over a password prompt adds no activity, so it is not found here.
BRActivityPtr BRSharingManager::pendingSignIn(QObject* object) const {
    for (const BRActivityPtr& activity : QList<BRActivityPtr>(activityManager()->activities()))
        if (activity && m_waitingActions.contains(activity.get()) &&
            serviceIn(activity->userInfo()) == object)
            return activity;
    return {};
}

// True means go on now. False means the caller must stop: the block was taken over and runs once
// an account is there, or not at all if the sign-in is given up. Services without an
// authentication interface, or with a method not handled here, go straight on.
bool BRSharingManager::initializeSharing(QObject* object, std::function<void()> authorizedBlock) {
    auto* authentication = qobject_cast<BRSharingAuthentication*>(object);
    BRSharingService* s = service(object);
    if (!authentication || !s)
        return true;
    const qint64 method = authentication->authenticationMethod();
    if (method == BRSharingAuthenticationOAuth1 || method == BRSharingAuthenticationOAuth2) {
        if (hasAccount(object))
            return true;
        auto activity = std::make_shared<BRActivity>();
        activity->setTitle(QStringLiteral("Requesting authorization for '%1'…").arg(s->name()));
        activity->setUserInfo(QVariantMap{{kSharingServiceKey, QVariant::fromValue(object)}});
        // The waiting action and the activity must be in place before the sign-in starts, because
        // the answer from the account store is dropped when pendingSignIn finds nothing.
        m_waitingActions.insert(activity.get(), std::move(authorizedBlock));
        activityManager()->addActivity(activity);
        startWebSignIn(object);
        return false;
    }
    if (method == BRSharingAuthenticationPassword) {
        if (hasAccount(object))
            return true;
        std::shared_ptr<CredentialsPrompt> prompt =
            m_prompt ? m_prompt : CredentialsPrompt::makeWindowPrompt();
        QPointer<BRSharingManager> self(this);
        QPointer<QObject> target(object);
        const QString accountType = s->name();
        prompt->requestCredentials(Url(authentication->httpAuthenticationURL()), {}, false,
                                   [self, target, accountType, authorizedBlock = std::move(authorizedBlock)](
                                       bool ok, const QString& username, const QString& password) {
                                       if (!ok || !self || !target || !self->m_accountStore)
                                           return;
                                       // The store holds one token per account, so user name and
                                       // password are joined with a colon. The block runs right
                                       // here and not through accountsDidChange, which only looks
                                       // at parked web sign-ins.
                                       self->m_accountStore->addAccountWithAccessToken(
                                           accountType, QStringLiteral("%1:%2").arg(username, password));
                                       if (authorizedBlock)
                                           authorizedBlock();
                                   });
        return false;
    }
    return true;
}

// Works in two steps that may each answer later: the account store prepares an authorization
// address, then the service may adapt it before the window opens. The account type is captured as
// text so that the sign-in can still be cancelled when the service object is gone.
bool BRSharingManager::startWebSignIn(QObject* object) {
    BRSharingService* s = service(object);
    if (!m_accountStore)
        return false;
    QPointer<BRSharingManager> self(this);
    QPointer<QObject> target(object);
    const QString accountType = s->name();
    m_accountStore->requestAccessToAccountWithType(accountType, [self, target,
                                                                 accountType](const QUrl& prepared) {
        // The sign-in may have ended meanwhile (given up, or finished by the service itself).
        if (!self || !self->pendingSignIn(target))
            return;
        auto* authentication = qobject_cast<BRSharingAuthentication*>(target.data());
        if (!authentication) {
            self->cancelSignInActivity(accountType);
            return;
        }
        authentication->customizedOAuthAuthorizeURL(prepared,
                                                    [self, target, accountType](bool ok, const QUrl& url) {
                                                        if (!self)
                                                            return;
                                                        // A refusal, an invalid address or a vanished
                                                        // service all end the sign-in, which also makes the
                                                        // service's menu items usable again.
                                                        if (ok && url.isValid() && target)
                                                            self->openOAuthAuthorizationDialog(target, url);
                                                        else
                                                            self->cancelSignInActivity(accountType);
                                                    });
    });
    return true;
}

void BRSharingManager::openOAuthAuthorizationDialog(QObject* object, const QUrl& url) {
    BRSharingService* s = service(object);
    auto* window = BROAuthWindowController::windowControllerWithURL(url);
    if (m_oAuthWindowController) {
        // The new window replaces the earlier one as the host's; the earlier keeps its own closing.
    }
    m_oAuthWindowController = window;
    window->setWindowTitle(QStringLiteral("Sign in with your %1 account").arg(s->name()));
    if (auto* authentication = qobject_cast<BRSharingAuthentication*>(object)) {
        // An invalid or empty size means the service has no wish, and the window keeps its own
        // size.
        const QSizeF size = authentication->optimalAuthorizationWindowSize();
        if (size.isValid() && !size.isEmpty())
            window->resize(size.toSize());
    }
    QPointer<BRSharingManager> self(this);
    window->setRedirectHandler([self](const QUrl& redirect) {
        if (self)
            self->handleOAuthCallbackURL(redirect);
    });
    const QString accountType = s->name();
    // Cancelling drops the parked share without running it. The modal window is forgotten too, so
    // it has to be set again for the next sign-in to appear as a sheet.
    window->setDidCancelBlock([self, accountType] {
        if (!self)
            return;
        self->cancelSignInActivity(accountType);
        self->m_oAuthWindowController = nullptr;
        self->m_modalWindow = nullptr;
    });
    if (m_modalWindow)
        window->beginSheetForWindow(m_modalWindow);
    else
        window->show();
}

// Ends at most one sign-in, the first whose service bears this name. Sharing activities are passed
// over because no action waits for them.
void BRSharingManager::cancelSignInActivity(const QString& accountType) {
    for (const BRActivityPtr& activity : QList<BRActivityPtr>(activityManager()->activities())) {
        if (!activity || !m_waitingActions.contains(activity.get()))
            continue;
        BRSharingService* s = service(serviceIn(activity->userInfo()));
        if (s && s->name() == accountType) {
            m_waitingActions.remove(activity.get());
            activityManager()->removeActivity(activity);
            return;
        }
    }
}

// Offers the redirect to services that handle their own, matched by path, and leaves the rest to
// the account store. The first service that matches settles it, even if its redirect is then
// ignored.
void BRSharingManager::handleOAuthCallbackURL(const QUrl& url) {
    // Only the application's own scheme, exactly.
    if (url.scheme() != QLatin1String("brimlet")) {
        qCWarning(lcSharing).noquote() << QStringLiteral("sign-in redirect of another scheme ignored");
        return;
    }
    for (QObject* object : services()) {
        auto* redirects = qobject_cast<BRSharingRedirectHandling*>(object);
        if (!redirects)
            continue;
        const QString path = QUrl(redirects->oAuthRedirectURL()).path();
        // A service matches when its own redirect path begins the received one: "/oauth/foo" takes
        // "/oauth/foo/done". An empty path would begin every path and capture the redirects of all
        // others, so it is skipped.
        if (path.isEmpty() || !url.path().startsWith(path))
            continue;
        // Taken only while this service's sign-in is under way.
        if (!pendingSignIn(object)) {
            qCWarning(lcSharing).noquote()
                << QStringLiteral("sign-in redirect for %1 ignored: no sign-in waits for it")
                       .arg(service(object)->name());
            return;
        }
        redirects->handleRedirectURL(url);
        return;
    }
    if (m_accountStore)
        m_accountStore->handleRedirectURL(url);
}

// Finishes the first parked web sign-in whose account type holds the reported account. Changes
// that carry no account, or that fit no parked sign-in, are ignored.
void BRSharingManager::accountsDidChange(const QVariantMap& userInfo) {
    const BRSharingAccount account = userInfo.value(QStringLiteral("account")).value<BRSharingAccount>();
    if (account.isNull() || !m_accountStore)
        return;
    for (const BRActivityPtr& activity : QList<BRActivityPtr>(activityManager()->activities())) {
        if (!activity || !m_waitingActions.contains(activity.get()))
            continue;
        QObject* object = serviceIn(activity->userInfo());
        BRSharingService* s = service(object);
        if (!s || !m_accountStore->accountsWithAccountType(s->name()).contains(account))
            continue;
        // The action is taken out before it runs, so it cannot run twice, and the service no
        // longer counts as signing in when the share starts again.
        std::function<void()> action = m_waitingActions.take(activity.get());
        activityManager()->removeActivity(activity);
        QPointer<QObject> target(object);
        if (action)
            action();
        // The action may run any amount of code, including some that destroys the service, so the
        // guarded pointer is asked again before the service is told.
        if (auto* authentication = qobject_cast<BRSharingAuthentication*>(target.data()))
            authentication->accountHasBeenAuthorized(account);
        if (m_oAuthWindowController) {
            m_oAuthWindowController->close();
            m_oAuthWindowController = nullptr;
        }
        return;
    }
}

// Closes the sign-in window and drops the parked share. The error goes to the log only; no alert
// is shown from here.
void BRSharingManager::accessRequestDidFail(const QVariantMap& userInfo) {
    const Error error = userInfo.value(QStringLiteral("error")).value<Error>();
    const QString accountType = userInfo.value(QStringLiteral("accountType")).toString();
    if (m_oAuthWindowController) {
        m_oAuthWindowController->close();
        m_oAuthWindowController = nullptr;
    }
    // Without a window (it never opened) the waiting share goes all the same.
    if (!accountType.isEmpty())
        cancelSignInActivity(accountType);
    qCCritical(lcSharing).noquote() << QStringLiteral("%1 %2").arg(error.toString(), accountType);
}

// Signs in without sharing anything. The completion runs at once if an account exists or none is
// needed, later if a sign-in has to succeed first, and not at all if that is cancelled. It may be
// empty.
void BRSharingManager::signInService(QObject* object, std::function<void()> completion) {
    auto action = [completion] {
        if (completion)
            completion();
    };
    if (initializeSharing(object, action))
        action();
}

// ---- events ----

void BRSharingManager::triggerEvent(qint64 event, ManagedObject* object) {
    auto* episode = dynamic_cast<CDEpisode*>(object);
    const BRSharingObject map = episode ? sharingObject(episode, true) : BRSharingObject();
    const QString title = episode ? episode->title() : QString();
    for (QObject* target : services()) {
        auto* hook = qobject_cast<BRSharingEventHook*>(target);
        if (!hook || !hook->canHandleEventHook(event, map))
            continue;
        // An event outcome is reported more quietly than a share: failures are dropped without an
        // alert, and there is no activity and no retry. The notification centre is captured now,
        // so replacing it later does not affect hooks already under way.
        hook->eventHook(event, map, hostInfo(),
                        onceOnMain([title, notifications = m_userNotifications](
                                       bool success, const Error&, const QString& message, bool playSound) {
                            if (!success)
                                return;
                            if (playSound)
                                BRApplication::sharedApplication()->playUISound(QStringLiteral("Bell"));
                            if (!message.isEmpty() && notifications)
                                notifications->deliverNotification(message, title);
                        }));
    }
}
