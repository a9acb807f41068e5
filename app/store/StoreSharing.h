#pragma once

#include <QtGlobal>

#include <memory>

class CDEpisode;

// What the library store asks of the sharing host: the event hooks of the sharing services.
// The sharing host installs its implementation; without one no event goes anywhere.
class StoreSharing {
public:
    enum Event : qint64 { Starred = 2 };

    virtual ~StoreSharing() = default;
    // Hands the event with the episode's sharing object to every service that accepts it.
    virtual void triggerEvent(qint64 event, CDEpisode* episode) = 0;

    static StoreSharing* current();
    static void install(std::shared_ptr<StoreSharing> sharing);
};
