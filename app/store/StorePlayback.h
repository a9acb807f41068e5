#pragma once

#include <QList>

class CDEpisode;

// What the library store (and the subscription manager) asks of the playback session and engine,
// handed to the store manager by the application's wiring; without one there is no player and no
// Up Next.
class StorePlayback {
public:
    virtual ~StorePlayback() = default;

    // The episode open in the player, or null when the player is closed.
    virtual CDEpisode* playingEpisode() = 0;
    // Closes the player and clears the session's current episode.
    virtual void stop() = 0;
    // Removes the episodes from Up Next (others are ignored) and writes the session's state at
    // once; the store is not touched.
    virtual void eraseEpisodesFromUpNext(const QList<CDEpisode*>& episodes) = 0;
};
