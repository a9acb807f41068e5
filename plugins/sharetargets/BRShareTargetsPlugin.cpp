// The ShareTargets plug-in's root object: it makes the built-in services once and keeps them.
#include "BRADNSharingService.h"
#include "BRBrowserSharingServices.h"
#include "BRInstapaperSharingService.h"
#include "BRPocketSharingService.h"
#include "BRReadabilitySharingService.h"
#include "BRSharingPlugin.h"
#include "BRSystemSharingServices.h"

#include <QObject>

// Creates the sharing services on first request and hands out the same objects from then on.
class BRShareTargetsPlugin : public QObject, public BRSharingPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID BRSharingPlugin_iid FILE "ShareTargets.json")
    Q_INTERFACES(BRSharingPlugin)
public:
    QList<QObject*> shareTargets() override {
        // An empty list means that nothing has been made yet. Each service gets the plug-in as its
        // QObject parent and is deleted with it, so callers must not delete the pointers they
        // receive.
        if (m_services.isEmpty())
            m_services = {new BRTwitterSharingService(this),       new BRADNSharingService(this),
                          new BRClipboardSharingService(this),     new BREmailSharingService(this),
                          new BRShowInBrowserSharingService(this), new BRListenOnWebSharingService(this),
                          new BRPocketSharingService(this),        new BRReadabilitySharingService(this),
                          new BRInstapaperSharingService(this)};
        return m_services;
    }

private:
    // Filled by the first shareTargets() call and unchanged afterwards; ownership lies with the
    // parent, not with this list.
    QList<QObject*> m_services;
};

#include "BRShareTargetsPlugin.moc"
