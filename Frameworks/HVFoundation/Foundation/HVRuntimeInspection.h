#pragma once

#include <QStringList>

class QObject;
struct QMetaObject;

// Questions about the methods a class itself declares to the meta-object system (signals, slots
// and Q_INVOKABLE methods); inherited methods do not count.

// The names of the class's own methods, in declaration order, each once.
QStringList arrayFromMethodList(const QMetaObject& metaObject);
QStringList arrayFromMethodList(const QObject* object);

// True when the class itself declares a method of that name (or that full signature, "f(int)").
bool implementsSelector(const QMetaObject& metaObject, const QString& method);
