#pragma once

#include "CDBase.h"

class CDEpisode;
class CDPlaylist;
class StoreChangeObserver;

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

    // A membership of the main context reports changes of its rank to its list
    // (CDPlaylistBehaviour.cpp).
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void willTurnIntoFault() override;
    ~CDPlaylistEpisode() override;

private:
    void stopObserving();
    bool m_observing = false;
    StoreChangeObserver* m_observer = nullptr;
};
