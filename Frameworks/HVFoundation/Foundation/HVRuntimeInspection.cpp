/*
 * Both queries walk a meta-object's method table from methodOffset() up, which skips the inherited
 * entries stored before it.
 */
#include "HVRuntimeInspection.h"

#include <QMetaMethod>
#include <QObject>

QStringList arrayFromMethodList(const QMetaObject& metaObject) {
    QStringList names;
    for (int i = metaObject.methodOffset(); i < metaObject.methodCount(); ++i) {
        const QString name = QString::fromLatin1(metaObject.method(i).name());
        // Overloads and default arguments give one entry each; a name is listed once.
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

QStringList arrayFromMethodList(const QObject* object) {
    // The object's runtime class is examined, not the pointer's static type; a null object gives
    // an empty list.
    return object ? arrayFromMethodList(*object->metaObject()) : QStringList();
}

bool implementsSelector(const QMetaObject& metaObject, const QString& method) {
    for (int i = metaObject.methodOffset(); i < metaObject.methodCount(); ++i) {
        const QMetaMethod candidate = metaObject.method(i);
        // Signatures are in normalised form: for a parameter of type const QString&,
        // "save(QString)" matches and "save(const QString&)" does not.
        if (QString::fromLatin1(candidate.name()) == method ||
            QString::fromLatin1(candidate.methodSignature()) == method)
            return true;
    }
    return false;
}
