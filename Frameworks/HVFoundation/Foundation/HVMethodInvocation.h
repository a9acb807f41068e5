#pragma once

#include <QByteArray>
#include <QVariant>

class QObject;

// Calls a slot or Q_INVOKABLE method of the object by name, directly on the calling thread. With
// an argument a one-parameter method is preferred, without one a parameterless one. The argument
// is passed as a QVariant or converted to the parameter's type; an absent argument arrives as
// that type's default value. False (with a warning) when there is no such method or the argument
// does not convert.
bool invokeMethodByName(QObject* object, const QByteArray& method, const QVariant& argument);
