#pragma once

#include <memory>

class PlaybackCloud;

// The cloud manager as the subscription manager and the player see it: whether a feed lives on the
// cloud's web front end with the account's credentials, and the payment events of finished
// episodes; the cloud account as the Sync pane and the first-run window see it. Installed at launch.
void installCloudBridges();
// The payment events of finished episodes, for playback.
std::shared_ptr<PlaybackCloud> cloudForPlayback();
