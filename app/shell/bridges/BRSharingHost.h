#pragma once

#include <QString>

class Error;
class Url;

// What the shell asks of the sharing host: completing a service's sign-in from its redirect URL
// and installing a plug-in bundle into the user's plug-ins folder. The composition root hands it
// to the application delegate, which hands it to the external item router.
class BRSharingHost {
public:
    virtual ~BRSharingHost() = default;

    virtual void handleOAuthCallbackURL(const Url& url) = 0;
    // Moves the bundle into the plug-ins folder (replacing one of the same file name) and loads
    // it; restartRequired tells whether a loaded bundle was replaced. False with error on failure.
    virtual bool installPluginAtPath(const QString& path, Error* error, bool* restartRequired) = 0;
};
