#pragma once

#include <QObject>

class QUndoStack;
struct ObjectsChange;

// How the store's changes and undo reach the main window: the window's Undo and Redo act on the
// main context's undo manager, an undo of its changes saves and syncs them, and a feed inserted
// into the store is announced (the window then shows all episodes again).
class BRWindowStoreChanges : public QObject {
    Q_OBJECT
public:
    // Observes the main context's changes and undo from construction on (the undo notice is
    // taken from any poster and checked on arrival).
    explicit BRWindowStoreChanges(QObject* parent = nullptr);

    void objectsDidChange(const ObjectsChange& change);
    void undoManagerDidUndoChangeNotification();
    // The main context's undo manager.
    QUndoStack* windowWillReturnUndoManager() const;

Q_SIGNALS:
    void feedInserted();
};
