#pragma once

#include "CDList.h"

#include <QList>

#include <memory>

class CDFeed;
class CDPlaylistEpisode;
class StoreChangeObserver;

// A manual list: episodes in the order of their memberships.
class CDPlaylist : public CDList {
public:
    enum Attribute { DummyClear = 3 };
    enum Relationship { PlaylistEpisodes = 0 };

    bool dummyClear() const { return boolAttribute(DummyClear); }
    void setDummyClear(bool v) { setAttributeValue(DummyClear, v); }

    QList<CDPlaylistEpisode*> playlistEpisodes() const;

    // ---- manual list behaviour (CDPlaylistBehaviour.cpp); none of it saves ----

    // Posted (sender: the list's context, user info {kPlaylistListKey: the list}) when the
    // memberships changed other than through the list's own editing operations.
    static const QString DidChangeEpisodesNotification; // "CDPlaylistDidChangeEpisodesNotification"

    // The episodes of the memberships by rank, kept in memory and edited in place.
    QList<CDEpisode*> sortedEpisodes() override;
    // From the kept episodes, or a count of the memberships that loads nothing.
    qint64 numberOfEpisodes() override;
    // Appends the episode; one already in the list stays where it is.
    void addEpisode(CDEpisode* episode);
    // Takes every membership of the episode in this list out (and deletes it).
    void removeEpisode(CDEpisode* episode);
    void removeEpisodeAtIndex(qint64 index);
    void removeEpisodesFromFeed(CDFeed* feed);
    void removeAllEpisodes();
    void removeAllPlayedEpisodes();
    // Moves one episode; the memberships are numbered 1, 2, 3... in the new order.
    void reorderEpisodeFromIndex(qint64 from, qint64 to);
    // Memberships changed behind the list's back: drop the kept order and tell observers.
    void clearCacheWhenChangingExternally();

    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void willTurnIntoFault() override;
    ~CDPlaylist() override;

private:
    QList<CDEpisode*>& cache();
    void dropCache();
    void startObserving();
    void stopObserving();
    // Memberships that name an episode, by rank.
    QList<CDPlaylistEpisode*> sortedMemberships() const;

    std::unique_ptr<QList<CDEpisode*>> m_cache;
    bool m_userAction = false;
    bool m_observing = false;
    StoreChangeObserver* m_observer = nullptr;
};

// The payload key of CDPlaylist::DidChangeEpisodesNotification: the list.
inline const QString kPlaylistListKey = QStringLiteral("list");
