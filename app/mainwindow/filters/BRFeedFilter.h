#pragma once

#include <QList>
#include <QSet>

class BREpisodeServices;
class BRFilterBar;
class CDFeed;
class ManagedObject;
class ManagedObjectContext;

// The filter bar's conditions applied to the subscriptions list: a feed stays when it has
// episodes that match. The matching episodes' feeds come from one fetch of the store, not from a
// walk through each feed's episodes.
class BRFeedFilter {
public:
    // The feeds of the array that pass, in the array's order. Any feed not saved yet turns the
    // filtering off (every feed passes); a failed fetch lets no feed pass.
    // The download filter keeps the feeds with episodes `services` has downloaded (none: no feed).
    // With `matchingFeedKeys` (the keys of the feeds with matching episodes, asked of the store
    // beforehand) the episode conditions need no fetch.
    static QList<ManagedObject*> feedsByFilteringArray(const QList<ManagedObject*>& feeds,
                                                       const BRFilterBar* filterBar,
                                                       ManagedObjectContext* context,
                                                       BREpisodeServices* services,
                                                       const QSet<qint64>* matchingFeedKeys = nullptr);
    // A category titled `genre`, or with a direct child so titled (exact comparison).
    static bool feedHasGenre(const CDFeed* feed, const QString& genre);
};
