#pragma once

#include "CDList.h"

#include <QList>

class CDPlaylistEpisode;

// A manual list: episodes in the order of their memberships.
class CDPlaylist : public CDList {
public:
    enum Attribute { DummyClear = 3 };
    enum Relationship { PlaylistEpisodes = 0 };

    bool dummyClear() const { return boolAttribute(DummyClear); }
    void setDummyClear(bool v) { setAttributeValue(DummyClear, v); }

    QList<CDPlaylistEpisode*> playlistEpisodes() const;
};
