#include "HVAssociatedObjects.h"

#include <QHash>
#include <QMutex>
#include <QObject>

namespace {

// Which objects have a dictionary. The lock guards this index and the creation of a dictionary,
// so two threads never create two dictionaries for one object.
QRecursiveMutex& dictionariesLock() {
    static QRecursiveMutex lock;
    return lock;
}

QHash<const QObject*, QVariantMap*>& dictionaries() {
    static QHash<const QObject*, QVariantMap*> index;
    return index;
}

QVariantMap* findDictionary(const QObject* object) {
    QMutexLocker locker(&dictionariesLock());
    return dictionaries().value(object, nullptr);
}

QVariantMap* dictionaryCreatingIfNeeded(QObject* object) {
    QMutexLocker locker(&dictionariesLock());
    QVariantMap*& dictionary = dictionaries()[object];
    if (!dictionary) {
        dictionary = new QVariantMap;
        // Freed with the object, on whichever thread deletes it.
        QObject::connect(object, &QObject::destroyed, [object] {
            QMutexLocker destroyLocker(&dictionariesLock());
            delete dictionaries().take(object);
        });
    }
    return dictionary;
}

} // namespace

void setAssociatedObject(QObject* object, const QString& key, const QVariant& value) {
    if (!object)
        return;
    QVariantMap* dictionary = dictionaryCreatingIfNeeded(object);
    if (value.isValid())
        dictionary->insert(key, value);
    else
        dictionary->remove(key);
}

void setAssociatedObjectCopy(QObject* object, const QString& key, const QVariant& value) {
    QVariant copy(value.metaType(), value.constData());
    setAssociatedObject(object, key, copy);
}

QVariant associatedObjectForKey(const QObject* object, const QString& key) {
    if (!object)
        return QVariant();
    const QVariantMap* dictionary = findDictionary(object);
    return dictionary ? dictionary->value(key) : QVariant();
}

QVariantMap* associatedObjects(const QObject* object) {
    return object ? findDictionary(object) : nullptr;
}
