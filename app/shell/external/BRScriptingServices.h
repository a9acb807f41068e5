#pragma once

#include <QImage>
#include <QList>

class CDEpisode;
class CDFeed;
class Url;

// What scripts read and drive: the playback engine and session, the subscribed podcasts and the
// artwork cache. BRDefaultScriptingServices reaches the shared managers.
class BRScriptingServices {
public:
    virtual ~BRScriptingServices() = default;

    virtual bool engineReady() = 0;
    virtual bool enginePaused() = 0;
    virtual bool engineHasOpenEpisode() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seekForward() = 0;
    virtual void seekBackward() = 0;
    virtual double volume() = 0;
    virtual void setVolume(double volume) = 0;
    virtual double time() = 0;
    virtual void seekToTime(double seconds) = 0;
    virtual double playableDuration() = 0;

    virtual CDEpisode* sessionEpisode() = 0;
    // Plays through the session from the start, queueing the current episode up first.
    virtual void playEpisode(CDEpisode* episode) = 0;

    // The subscribed feeds that are not parked, in list order.
    virtual QList<CDFeed*> podcasts() = 0;
    // The cached 320-point colour artwork at the URL; null when not cached (nothing is fetched).
    virtual QImage cachedArtwork(const Url& url) = 0;
};
