/*
 * Adapts the cloud manager and the cloud account service to the narrow interfaces that
 * subscriptions, playback and the sign-in windows use. The adapters hold no state: each call that
 * needs the manager fetches the shared one.
 */
#include "BRCloudBridges.h"

#include "BRCloudAccountService.h"
#include "BRCloudManager.h"
#include "PlaybackCloud.h"
#include "SubscriptionCloud.h"

namespace {

class CloudForSubscriptions : public SubscriptionCloud {
public:
    bool urlIsBrimletCloudURL(const Url& url) override { return BRCloudManager::urlIsBrimletCloudURL(url); }
    // Returns false without an account or with an empty access token, leaving both outputs
    // untouched. Either pointer may be null.
    bool accountCredentials(QString* uuid, QString* accessToken) override {
        const BRCloudAccount* account = BRCloudManager::sharedManager()->account();
        if (!account || account->accessToken().isEmpty())
            return false;
        if (uuid)
            *uuid = account->uuid();
        if (accessToken)
            *accessToken = account->accessToken();
        return true;
    }
};

class CloudForPlayback : public PlaybackCloud {
public:
    bool addEpisodeEvent(const QString& type, CDEpisode* episode) override {
        return BRCloudManager::sharedManager()->addEpisodeEvent(type, episode);
    }
};

} // namespace

std::shared_ptr<PlaybackCloud> cloudForPlayback() {
    return std::make_shared<CloudForPlayback>();
}

std::shared_ptr<SubscriptionCloud> subscriptionCloud() {
    return std::make_shared<CloudForSubscriptions>();
}

void installCloudBridges() {
    // The Sync pane and the first-run window sign in, create an account and sign out here.
    static BRCloudAccountService account;
    // The service is static, so the pointer handed over stays valid after this returns.
    CloudAccountService::setShared(&account);
}
