#pragma once

#include <memory>

class PlaybackCloud;
class SubscriptionCloud;

// The cloud account as the Sync pane and the first-run window see it. Installed at launch.
void installCloudBridges();
// The payment events of finished episodes, for playback.
std::shared_ptr<PlaybackCloud> cloudForPlayback();
// The cloud manager as the subscription manager sees it: whether a feed lives on the cloud's web
// front end, with the account's credentials. Handed to the subscription manager by the wiring.
std::shared_ptr<SubscriptionCloud> subscriptionCloud();
