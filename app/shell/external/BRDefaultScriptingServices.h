#pragma once

#include "BRScriptingServices.h"

class BRDefaultScriptingServices : public BRScriptingServices {
public:
    bool engineReady() override;
    bool enginePaused() override;
    bool engineHasOpenEpisode() override;
    void play() override;
    void pause() override;
    void seekForward() override;
    void seekBackward() override;
    double volume() override;
    void setVolume(double volume) override;
    double time() override;
    void seekToTime(double seconds) override;
    double playableDuration() override;
    CDEpisode* sessionEpisode() override;
    void playEpisode(CDEpisode* episode) override;
    QList<CDFeed*> podcasts() override;
    QImage cachedArtwork(const Url& url) override;
};
