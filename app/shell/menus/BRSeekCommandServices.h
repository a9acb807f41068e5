#pragma once

#include <QString>

// What the commands that move within the playing episode ask of the playback engine: its chapters
// and the skip periods with their menu titles.
class BRSeekCommandServices {
public:
    virtual ~BRSeekCommandServices() = default;

    virtual int chapterCount() = 0;
    virtual int currentChapter() = 0;
    virtual void nextChapter() = 0;
    virtual void previousChapter() = 0;
    virtual void seekForward() = 0;
    virtual void seekBackward() = 0;
    virtual QString skipForwardInfoText() = 0;
    virtual QString skipBackwardInfoText() = 0;
};
