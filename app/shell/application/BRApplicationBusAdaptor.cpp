#include "BRApplicationBusAdaptor.h"

#include "BRSingleInstance.h"

BRApplicationBusAdaptor::BRApplicationBusAdaptor(BRSingleInstance* instance)
    : QDBusAbstractAdaptor(instance), m_instance(instance) {}

void BRApplicationBusAdaptor::Activate(const QVariantMap&) {
    m_instance->activate();
}

void BRApplicationBusAdaptor::Open(const QStringList& uris, const QVariantMap&) {
    m_instance->open(uris);
}

void BRApplicationBusAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {
    // The application declares no actions; asking for one brings it forward.
    m_instance->activate();
}
