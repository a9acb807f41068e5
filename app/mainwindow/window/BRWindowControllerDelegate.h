#pragma once

class BRWindowController;

// What the main window controller tells its owner (the application delegate).
class BRWindowControllerDelegate {
public:
    virtual ~BRWindowControllerDelegate() = default;
    virtual void windowControllerDidEnterFullscreen(BRWindowController* controller) = 0;
    virtual void windowControllerWillExitFullscreen(BRWindowController* controller) = 0;
    virtual void windowControllerDidSwitchToVideoMode(BRWindowController* controller, bool videoMode) = 0;
    // Shows the separate player window (the zoom button with Alt held asks for it).
    virtual void showPlayer() {}
};
