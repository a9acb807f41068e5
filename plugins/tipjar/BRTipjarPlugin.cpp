// The Tipjar plug-in's root object: its one service, made once.
#include "BRFlattrSharingService.h"
#include "BRSharingPlugin.h"

#include <QObject>

class BRTipjarPlugin : public QObject, public BRSharingPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID BRSharingPlugin_iid FILE "Tipjar.json")
    Q_INTERFACES(BRSharingPlugin)
public:
    // The service is made on the first call and later calls return the same object. The plug-in is
    // its QObject parent and deletes it at its own end.
    QList<QObject*> shareTargets() override {
        if (m_services.isEmpty())
            m_services = {new BRFlattrSharingService(this)};
        return m_services;
    }

private:
    QList<QObject*> m_services;
};

#include "BRTipjarPlugin.moc"
