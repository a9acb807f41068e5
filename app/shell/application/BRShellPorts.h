#pragma once

#include "BRGettingStartedWindowController.h"

// What the composition root hands the shell's own objects: the application delegate passes it
// on to the menu commands, and they to the preferences and the first-run window. Each may be
// null: then there is no such service (the first-run window has no Flattr step).
struct BRShellPorts {
    BRGettingStartedWindowController::FlattrService* flattr = nullptr;
};
