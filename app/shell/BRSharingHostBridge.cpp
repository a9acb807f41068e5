#include "BRSharingHostBridge.h"

#include "BRSharingManager.h"
#include "CDEpisode.h"
#include "Url.h"

namespace {

class PlaybackEvents : public PlaybackSharing {
public:
    void triggerEvent(int event, CDEpisode* episode) override {
        BRSharingManager::sharedManager()->triggerEvent(event, episode);
    }
};

} // namespace

void BRSharingHostBridge::handleOAuthCallbackURL(const Url& url) {
    BRSharingManager::sharedManager()->handleOAuthCallbackURL(QUrl(url.string()));
}

bool BRSharingHostBridge::installPluginAtPath(const QString& path, Error* error, bool* restartRequired) {
    return BRSharingManager::sharedManager()->installPluginAtPath(path, error, restartRequired);
}

std::shared_ptr<PlaybackSharing> BRSharingHostBridge::playbackSharing() {
    return std::make_shared<PlaybackEvents>();
}
