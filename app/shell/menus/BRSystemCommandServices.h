#pragma once

#include <QByteArray>
#include <QUrl>

// What the application's own commands ask of the system around it: the cloud's web front end and
// the browser, the update check, the shut-down, the push token.
class BRSystemCommandServices {
public:
    virtual ~BRSystemCommandServices() = default;

    virtual QUrl cloudWebFrontEnd() = 0;
    // False when no browser could be started for it.
    virtual bool openURL(const QUrl& url) = 0;
    virtual void checkForUpdates() = 0;
    // False while no update feed address is configured: the command is then hidden.
    virtual bool canCheckForUpdates() { return true; }
    // Ends the application through its normal shut-down.
    virtual void quit() = 0;
    // The push token (none after a failed registration), handed over on the store's sync queue.
    virtual void setApnToken(const QByteArray& token) = 0;
};
