#pragma once

#include "BRGettingStartedWindowController.h"

class AlertPresenter;
class BRSharingHost;
class CloudAccountService;

// What the composition root hands the shell's own objects: the application delegate passes it
// on to the menu commands, and they to the preferences and the first-run window. Each may be
// null: then there is no such service (the first-run window has no Flattr step).
struct BRShellPorts {
    // The Sync pane, the first-run window and the launch's password question follow it.
    CloudAccountService* cloud = nullptr;
    BRGettingStartedWindowController::FlattrService* flattr = nullptr;
    // Sign-in redirects and plug-in installs from outside go to it.
    BRSharingHost* sharingHost = nullptr;
    // How errors are shown (null: the standard alerts).
    AlertPresenter* alerts = nullptr;
};
