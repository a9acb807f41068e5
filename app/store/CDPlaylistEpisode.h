#pragma once

#include "CDBase.h"

class CDEpisode;
class CDPlaylist;

// The membership of an episode in a manual list, with its order.
class CDPlaylistEpisode : public CDBase {
public:
    enum Attribute { Rank = 1 };
    enum Relationship { List = 0, Episode };

    qint32 rank() const { return int32Attribute(Rank); }
    void setRank(qint32 v) { setAttributeValue(Rank, v); }

    CDPlaylist* list() const;
    void setList(CDPlaylist* list);
    CDEpisode* episode() const;
    void setEpisode(CDEpisode* episode);
};
