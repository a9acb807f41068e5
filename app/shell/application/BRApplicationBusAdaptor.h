/*
 * Forwards D-Bus calls to the single-instance object and drops their platform data; an action
 * request, whatever its name or parameters, becomes a plain activation.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>
#include <QVariantMap>

class BRSingleInstance;

// The org.freedesktop.Application interface of the running instance.
class BRApplicationBusAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit BRApplicationBusAdaptor(BRSingleInstance* instance);

public Q_SLOTS:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& actionName, const QVariantList& parameter,
                        const QVariantMap& platformData);

private:
    // Not owned: it is also the QObject parent, which deletes this adaptor.
    BRSingleInstance* m_instance;
};
