#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QPointer>

#include <functional>

// Follows one property of an object by name (through its NOTIFY signal) and calls the handler
// on every change. It ends when it is deleted or the observed object goes.
class BRPropertyObserver : public QObject {
    Q_OBJECT
public:
    BRPropertyObserver(QObject* object, const QString& propertyName, std::function<void()> handler,
                       QObject* parent = nullptr);

    QObject* object() const { return m_object; }
    QString propertyName() const { return m_propertyName; }
    // The property's current value; invalid without the object.
    QVariant value() const;
    bool setValue(const QVariant& value);

private Q_SLOTS:
    void propertyChanged();

private:
    QPointer<QObject> m_object;
    QString m_propertyName;
    std::function<void()> m_handler;
};
