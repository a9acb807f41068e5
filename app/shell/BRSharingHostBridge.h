#pragma once

#include "BRSharingHost.h"
#include "PlaybackSharing.h"

#include <memory>

// Connects the running program to the sharing host: the shell's URL and plug-in handling and the
// playback engine's events reach BRSharingManager through these.
class BRSharingHostBridge : public BRSharingHost {
public:
    void handleOAuthCallbackURL(const Url& url) override;
    bool installPluginAtPath(const QString& path, Error* error, bool* restartRequired) override;

    // The engine's events; the host is asked for when the first event comes.
    static std::shared_ptr<PlaybackSharing> playbackSharing();
};
