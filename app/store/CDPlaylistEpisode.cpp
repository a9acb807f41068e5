/*
 * Reaches a membership's list and episode through to-one relationships, whose targets are cast
 * unchecked, so the model must keep those types.
 */
#include "CDPlaylistEpisode.h"

#include "CDEpisode.h"
#include "CDPlaylist.h"

CDPlaylist* CDPlaylistEpisode::list() const {
    return static_cast<CDPlaylist*>(toOne(List));
}
void CDPlaylistEpisode::setList(CDPlaylist* list) {
    setToOne(List, list);
}
CDEpisode* CDPlaylistEpisode::episode() const {
    return static_cast<CDEpisode*>(toOne(Episode));
}
void CDPlaylistEpisode::setEpisode(CDEpisode* episode) {
    setToOne(Episode, episode);
}
