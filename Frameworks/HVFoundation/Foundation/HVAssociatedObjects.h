#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

class QObject;

// Values attached to any QObject under string keys: extra state for objects whose classes are
// not ours to extend. Each object gets one dictionary the first time a value is set on it; it
// goes with the object. The dictionary holds its values as QVariants (value copies); to keep an
// object alive as long as its entry, store a std::shared_ptr to it.
//
// Only the creation of an object's dictionary is locked; callers set and read one object's
// values from one thread at a time.

// Stores the value under the key, or removes the key when the value is invalid. The dictionary
// is created even when the first call removes.
void setAssociatedObject(QObject* object, const QString& key, const QVariant& value);
// The same with a detached copy of the value.
void setAssociatedObjectCopy(QObject* object, const QString& key, const QVariant& value);
// The value under the key; an invalid QVariant when there is none or the object has no dictionary.
QVariant associatedObjectForKey(const QObject* object, const QString& key);
// The object's dictionary itself, live and mutable (copy it before iterating while changing
// it); null when no value was ever set on the object.
QVariantMap* associatedObjects(const QObject* object);
