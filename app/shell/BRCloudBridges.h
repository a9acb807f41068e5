#pragma once

// The cloud manager as the subscription manager and the player see it: whether a feed lives on the
// cloud's web front end with the account's credentials, and the payment events of finished
// episodes. Installed at launch.
void installCloudBridges();
