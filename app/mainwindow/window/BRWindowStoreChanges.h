#pragma once

#include <QObject>

class QUndoStack;
struct Notification;

// How the store's changes and undo reach the main window: the window's Undo and Redo act on the
// main context's undo manager, an undo of its changes saves and syncs them, and a feed inserted
// into the store is announced (the window then shows all episodes again).
class BRWindowStoreChanges : public QObject {
    Q_OBJECT
public:
    // Observes the notices from construction on. The context (and with it the store) opens on
    // first use, so the undo notice is taken from any poster and checked on arrival.
    explicit BRWindowStoreChanges(QObject* parent = nullptr);

    void managedObjectContextObjectsDidChangeNotification(const Notification& notification);
    void undoManagerDidUndoChangeNotification();
    // The main context's undo manager.
    QUndoStack* windowWillReturnUndoManager() const;

Q_SIGNALS:
    void feedInserted();
};
