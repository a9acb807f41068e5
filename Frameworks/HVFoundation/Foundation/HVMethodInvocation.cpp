/*
 * Looks up a method in the target's meta-object by name and parameter count, then shapes the
 * caller's variant to fit the parameter before a synchronous invoke. Lookup and conversion
 * failures are logged and return false; a null object returns false silently.
 */
#include "HVMethodInvocation.h"

#include <QDebug>
#include <QMetaMethod>
#include <QObject>

namespace {

// An exact match on parameter count wins even from a base class; the first other candidate met is
// only a fallback. With save() in the base and save(int) in the derived class, a call without an
// argument picks save().
QMetaMethod findMethod(const QMetaObject* meta, const QByteArray& name, bool withArgument) {
    QMetaMethod fallback;
    // The most derived class's declaration first.
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() != name || method.parameterCount() > 1)
            continue;
        if ((method.parameterCount() == 1) == withArgument)
            return method;
        if (!fallback.isValid())
            fallback = method;
    }
    return fallback;
}

} // namespace

bool invokeMethodByName(QObject* object, const QByteArray& method, const QVariant& argument) {
    if (!object)
        return false;
    const QMetaMethod target = findMethod(object->metaObject(), method, argument.isValid());
    if (!target.isValid()) {
        qWarning().noquote() << "No method" << QString::fromLatin1(method) << "on"
                             << QString::fromLatin1(object->metaObject()->className());
        return false;
    }
    if (target.parameterCount() == 0)
        return target.invoke(object, Qt::DirectConnection);
    const QMetaType type = target.parameterMetaType(0);
    if (type == QMetaType::fromType<QVariant>())
        return target.invoke(object, Qt::DirectConnection, Q_ARG(QVariant, argument));
    QVariant value = argument.isValid() ? argument : QVariant(type);
    // convert() works in place: for an int parameter the string "42" becomes the int 42.
    if (value.metaType() != type && !value.convert(type)) {
        qWarning().noquote() << "The argument does not fit" << QString::fromLatin1(method) << "on"
                             << QString::fromLatin1(object->metaObject()->className());
        return false;
    }
    // The generic argument only points into value, which must stay alive until the direct call
    // returns.
    return target.invoke(object, Qt::DirectConnection, QGenericArgument(type.name(), value.constData()));
}
