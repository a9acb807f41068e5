#pragma once

#include "BRArtworkRequester.h"

class BRArtworkSource;

// How the players (the one in the main window's title bar and the separate player windows) get
// an episode's picture: from the artwork cache at once when it is on hand, else fetched, with the
// sender's earlier requests cancelled first.
class BRPlayerArtwork {
public:
    // Asks nothing when `artwork` is null.
    static BRArtworkRequester cacheRequester(BRArtworkSource* artwork);
};
