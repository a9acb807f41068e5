#pragma once

#include <QList>

class CDEpisode;

// What the playback commands ask of the playback engine and session: the engine's state, play and
// pause, volume and speed; the session's current episode and Up Next. Plays through the session,
// queueing the current episode up first (none: the session's current episode).
class BRPlaybackCommandServices {
public:
    virtual ~BRPlaybackCommandServices() = default;

    virtual bool engineReady() = 0;
    virtual bool enginePaused() = 0;
    virtual bool engineHasOpenEpisode() = 0;
    virtual bool engineHasMovingVideo() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual double volume() = 0;
    virtual void setVolume(double volume) = 0;
    virtual int speedControl() = 0;
    virtual void setSpeedControl(int index) = 0;

    virtual CDEpisode* sessionEpisode() = 0;
    virtual QList<CDEpisode*> upNext() = 0;
    virtual void playEpisode(CDEpisode* episode, double position) = 0;
};
