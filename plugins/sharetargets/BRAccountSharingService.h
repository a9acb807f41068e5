#pragma once

#include "BRSharingPlugin.h"

#include <QObject>

// A service that shares feeds, episodes and links once the user has signed in to its account,
// whose name the sharing preferences show.
class BRAccountSharingService : public QObject,
                                public BRSharingService,
                                public BRFeedSharing,
                                public BREpisodeSharing,
                                public BRLinkSharing,
                                public BRSharingAuthentication,
                                public BRSharingAccountName {
    Q_OBJECT
    Q_INTERFACES(BRSharingService BRFeedSharing BREpisodeSharing BRLinkSharing BRSharingAuthentication
                     BRSharingAccountName)
public:
    using QObject::QObject;
};
