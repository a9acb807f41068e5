/*
 * Finds the named property in the object's meta-object and connects its notify signal to a slot
 * that runs the handler. With a null object, an unknown name or no notify signal, no connection is
 * made and the handler stays silent.
 */
#include "BRPropertyObserver.h"

#include <QMetaProperty>

BRPropertyObserver::BRPropertyObserver(QObject* object, const QString& propertyName,
                                       std::function<void()> handler, QObject* parent)
    : QObject(parent), m_object(object), m_propertyName(propertyName), m_handler(std::move(handler)) {
    if (!object)
        return;
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty(propertyName.toLatin1().constData());
    if (index < 0)
        return;
    const QMetaProperty property = meta->property(index);
    if (!property.hasNotifySignal())
        return;
    // The notify signal is known only as a QMetaMethod, so the slot is looked up as one too, by
    // its exact signature.
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("propertyChanged()"));
    connect(object, property.notifySignal(), this, slot);
}

QVariant BRPropertyObserver::value() const {
    return m_object ? m_object->property(m_propertyName.toLatin1().constData()) : QVariant();
}

bool BRPropertyObserver::setValue(const QVariant& value) {
    return m_object && m_object->setProperty(m_propertyName.toLatin1().constData(), value);
}

void BRPropertyObserver::propertyChanged() {
    if (m_handler)
        m_handler();
}
