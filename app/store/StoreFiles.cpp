/*
 * Keeps the folders and the store file of the library, and opens the store on first demand.
 * locate() must come first, as it sets the URLs that the later calls read. objectContext() and
 * persistentStoreCoordinator() both lead to openStore(), which tries once: it either makes the
 * store and its context together or goes to fail(). The URLs are guarded by a mutex, while the
 * store, the context and the failure flag have no lock and belong to one thread. migrate() and
 * insertDefaultSmartLists() change objects in that context.
 */
#include "StoreFiles.h"

#include "BRApplication.h"
#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDSmartPlaylist.h"
#include "PersistentStore.h"
#include "StoreLogging.h"
#include "StoreModel.h"
#include "SyncDriver.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// Shared by the whole process; while it is empty, fail() ends the process itself.
std::function<void(int)> g_storeFatalExit;

const QString kStorePositionMigrationDone = QStringLiteral("EpisodePositionMigrationDone");
const QString kStoreLegacySyncConnection = QStringLiteral("TLSyncConnection");

// Gives the pairs in key order, as the map is sorted: code 14 and path x become "{code = 14; path
// = x}", and an empty map gives "{}".
QString describeStoreError(const QVariantMap& userInfo) {
    QStringList parts;
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it)
        parts << QStringLiteral("%1 = %2").arg(it.key(), it.value().toString());
    return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
}

// The alert's texts keep the store manager's translation context.
QString trStore(const char* text) {
    return QCoreApplication::translate("DatabaseManager", text);
}

} // namespace

StoreFiles::~StoreFiles() {
    delete m_context; // before the store it reads from
    m_context = nullptr;
    m_store.reset();
}

void StoreFiles::setFatalExitHandler(std::function<void(int)> handler) {
    g_storeFatalExit = std::move(handler);
}

QString StoreFiles::pathToSubfolder(const QString& name, const QString& parent) {
    if (parent.isEmpty())
        return {};
    const QString path = QDir(parent).filePath(name);
    std::error_code error;
    // Failure comes back in the error code and not as an exception. The return value is no help,
    // since it is false also when the folder was already there.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error || !QFileInfo(path).isDir()) {
        const QString reason =
            error ? QString::fromStdString(error.message()) : QStringLiteral("not a folder");
        qCWarning(lcStore).noquote() << QStringLiteral("error creating directory %1: %2").arg(path, reason);
        return {};
    }
    return path;
}

// The mutex is held just to set the URLs, not while the folders are made, so a slow disk does not
// block threads that read them. A folder that cannot be made leaves a default Url, while the store
// file's URL is set regardless.
void StoreFiles::locate(const QString& documents) {
    {
        QMutexLocker lock(&m_urlMutex);
        m_databaseURL = Url::fromLocalFile(QDir(documents).filePath(QStringLiteral("DataStore.sqlite")));
    }
    const QString images = pathToSubfolder(QStringLiteral("Images"), documents);
    const QString episodes = pathToSubfolder(QStringLiteral("Episodes"), documents);
    QMutexLocker lock(&m_urlMutex);
    m_imageCacheURL = images.isEmpty() ? Url() : Url::fromLocalFile(images);
    m_fileCacheURL = episodes.isEmpty() ? Url() : Url::fromLocalFile(episodes);
}

// Asks the disk at each call, so it has to be called before the store is opened, which creates the
// file.
bool StoreFiles::isNew() const {
    return !QFileInfo::exists(databaseURL().toLocalFile());
}

void StoreFiles::fail(const QString& message, const QString& alertTitle, const QString& alertText) {
    qCritical("%s", qPrintable(message));
    // std::_Exit need not write out the stdio buffers: without this flush the message could be
    // lost.
    std::fflush(nullptr);
    // Started from the desktop, nobody reads the line above: the user is told before the end.
    BRApplication::sharedApplication()->showBackgroundError(alertTitle, alertText);
    if (g_storeFatalExit) {
        g_storeFatalExit(EXIT_FAILURE);
        // With a handler that returns, the program goes on, and callers have to cope with a null
        // store and context.
        return;
    }
    // Ends at once: nothing is saved on the way out.
    std::_Exit(EXIT_FAILURE);
}

bool StoreFiles::openStore() {
    if (m_store || m_storeFailed)
        return bool(m_store);
    Error error;
    // A store that cannot be opened is never deleted or replaced: the user's library stays as it is.
    m_store = PersistentStore::open(databaseURL().toLocalFile(), objectModel(), &error);
    if (!m_store) {
        // Set before fail(), so that a request for the context during the alert, or after a
        // handler that returned, gets null and starts no second attempt.
        m_storeFailed = true;
        const QString folder =
            QDir::toNativeSeparators(QFileInfo(databaseURL().toLocalFile()).absolutePath());
        fail(QStringLiteral("Unresolved error %1, %2")
                 .arg(error.toString(), describeStoreError(error.userInfo())),
             trStore("Brimlet cannot open its library"),
             trStore("The library in the folder “%1” could not be opened: %2.\n\nBrimlet quits now. If the "
                     "disk is "
                     "full, make room on it and open Brimlet again.")
                 .arg(folder, error.localizedDescription()));
        return false;
    }
    m_context = new BRManagedObjectContext(m_store.get());
    return true;
}

BRManagedObjectContext* StoreFiles::objectContext() {
    if (!m_context)
        openStore();
    return m_context;
}

const ObjectModel* StoreFiles::objectModel() const {
    return StoreModel::model1();
}

PersistentStore* StoreFiles::persistentStoreCoordinator() {
    openStore();
    return m_store.get();
}

Url StoreFiles::databaseURL() const {
    QMutexLocker lock(&m_urlMutex);
    return m_databaseURL;
}

Url StoreFiles::imageCacheURL() const {
    QMutexLocker lock(&m_urlMutex);
    return m_imageCacheURL;
}

Url StoreFiles::fileCacheURL() const {
    QMutexLocker lock(&m_urlMutex);
    return m_fileCacheURL;
}

// Needs the context to be open already: m_context is used directly and not opened here. The lists
// get ranks 0, 1 and 2 in the order of the table, and saving is left to the caller.
void StoreFiles::insertDefaultSmartLists() {
    struct Default {
        const char* name;
        const char* type;
    };
    const Default defaults[] = {
        {"Unplayed", "unplayed"}, {"Downloaded", "downloaded"}, {"Favorites", "starred"}};
    qint32 rank = 0;
    for (const Default& d : defaults) {
        auto* list = m_context->insert<CDSmartPlaylist>(QStringLiteral("SmartPlaylist"));
        const QString name = QString::fromLatin1(d.name);
        list->setName(name);
        list->setSmartPredicate({{QStringLiteral("title"), name},
                                 {QStringLiteral("type"), QString::fromLatin1(d.type)},
                                 {QStringLiteral("sort_key"), QStringLiteral("pubDate")},
                                 {QStringLiteral("sort"), QStringLiteral("newest_first")},
                                 {QStringLiteral("grouped"), false}});
        list->setRank(rank++);
    }
}

void StoreFiles::migrate(SyncDriver* driver) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (!defaults.boolForKey(kStorePositionMigrationDone)) {
        BRManagedObjectContext* context = objectContext();
        if (!context)
            return;
        Error error;
        // Takes played episodes without a star that still have a position: one left at 1200 goes
        // to 0, while a starred one keeps its 1200.
        const auto episodes = context->fetch<CDEpisode>(
            FetchRequest(QStringLiteral("Episode"),
                         Predicate::fromFormat(
                             QStringLiteral("consumed == true AND starred != true AND position != 0"))),
            &error);
        if (error.isNull()) {
            for (CDEpisode* episode : episodes)
                episode->setPosition(0);
            defaults.setBool(kStorePositionMigrationDone, true);
            defaults.synchronize();
        } else {
            // Not marked done: the next start tries again.
            qCWarning(lcStore).noquote()
                << QStringLiteral("error resetting played positions: %1").arg(error.toString());
        }
    }
    // The old value is not removed here: an account on the driver is what stops a further
    // conversion. Without a driver the step is skipped and can run at a later call.
    if (defaults.objectForKey(kStoreLegacySyncConnection).isValid() && driver && !driver->hasAccount())
        driver->convertLegacyAccount(defaults.dataForKey(kStoreLegacySyncConnection));
}
