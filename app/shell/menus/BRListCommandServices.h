#pragma once

#include <QList>

class CDEpisode;
class CDPlaylist;

// What the list commands ask of the lists: the selected episodes of the episode list shown, and a
// new list.
class BRListCommandServices {
public:
    virtual ~BRListCommandServices() = default;

    virtual QList<CDEpisode*> selectedEpisodesOfShownList() = 0;
    virtual CDPlaylist* addPlaylist() = 0;
    virtual void addSmartPlaylist() = 0;
};
