#pragma once

#include <memory>

class BRSharingManager;
class StoreSharing;

// The sharing host as the store sees it: its sharing events, and what the share menus act on.
// The composition root hands it to the store once the host is made.
std::shared_ptr<StoreSharing> makeStoreSharing(BRSharingManager* host);
