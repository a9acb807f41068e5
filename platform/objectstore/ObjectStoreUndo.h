#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

class ManagedObject;
class ManagedObjectContext;
class QUndoStack;

// The name of the notice an undo manager of a root context posts after an undo (object: the
// undo manager).
extern const QString UndoManagerDidUndoChangeNotification;

// Records a root context's own changes for its undo manager. Everything changed in one turn of
// the event loop becomes one undo step: the first change of a turn opens a group, which closes
// at the end of the turn (or when the context processes its pending changes). For each changed
// object the group keeps the values from before the group's first change of each property, and
// takes the values after the turn when it closes; objects inserted during the group need no
// values at all. Undo and redo apply the step through the context, so they are announced and
// fetched like any other change, and are not recorded themselves.
class ObjectStoreUndo : public QObject {
    Q_OBJECT
public:
    explicit ObjectStoreUndo(ManagedObjectContext* context);
    ~ObjectStoreUndo() override;

    QUndoStack* undoStack() const { return m_stack; }

    bool isRecording() const { return m_disabled == 0 && !m_applying; }
    void disable() { ++m_disabled; }
    void enable() {
        if (m_disabled > 0)
            --m_disabled;
    }

    // Called by the context and its objects before a change.
    void willChange(ManagedObject* object, int bit, const QVariant& oldValue);
    void didInsert(ManagedObject* object);
    void willDelete(ManagedObject* object);

    // Ends the open group, pushing its step when it changed anything.
    void closeGroup();
    // Forgets every step (the context dropped its changes).
    void clear();

    struct ObjectRecord {
        ManagedObject* object = nullptr;
        quint64 bits = 0;
        QList<QPair<int, QVariant>> before;
        QList<QPair<int, QVariant>> after;
    };
    struct Group {
        QList<ManagedObject*> inserted;
        QList<ManagedObject*> deleted;
        QList<ObjectRecord> records;
    };
    // Applies a step backwards (undo) or forwards (redo).
    void apply(const Group& group, bool forward);

private:
    void open();
    ObjectRecord& recordFor(ManagedObject* object);
    static void loadEveryValue(ManagedObject* object);

    ManagedObjectContext* m_context;
    QUndoStack* m_stack;
    int m_disabled = 0;
    bool m_applying = false;
    bool m_groupOpen = false;
    bool m_undoing = false;
    int m_lastIndex = 0;
    int m_lastCount = 0;
    quint32 m_serial = 0;
    Group m_group;
    QHash<ManagedObject*, qsizetype> m_recordIndex;
};
