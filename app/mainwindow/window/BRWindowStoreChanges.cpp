/*
 * Listens to the main context and to the application-wide undo notice, and answers with a save or
 * a signal. Both paths begin in the constructor. The handlers keep no state of their own, and the
 * undo manager is looked up afresh at each notice.
 */
#include "BRWindowStoreChanges.h"

#include "BRManagedObjectContext.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObjectsChange.h"

#include <QUndoStack>

BRWindowStoreChanges::BRWindowStoreChanges(QObject* parent) : QObject(parent) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, UndoManagerDidUndoChangeNotification, [this](const Notification& n) {
        // The null test matters: without a context the lookup gives null, and a notice carrying no
        // object would then match it.
        if (n.object && n.object == windowWillReturnUndoManager())
            undoManagerDidUndoChangeNotification();
    });
    if (ManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext())
        connect(context, &ManagedObjectContext::objectsDidChange, this,
                &BRWindowStoreChanges::objectsDidChange);
}

void BRWindowStoreChanges::objectsDidChange(const ObjectsChange& change) {
    for (ManagedObject* object : change.inserted) {
        if (dynamic_cast<CDFeed*>(object)) {
            Q_EMIT feedInserted();
            // One signal per change set: three feeds inserted together are announced once.
            return;
        }
    }
}

void BRWindowStoreChanges::undoManagerDidUndoChangeNotification() {
    DatabaseManager::sharedDatabaseManager()->saveAndSync(true);
}

QUndoStack* BRWindowStoreChanges::windowWillReturnUndoManager() const {
    ManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    return context ? context->undoManager() : nullptr;
}
