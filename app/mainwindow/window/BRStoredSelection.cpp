/*
 * Keeps a selection across launches as the URI of an object in the user defaults. On the way back
 * the URI becomes an ObjectID through the context, and its entity is checked before the object
 * itself is fetched.
 */
#include "BRStoredSelection.h"

#include "MainWindowSettings.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "UserDefaults.h"

const QString BRStoredSelection::SelectedFeedKey = MainWindowSettings::kSelectedFeedKey;
const QString BRStoredSelection::SelectedListKey = MainWindowSettings::kSelectedListKey;
const QString BRStoredSelection::SelectedEpisodeKey = MainWindowSettings::kSelectedEpisodeKey;

void BRStoredSelection::store(const QString& key, const ManagedObject* object) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // An object whose ID is null has no URI to store, so it clears the key just as no object does.
    if (object && !object->objectID().isNull())
        defaults.setString(key, object->objectID().uriString());
    else
        defaults.removeObject(key);
}

ManagedObject* BRStoredSelection::restore(const QString& key, ManagedObjectContext* context,
                                          const QString& entityName) {
    if (!context)
        return nullptr;
    const QVariant value = UserDefaults::standardUserDefaults().objectForKey(key);
    if (value.typeId() != QMetaType::QString)
        return nullptr;
    const ObjectID id = context->objectIDForURIRepresentation(value.toString());
    const EntityDescription* entity = context->model()->entity(entityName);
    // The null test comes first, as an ID without an entity cannot be compared. An unknown entity
    // name also selects nothing.
    if (id.isNull() || !entity || !id.entity() || !id.entity()->isKindOf(entity))
        return nullptr;
    return context->existingObjectWithID(id);
}
