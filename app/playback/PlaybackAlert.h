#pragma once

// The alert sound of the session, played when it is asked to play an episode it has nothing to
// play from: the application's beep, unless the wiring or a test hands over another.
class PlaybackAlert {
public:
    virtual ~PlaybackAlert() = default;
    virtual void beep() = 0;
};
