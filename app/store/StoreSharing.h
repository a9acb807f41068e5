#pragma once

#include <QtGlobal>

#include <memory>

class CDEpisode;
class CDFeed;

// What the library store and the main window ask of the sharing host: the event hooks of the
// sharing services and the current selection.
// The sharing host installs its implementation; without one no event goes anywhere.
class StoreSharing {
public:
    enum Event : qint64 { Starred = 2 };

    virtual ~StoreSharing() = default;
    // Hands the event with the episode's sharing object to every service that accepts it.
    virtual void triggerEvent(qint64 event, CDEpisode* episode) = 0;
    // The feed and the episode selected in the main window, which the share menus offer.
    virtual void setFeed(CDFeed* feed) { Q_UNUSED(feed); }
    virtual void setEpisode(CDEpisode* episode) { Q_UNUSED(episode); }

    static StoreSharing* current();
    static void install(std::shared_ptr<StoreSharing> sharing);
};
