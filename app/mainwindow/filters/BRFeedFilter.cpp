/*
 * Narrows a list of feeds to those that pass the filter bar's episode conditions, downloaded
 * filter and genre filter, as far as each is applied. The steps remove from one copy in turn, so a
 * feed must pass them all and the given order is kept. Episode conditions are answered from a
 * ready set of feed keys when the caller has one, otherwise by a fetch.
 */
#include "BRFeedFilter.h"

#include "BREpisodeServices.h"
#include "BRFilterBar.h"
#include "CDCategory.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "FetchRequest.h"
#include "ManagedObjectContext.h"

#include <QSet>

#include <algorithm>

bool BRFeedFilter::feedHasGenre(const CDFeed* feed, const QString& genre) {
    // Without this test a null genre would match a category whose title is empty, as QString
    // compares the two as equal.
    if (genre.isNull())
        return false;
    // Looks two levels deep: the feed's categories and their direct children.
    for (const CDCategory* category : feed->categories()) {
        if (category->title() == genre)
            return true;
        for (const CDCategory* child : category->children())
            if (child->title() == genre)
                return true;
    }
    return false;
}

QList<ManagedObject*> BRFeedFilter::feedsByFilteringArray(const QList<ManagedObject*>& feeds,
                                                          const BRFilterBar* filterBar,
                                                          ManagedObjectContext* context,
                                                          BREpisodeServices* services,
                                                          const QSet<qint64>* matchingFeedKeys) {
    if (!filterBar)
        return feeds;
    // A single inserted feed is enough to return the whole list unfiltered.
    if (std::any_of(feeds.begin(), feeds.end(), [](const ManagedObject* f) { return f->isInserted(); }))
        return feeds;
    QList<ManagedObject*> kept = feeds;

    const Predicate conditions = filterBar->episodeConditions();
    if (!conditions.isNull() && matchingFeedKeys) {
        // Compares primary keys, so this route needs no context.
        kept.removeIf(
            [&](const ManagedObject* f) { return !matchingFeedKeys->contains(f->objectID().primaryKey()); });
    } else if (!conditions.isNull()) {
        // One fetch for the episodes that match; only their feed references are used.
        QSet<const ManagedObject*> matching;
        // A missing context counts as a failed fetch, and failure removes all feeds instead of
        // showing them unfiltered.
        bool failed = !context;
        if (context) {
            FetchRequest request(QStringLiteral("Episode"), conditions);
            request.setIncludesSubentities(false);
            Error error;
            const QList<CDEpisode*> episodes = context->fetch<CDEpisode>(request, &error);
            failed = !error.domain().isEmpty();
            if (!failed)
                for (const CDEpisode* e : episodes)
                    if (const CDFeed* feed = e->feed())
                        matching.insert(feed);
        }
        // Membership is by pointer, so the feeds passed in must be the very objects the fetched
        // episodes refer to.
        kept.removeIf([&](const ManagedObject* f) { return failed || !matching.contains(f); });
    }

    if (filterBar->downloadedFilterApplied()) {
        // Stays empty without services, in which case this filter removes all feeds.
        QSet<const ManagedObject*> cachedFeeds;
        if (services)
            for (const CDEpisode* e : services->cachedEpisodes())
                if (const CDFeed* feed = e->feed())
                    cachedFeeds.insert(feed);
        kept.removeIf([&](const ManagedObject* f) { return !cachedFeeds.contains(f); });
    }

    if (filterBar->genreFilterApplied()) {
        // The cast below is unchecked, so the list must hold CDFeed objects.
        const QString genre = filterBar->genreValue();
        kept.removeIf(
            [&](const ManagedObject* f) { return !feedHasGenre(static_cast<const CDFeed*>(f), genre); });
    }
    return kept;
}
