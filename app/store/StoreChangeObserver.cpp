/*
 * Links one context's change signals and the download manager's clearing notice to the feeds and
 * lists whose derived values depend on them. Lists and memberships register as plain pointers, so
 * they have to unregister before they are destroyed. Single value changes clear a playlist's cache
 * or announce derived keys at once, while whole change sets go to the smart lists, which decide
 * for themselves.
 */
#include "StoreChangeObserver.h"

#include "CDFeed.h"
#include "CDPlaylist.h"
#include "CDPlaylistEpisode.h"
#include "CDSmartPlaylist.h"
#include "CacheManagerNotifications.h"
#include "DatabaseManager.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "StoreDownloads.h"

StoreChangeObserver* StoreChangeObserver::forContext(ManagedObjectContext* context) {
    if (!context)
        return nullptr;
    // The observer is a direct child of its context, so later calls find it again instead of
    // making another, and it is destroyed with the context.
    if (auto* existing = context->findChild<StoreChangeObserver*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new StoreChangeObserver(context);
}

StoreChangeObserver::StoreChangeObserver(ManagedObjectContext* context) : QObject(context) {
    connect(context, &ManagedObjectContext::objectValueChanged, this, &StoreChangeObserver::valueChanged);
    connect(context, &ManagedObjectContext::objectsDidChange, this, &StoreChangeObserver::objectsChanged);
}

void StoreChangeObserver::observePlaylist(CDPlaylist* list) {
    m_playlists.insert(list);
}
void StoreChangeObserver::stopObservingPlaylist(CDPlaylist* list) {
    m_playlists.remove(list);
}
void StoreChangeObserver::observeMembership(CDPlaylistEpisode* membership) {
    m_memberships.insert(membership);
}
void StoreChangeObserver::stopObservingMembership(CDPlaylistEpisode* membership) {
    m_memberships.remove(membership);
}

void StoreChangeObserver::observeSmartList(CDSmartPlaylist* list) {
    m_smartLists.insert(list);
    if (m_observesDownloads)
        return;
    // Registered with the first smart list and kept when the last one leaves; downloadsCleared()
    // then has no list to tell.
    m_observesDownloads = true;
    // The download manager's removals reach the lists; with no download manager handed to the
    // store, any poster's do.
    NotificationCenter::defaultCenter().addObserver(
        this, CacheManagerNotifications::kDidClearCache, [this](const Notification& note) {
            // Looked up at each notification, since the download manager may be handed over after
            // this was registered.
            const DatabaseManager* manager = DatabaseManager::existingDatabaseManager();
            StoreDownloads* downloads = manager ? manager->downloads() : nullptr;
            if (downloads && note.object != downloads->downloadManager())
                return;
            downloadsCleared();
        });
}

void StoreChangeObserver::stopObservingSmartList(CDSmartPlaylist* list) {
    m_smartLists.remove(list);
}

void StoreChangeObserver::valueChanged(ManagedObject* object, const QString& key) {
    const QString& entity = object->entity()->name();
    if (key == QLatin1String("episodes")) {
        if (entity == QLatin1String("Feed")) {
            object->didChangeValueForKey(QStringLiteral("episodesCount"));
            object->didChangeValueForKey(QStringLiteral("unplayedCount"));
        }
    } else if (key == QLatin1String("playlistEpisodes")) {
        // Being in the set also vouches for the type that the cast assumes; an unregistered object
        // is passed over.
        if (m_playlists.contains(object))
            static_cast<CDPlaylist*>(object)->clearCacheWhenChangingExternally();
    } else if (key == QLatin1String("rank")) {
        if (m_memberships.contains(object))
            if (CDPlaylist* list = static_cast<CDPlaylistEpisode*>(object)->list())
                list->clearCacheWhenChangingExternally();
    } else if (key == QLatin1String("smartPredicate_")) {
        if (entity == QLatin1String("SmartPlaylist"))
            object->didChangeValueForKey(QStringLiteral("numberOfEpisodes"));
    }
}

void StoreChangeObserver::objectsChanged(const ObjectsChange& change) {
    if (m_smartLists.isEmpty())
        return;
    // A list may stop observing while it is told (it turns into a fault).
    const QSet<ManagedObject*> lists = m_smartLists;
    // If telling list A makes list B stop observing, B is still in the copy but no longer in the
    // set, so the check skips a pointer that may be dangling.
    for (ManagedObject* list : lists)
        if (m_smartLists.contains(list))
            static_cast<CDSmartPlaylist*>(list)->managedObjectContextObjectsDidChangeNotification(change);
}

void StoreChangeObserver::downloadsCleared() {
    // Walks a copy for the same reason as objectsChanged().
    const QSet<ManagedObject*> lists = m_smartLists;
    for (ManagedObject* list : lists)
        if (m_smartLists.contains(list))
            static_cast<CDSmartPlaylist*>(list)->cacheManagerDidClearCacheNotification();
}
