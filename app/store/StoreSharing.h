#pragma once

#include <QtGlobal>

class CDEpisode;

// What the library store asks of the sharing host: the event hooks of the sharing services.
// Handed to the store manager by the application's wiring; without one no event goes anywhere.
class StoreSharing {
public:
    enum Event : qint64 { Starred = 2 };

    virtual ~StoreSharing() = default;
    // Hands the event with the episode's sharing object to every service that accepts it.
    virtual void triggerEvent(qint64 event, CDEpisode* episode) = 0;
};
