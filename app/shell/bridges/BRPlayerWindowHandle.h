#pragma once

#include <functional>

class CDBookmark;
class QAbstractButton;

// A separate player window ("MiniPlayer" or the full-screen "VideoHudPlayer") as the application's
// commands drive it. The player window subsystem provides them (BRCommandServices).
class BRPlayerWindowHandle {
public:
    virtual ~BRPlayerWindowHandle() = default;
    virtual void show() = 0;
    // Closes the window; its did-close block runs.
    virtual void close() = 0;
    virtual void setVideoCloseButton(QAbstractButton* button) = 0;
    virtual void setAlwaysInFront(bool inFront) = 0;
    virtual void setFullscreenMode(bool fullscreen) = 0;
    virtual void setWindowDidCloseBlock(std::function<void()> block) = 0;
    // Opens the contents panel on the bookmarks and starts editing the title of this new one.
    virtual void selectAndShowBookmark(CDBookmark* bookmark) = 0;
};
