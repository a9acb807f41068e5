#include "CDList.h"

#include "BRManagedObjectContext.h"
#include "CDEpisode.h"

qint64 CDList::playbackTime() {
    qint64 seconds = 0;
    for (const CDEpisode* e : sortedEpisodes())
        seconds += e->duration();
    return seconds;
}

void CDList::announceSortedEpisodesChanged() {
    didChangeValueForKey(QStringLiteral("sortedEpisodes"));
    didChangeValueForKey(QStringLiteral("numberOfEpisodes"));
}

bool CDList::isInMainContext() const {
    // The store manager's one context is the store's root context; the sync's scratch contexts
    // are its children.
    const ManagedObjectContext* context = managedObjectContext();
    return context && !context->parentContext() && qobject_cast<const BRManagedObjectContext*>(context);
}
