#pragma once

#include <QString>

class ManagedObject;
class ManagedObjectContext;

// The main window's remembered selection: "SelectedFeed", "SelectedList" and "SelectedEpisode"
// hold the URI of a stored object. Reading one back accepts only a URI of this store that names
// an existing object of the expected kind; anything else selects nothing.
class BRStoredSelection {
public:
    static const QString SelectedFeedKey;    // "SelectedFeed"
    static const QString SelectedListKey;    // "SelectedList"
    static const QString SelectedEpisodeKey; // "SelectedEpisode"

    // Stores the object's URI under the key; no object removes the key.
    static void store(const QString& key, const ManagedObject* object);
    // The existing object the key names, when it is of the entity (or one of its sub-entities).
    static ManagedObject* restore(const QString& key, ManagedObjectContext* context,
                                  const QString& entityName);
};
