#pragma once

#include <QString>
#include <QVariant>

class QObject;
class QUndoStack;

// Registers an undo step that calls the target's method (a slot or Q_INVOKABLE taking no argument
// or one, as for coalescedPerformSelector) with the argument, named by actionName. The calls an
// undo makes to this function become that step's redo, and the calls a redo makes become its undo
// again, so a method that registers its own inverse gets undo and redo both; the step's name stays
// the one given first. A target gone by then is not called.
void registerUndoWithTarget(QUndoStack* undoStack, QObject* target, const char* method,
                            const QVariant& argument, const QString& actionName);
