#pragma once

#include "Url.h"

#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

class BRManagedObjectContext;
class ObjectModel;
class PersistentStore;
class SyncDriver;

// The store's files: the documents folder with the artwork and download folders, the store file
// "DataStore.sqlite" and its one main-thread context, opened on first use, and the one-time
// migrations. A store that cannot be opened ends the program (never deleted or replaced).
class StoreFiles {
public:
    StoreFiles() = default;
    ~StoreFiles();
    StoreFiles(const StoreFiles&) = delete;
    StoreFiles& operator=(const StoreFiles&) = delete;

    // parent/name, created with its missing parents; empty (and logged) when parent is empty or
    // the folder cannot be made.
    static QString pathToSubfolder(const QString& name, const QString& parent);
    // What ends the process when the store cannot be opened (tests record it instead).
    static void setFatalExitHandler(std::function<void(int status)> handler);

    // Sets the store file's place in the documents folder and makes the artwork and download
    // folders.
    void locate(const QString& documents);
    // Whether the store file is still to be made.
    bool isNew() const;

    // The one context, opening (and, for a new file, creating) the store on first use; null when
    // the store could not be opened.
    BRManagedObjectContext* objectContext();
    // The context when the store is open, else null (nothing is opened).
    BRManagedObjectContext* openedContext() const { return m_context; }
    const ObjectModel* objectModel() const;
    PersistentStore* persistentStoreCoordinator();
    // The store once it is open (null before); object URIs resolve through it.
    PersistentStore* storeCoordinator() const { return m_store.get(); }
    bool hasFailed() const { return m_storeFailed; }

    Url databaseURL() const;
    Url imageCacheURL() const;
    Url fileCacheURL() const;

    // The three smart lists of a new store.
    void insertDefaultSmartLists();
    // The one-time changes of an existing store: played positions reset, the legacy sync
    // connection converted to an account (with a driver that has none).
    void migrate(SyncDriver* driver);

private:
    bool openStore();
    // Ends the program: `message` to the terminal, the alert to the user.
    void fail(const QString& message, const QString& alertTitle, const QString& alertText);

    mutable QMutex m_urlMutex;
    Url m_databaseURL;
    Url m_imageCacheURL;
    Url m_fileCacheURL;
    std::unique_ptr<PersistentStore> m_store;
    BRManagedObjectContext* m_context = nullptr;
    bool m_storeFailed = false;
};
