#pragma once

#include <QList>
#include <QString>

class CDEpisode;
class ManagedObjectContext;
class QMimeData;

// Episodes on the pasteboard as every episode list of the application writes them: the type
// "com.halvenor.brimlet.pasteboard.episode.objectid" holding a binary property list array with
// one binary property list dictionary per episode ({"objectId": URI of the stored episode}).
namespace BRPlayerEpisodeDrag {

extern const QString kPasteboardType;

// Writes the episodes' identifiers only (no container: they come from Up Next).
void writeEpisodes(const QList<CDEpisode*>& episodes, QMimeData* mimeData);
bool offersEpisodes(const QMimeData* mimeData);
// The dragged episodes that still exist in the context, in drag order; entries that do not
// resolve (deleted, of another store, not episodes, unreadable) are left out.
QList<CDEpisode*> readEpisodes(const QMimeData* mimeData, ManagedObjectContext* context);

} // namespace BRPlayerEpisodeDrag
