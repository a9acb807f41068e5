#pragma once

#include "BRGettingStartedWindowController.h"
#include "BRSharingHost.h"
#include "PlaybackSharing.h"

#include <QPointer>

#include <memory>

class BRSharingManager;

// Connects the running program to the sharing host: the shell's URL and plug-in handling and the
// playback engine's events reach BRSharingManager through these.
class BRSharingHostBridge : public BRSharingHost {
public:
    void handleOAuthCallbackURL(const Url& url) override;
    bool installPluginAtPath(const QString& path, Error* error, bool* restartRequired) override;

    // The engine's events; the host is asked for when the first event comes.
    static std::shared_ptr<PlaybackSharing> playbackSharing();
};

// The first-run window's Flattr step: the host's service named "Flattr" (the Tipjar plug-in's),
// looked up at each question, since plug-ins can be installed while the program runs. Without a
// host (before it is made at launch) there is no service.
class BRFlattrSignIn : public BRGettingStartedWindowController::FlattrService {
public:
    explicit BRFlattrSignIn(BRSharingManager* host = nullptr) : m_host(host) {}
    void setHost(BRSharingManager* host) { m_host = host; }
    bool isAvailable() override { return service() != nullptr; }
    // An account of the service's type is in the account store.
    bool isSignedIn() override;
    // The service's sign-in window attaches to the given window.
    void signIn(QWidget* modalWindow, std::function<void()> completion) override;

private:
    QObject* service() const;

    QPointer<BRSharingManager> m_host;
};
