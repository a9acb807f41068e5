#pragma once

#include <QString>

class CDEpisode;

// What playback needs of the cloud account: the payment-event outbox.
class PlaybackCloud {
public:
    virtual ~PlaybackCloud() = default;
    // Queues an event ("finished") for the episode; false when no account may take it.
    virtual bool addEpisodeEvent(const QString& type, CDEpisode* episode) = 0;
};
