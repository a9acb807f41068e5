/*
 * Records method calls as steps on a QUndoStack and learns the opposite direction by listening
 * while a step runs. A registration normally pushes a new command; when the stack undoes or redoes
 * it, run redirects registrations into the command's other list, which the next run in the
 * opposite direction plays back.
 */
#include "HVUndo.h"

#include "HVMethodInvocation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUndoCommand>
#include <QUndoStack>

namespace {

struct Invocation {
    QPointer<QObject> target;
    QByteArray method;
    QVariant argument;
};

// While a step's undo or redo runs, registrations land here instead of on the stack.
thread_local QList<Invocation>* capturingRegistrations = nullptr;

class InvocationUndoCommand : public QUndoCommand {
public:
    InvocationUndoCommand(const QString& actionName, Invocation undoCall) : QUndoCommand(actionName) {
        m_undo.append(std::move(undoCall));
    }

    void undo() override { run(m_undo, m_redo); }

    void redo() override {
        // The stack redoes a step as it is pushed; the action has happened already.
        if (m_justPushed) {
            m_justPushed = false;
            return;
        }
        run(m_redo, m_undo);
    }

private:
    // The calls are copied so that the walked list stays fixed whatever the methods do.
    static void run(const QList<Invocation> calls, QList<Invocation>& inverse) {
        inverse.clear();
        QList<Invocation>* previous = capturingRegistrations;
        capturingRegistrations = &inverse;
        // Last registered, first undone.
        for (auto it = calls.crbegin(); it != calls.crend(); ++it)
            if (QObject* target = it->target.data())
                invokeMethodByName(target, it->method, it->argument);
        // Restoring the earlier list, not null, lets a step run inside another step hand capturing
        // back to the outer one.
        capturingRegistrations = previous;
    }

    QList<Invocation> m_undo;
    QList<Invocation> m_redo;
    bool m_justPushed = true;
};

} // namespace

void registerUndoWithTarget(QUndoStack* undoStack, QObject* target, const char* method,
                            const QVariant& argument, const QString& actionName) {
    if (!undoStack || !target)
        return;
    Invocation call{QPointer<QObject>(target), QByteArray(method), argument};
    if (capturingRegistrations) {
        // While a step runs, the given stack and action name go unused.
        capturingRegistrations->append(std::move(call));
        return;
    }
    // The stack owns the command and calls its redo during push.
    undoStack->push(new InvocationUndoCommand(actionName, std::move(call)));
}
