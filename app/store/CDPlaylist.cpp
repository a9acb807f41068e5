/*
 * Returns a manual list's memberships as typed objects; sortedMemberships puts them in order.
 */
#include "CDPlaylist.h"

#include "CDPlaylistEpisode.h"

QList<CDPlaylistEpisode*> CDPlaylist::playlistEpisodes() const {
    return toManyAs<CDPlaylistEpisode>(PlaylistEpisodes);
}
