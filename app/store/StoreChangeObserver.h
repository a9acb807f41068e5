#pragma once

#include "ObjectsChange.h"

#include <QObject>
#include <QSet>

class CDPlaylist;
class CDPlaylistEpisode;
class CDSmartPlaylist;
class ManagedObject;
class ManagedObjectContext;

// One per context: follows the context's value changes and change notices once, and hands them to
// the objects that care (entity objects are not QObjects and are far too many to connect one by
// one). It carries the key dependencies of the entity classes (a feed's counts follow its
// `episodes`, a smart list's number follows its definition), the manual lists' watch on their
// memberships and the smart lists' watch on the episodes their rule reads.
class StoreChangeObserver : public QObject {
    Q_OBJECT
public:
    // The context's observer, made on first use; null without a context.
    static StoreChangeObserver* forContext(ManagedObjectContext* context);

    void observePlaylist(CDPlaylist* list);
    void stopObservingPlaylist(CDPlaylist* list);
    void observeMembership(CDPlaylistEpisode* membership);
    void stopObservingMembership(CDPlaylistEpisode* membership);
    void observeSmartList(CDSmartPlaylist* list);
    void stopObservingSmartList(CDSmartPlaylist* list);

private:
    explicit StoreChangeObserver(ManagedObjectContext* context);
    void valueChanged(ManagedObject* object, const QString& key);
    void objectsChanged(const ObjectsChange& change);
    void downloadsCleared();

    QSet<ManagedObject*> m_playlists;
    QSet<ManagedObject*> m_memberships;
    QSet<ManagedObject*> m_smartLists;
    bool m_observesDownloads = false;
};
