#pragma once

class CDEpisode;

// What playback needs of the sharing host: the event hooks of the sharing services.
class PlaybackSharing {
public:
    enum Event { StartedPlaying = 0, PlayedToEnd = 1, Starred = 2 };
    virtual ~PlaybackSharing() = default;
    virtual void triggerEvent(Event event, CDEpisode* episode) = 0;
};
