#pragma once

#include <QString>

class Error;
class Url;

// What the shell asks of the sharing host: completing a service's sign-in from its redirect URL
// and installing a plug-in bundle into the user's plug-ins folder. The sharing host installs
// itself when it is built; until then there is none.
class BRSharingHost {
public:
    virtual ~BRSharingHost() = default;

    virtual void handleOAuthCallbackURL(const Url& url) = 0;
    // Moves the bundle into the plug-ins folder (replacing one of the same file name) and loads
    // it; restartRequired tells whether a loaded bundle was replaced. False with error on failure.
    virtual bool installPluginAtPath(const QString& path, Error* error, bool* restartRequired) = 0;

    static BRSharingHost* shared();
    static void setShared(BRSharingHost* host);
};
